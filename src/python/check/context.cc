// The exception rule of the walk: fatal exceptions are kept, others dropped.
// Also the out-of-line steps of a failing predicate's path (context.h,
// `PredicateMiss`), which only a failing walk that follows its returns makes.
//
// Invariant: the error cell holds at most one exception, the first fatal
// one met; once it is set the stop flag is set too and never clears, so
// every later `walk` call returns at once and the entry point raises it.
#include "python/check/context.h"

namespace tessaron::python::check {

void store_walk_error(py::SavedError exc, WalkState& state) {
    if (!state.error_cell) state.error_cell = std::move(exc);
    state.stop = true;
}

void WalkState::interrupted() {
    // Not through the exception rule: whatever the handler raised is the
    // caller's to see (the first time; later ticks find nothing set).
    if (PyErr_Occurred()) store_walk_error(py::SavedError::fetch(), *this);
    stop = true;
}

bool WalkState::tick_levels() { return tick(kLevelsPerTick * kWalkLevelUnits); }

void WalkState::add_miss_step(MissStep step) {
    predicate_miss.steps.push_back(std::move(step));
    predicate_miss.open = depth;
}

void WalkState::add_item_step(std::uint64_t index) { add_miss_step(MissStep{PathIndex{index}, py::Ref()}); }

void WalkState::add_entry_step(const ir::SharedText& key) { add_miss_step(MissStep{PathKey{key}, py::Ref()}); }

void WalkState::add_key_step(PyObject* key) { add_miss_step(MissStep{PathIndex{0}, py::Ref::borrow(key)}); }

void absorb_error(WalkState& state) {
    py::SavedError exc = py::SavedError::fetch();
    if (py::is_fatal_exception(exc.get())) store_walk_error(std::move(exc), state);
}

}  // namespace tessaron::python::check
