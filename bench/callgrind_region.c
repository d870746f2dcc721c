/* Marks the region whose instructions `make bench-compare` counts.
 *
 * bench/compare.py compiles this into a small shared library and runs a
 * worker under `valgrind --tool=callgrind --instr-atstart=no
 * --collect-atstart=no`: the worker builds its rows uninstrumented, and
 * around each row's K calls (through ctypes) switches instrumentation and
 * collection on, then off again with a dump named after the row.  The
 * dump's total is the instructions of those K calls (plus the few of the
 * two ctypes calls, the same in both builds).  Outside valgrind the client
 * requests cost a few instructions and do nothing. */
#include <valgrind/callgrind.h>

void region_begin(void) {
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
}

void region_end(const char *name) {
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(name);
    CALLGRIND_STOP_INSTRUMENTATION;
}
