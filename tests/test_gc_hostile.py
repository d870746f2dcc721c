"""Native reads of a value while a collection runs finalisers that free it.

Some native code reads a value across its own allocations: the value text
of a container that holds an int too long to show looks through every
container of the value once (after the text rendering raised), and the
walk's memory looks below a value for anything that could lead back to
the walk (`AcyclicCache`).  Both read sets, and making a set's iterator
allocates.  On CPython 3.11 an allocation can run the cyclic collector,
and with it `__del__` finalisers of the garbage it finds, which may change
the value and free whatever only it held (the set being read included).
Only 3.11 collects inside an allocation; 3.12 and later collect at the
interpreter's eval breaker, so these tests bite on 3.11 and merely pass
elsewhere.

Each scenario arms a finaliser that re-arms itself (fresh cyclic garbage)
and on its N-th run clears the value.  With `gc.set_threshold(1)`, and
each run keeping twenty new lists (so the collector's count stays past the
threshold whatever is freed between two allocations), the N-th collection
of the call comes at about its N-th allocation of a tracked object, and
sweeping N puts the clearing at each such allocation in turn.  Which N lands inside the
read depends on what ran before, so a sweep runs N = 1, 2, ... until the
call ends before its N-th collection (at least up to 40).  A wrong read
ends the interpreter, so each scenario's sweep runs in a subprocess (which
inherits the environment: under `make asan` the preloaded sanitizers see
every read of freed memory), and each N in a forked child of it.
"""

import json
import subprocess
import sys
import textwrap

import pytest

from interpreter import cpython_only

SWEEP = textwrap.dedent(
    """
    import gc, json, os, signal, sys
    from tessaron import ValidationError, Validator, recursive, union

    def shown(call):
        try:
            return repr(call())
        except ValidationError as exc:
            return exc.errors[0]["value"]

    TEXT = Validator(int)
    HUGE = 10 ** 5000  # too long for repr(): the text looks through the value

    def value_text(items):
        # The value [items, HUGE] fails at the root; its text is made after
        # the rendering met HUGE.  The finaliser empties `items`.
        return items.clear, lambda: TEXT.validate([items, HUGE])

    RECORDS = recursive(lambda X: union(int, {"a": {"a": X}}, {"a": union(X, str)}, {"a": X, "b": int}))

    def record_chain():
        # Past the recursion limit on every route, so the memory looks below
        # each record for a way back; the walk itself never reaches the leaf.
        # The leaf's keys hold frozensets (read while the set values wait);
        # the finaliser empties the leaf.
        leaf = {(frozenset({1}),): set(range(50)), (frozenset({3}),): set(range(60))}
        value = leaf
        for _ in range(300):
            value = {"a": value}
        return leaf.clear, lambda: RECORDS.is_valid(value)

    SCENARIOS = {
        "lists": lambda: value_text([[j, [j, j]] for j in range(40)] + [{1, 2, 3}, {4, 5}, {6, 7}, frozenset({8})]),
        "sets": lambda: value_text([set(range(k, k + 40)) for k in range(12)]),
        "dicts": lambda: value_text([{"a": [j, [j]], "b": {j, j + 1}, j: frozenset({j})} for j in range(12)]),
        "tuples of sets": lambda: value_text([tuple({k, k + 1, k + 2} for k in range(6)) for _ in range(10)]),
        "record chain": record_chain,
    }

    def run(n, make):
        clear, call = make()
        runs, stash = [0], []
        class Fin:
            def __del__(self):
                runs[0] += 1
                if runs[0] == n:
                    clear()
                elif runs[0] < n:
                    arm()
                stash.extend([[] for _ in range(20)])
        def arm():
            f = Fin()
            f.cycle = f
        gc.collect()
        arm()
        gc.set_threshold(1)
        try:
            text = shown(call)
            within = runs[0] >= n
        finally:
            gc.set_threshold(700)
        return text, within

    make = SCENARIOS[sys.argv[1]]
    shown(make()[1])  # caches and the reprlib instance made before the sweep
    results = []
    n = 0
    while n < 1000:
        n += 1
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read)
            signal.alarm(60)  # a corrupted heap may loop: the child is ended
            os.write(write, json.dumps(run(n, make)).encode())
            os._exit(0)
        os.close(write)
        data = b""
        while chunk := os.read(read, 65536):
            data += chunk
        os.close(read)
        _, status = os.waitpid(pid, 0)
        if status:
            results.append([n, status, None])
            continue
        text, within = json.loads(data)
        results.append([n, 0, text])
        if n >= 40 and not within:
            break
    print(json.dumps(results))
    """
)


@cpython_only("the collector's thresholds and finaliser timing are CPython's")
@pytest.mark.parametrize(
    "scenario, shown",
    [
        # Plain repr() of these values raises too: the text says so.
        ("lists", "<unrepresentable>"),
        ("sets", "<unrepresentable>"),
        ("dicts", "<unrepresentable>"),
        ("tuples of sets", "<unrepresentable>"),
        ("record chain", "False"),
    ],
)
def test_a_collection_that_frees_the_value_meanwhile_reads_nothing_freed(scenario, shown):
    done = subprocess.run(
        [sys.executable, "-c", SWEEP, scenario], capture_output=True, text=True, timeout=900
    )
    assert done.returncode == 0, f"exit {done.returncode}\n{done.stderr[-3000:]}"
    results = json.loads(done.stdout.strip().splitlines()[-1])
    assert len(results) >= 40
    crashed = [(n, status) for n, status, _ in results if status]
    assert not crashed, f"{crashed}\n{done.stderr[-3000:]}"
    assert {text for _, _, text in results} == {shown}
