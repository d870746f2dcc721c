// The per-validator lookup tables of the walk (`Precompute`) and the
// once-lock that holds them.
//
// A schema tree never changes, so what the walk would otherwise work out on
// every call about a node can be worked out once per validator: the
// declared keys of each record as interned Python strings (with a test of
// each entry's value that answers without a walk where it can), the
// attribute names of each object node, the int and str values of each
// union made only of literals, the tag of each union of records told apart
// by one (tag_table.h), and each compiled pattern.  Every table is keyed by the
// address of the shared list (or pattern text) the entry belongs to, so a
// lookup is one FxHash of a machine word.  Every reader also works without
// its entry: the walks that decisions start run with empty tables.
//
// `PrecomputeCell` is the validator's once-lock: the first validating call
// builds the tables, a thread that arrives meanwhile waits for it without
// holding the interpreter lock, and afterwards the tables are only read.
// A call that re-enters on the building thread itself (a finalizer run
// during the build) gets the empty tables instead of waiting on itself.
// Unlike the process-wide one-time cells it destroys its value: it lives and
// dies with its validator.
#pragma once

#include "python/binding/capi.h"

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ir/node.h"
#include "core/pattern/pattern.h"
#include "core/util/fxhash.h"
#include "python/binding/ref.h"
#include "python/check/literal_sets.h"
#include "python/check/native_checks.h"
#include "python/check/plain_scan.h"
#include "python/check/tag_table.h"

namespace tessaron::python {

struct CompiledSchema;
class PatternCache;

namespace check {

// The test of one record entry's value that answers without a walk where
// it can, as the walk would answer (1, 0, or -1: walk it):
//   - a plain test (plain_scan.h): scalar kinds, unions of them, literal
//     unions;
//   - a literal of an exact str, an exact int within 64 bits, None, True or
//     False: the walk's literal test (the same exact type, then `==`,
//     which for these types is builtin and calls nothing);
//   - a refinement of int or float whose constraints all have native
//     copies and no pattern, for an exact int within 64 bits or an exact
//     float: the base's type test, then the native answers
//     (native_checks.h), which are Python's for such a value.
// A JSON value (json_stream.cc) meets the native copy of any literal, and
// of any refinement of a scalar kind, under the same depth rule.  The
// callers keep the depth rule of plain tests: the test stands for a walk
// `levels` deep, answered only where that walk would not cross the nesting
// limit, with `levels_above_tests` noted as reached.
struct EntryTest {
    // One bit each, so that the answer tests bits rather than jumping
    // through a table (which records of differing entries mispredict).
    enum class Kind : std::uint8_t { None = 0, Plain = 1, Str = 2, Int = 4, Same = 8, Refined = 16 };
    Kind kind = Kind::None;
    ir::NodeKind inner = ir::NodeKind::Anything;  // Refined: its base
    std::uint8_t levels = 1;
    std::uint8_t levels_above_tests = 0;
    PlainTest plain;                                      // Plain
    PyObject* constant = nullptr;                         // Str, Same: the pooled constant
    std::int64_t integer = 0;                             // Int
    const NativeRefinement* refinement = nullptr;         // Refined (Python values)
    // Refined: every constraint is a bound that is an int (within 64
    // bits): an int within 64 bits is admitted exactly when it lies in
    // [lo, hi].
    bool int_range = false;
    std::int64_t lo = 0, hi = 0;
    // JSON values: the literal's native copy, or the refinement's (a
    // scalar base; patterns allowed).
    const NativeConstant* json_constant = nullptr;
    const NativeRefinement* json_refinement = nullptr;
    // JSON scalars answered at once, by their kind (bit k for json::Kind
    // k): admitted (`json_yes`), refused (`json_no`); an int within
    // [json_lo, json_hi] when `json_int`; a string of the text `json_text`
    // when `json_str` (a literal's).  Other scalars take the answers above.
    std::uint16_t json_yes = 0;
    std::uint16_t json_no = 0;
    bool json_int = false;
    bool json_str = false;
    std::int64_t json_lo = 0, json_hi = 0;
    std::string_view json_text;
};

// The declared keys of one record (entry list).
struct RecordKeys {
    std::vector<py::Ref> names;  // interned str per entry, in entry order
    // key text -> entry position (the last position of a repeated text);
    // the views point into the entries' shared key texts, kept alive by
    // `texts`.
    boost::unordered_flat_map<std::string_view, std::uint64_t, TextHash, TextEq> positions;
    std::vector<ir::SharedText> texts;
    std::uint64_t required = 0;
    // The test of each entry's value, in entry order; filled once every
    // other table is built.  `test_levels` and `test_levels_above` are the
    // most levels of any of them.
    std::vector<EntryTest> tests;
    std::uint8_t test_levels = 0;
    std::uint8_t test_levels_above = 0;
    // No name is declared twice.
    bool distinct_names = true;
#ifndef PYPY_VERSION
    // Each entry's name by its cached hash (a dict's keys are matched to
    // the entries by them, mapping.cc).
    StrIndex by_name;
#endif
};

template <class V>
using AddressMap = boost::unordered_flat_map<const void*, V, util::FxHash>;

struct Precompute {
    AddressMap<RecordKeys> record_keys;                              // by entry list
    AddressMap<std::vector<py::Ref>> attribute_names;                // by entry list
    AddressMap<LiteralSets> literal_sets;                            // by member list
    AddressMap<TagTable> tag_tables;                                 // by member list
    // The one tag table of a schema that has one (the usual case), found
    // without a lookup: its member list and table.
    const void* only_tags_key = nullptr;
    const TagTable* only_tags = nullptr;
    // by the address of the constraint's pattern text (its std::string)
    AddressMap<std::shared_ptr<const pattern::FullMatcher>> patterns;
    // No check of the schema runs code we do not control, so a JSON
    // document may be checked while it is parsed (check/json_stream.h).
    bool json_in_one_pass = false;
    // Native copies of the literals and of the refinements whose checks
    // need no Python object, for JSON values (native_checks.h).
    NativeChecks native;
    // The root as a list or tuple of plain items, when it is one: a member
    // is then answered by one scan at the entry (plain_scan.h).  Points
    // into `literal_sets`, which never changes once built.
    PlainRoot root;

    template <class T>
    static const void* key_of(const ir::SharedList<T>& list) {
        return list && !list->empty() ? static_cast<const void*>(list->data()) : nullptr;
    }
};

// Empty tables, shared by every walk that has none of its own.
const Precompute& empty_precompute();

// Fills the tables of a finished schema.  Returns false with a Python
// exception set only when the interpreter fails (memory) or a signal
// handler run while patterns compile raises.
// `patterns`, when given, is the validator's cache of compiled patterns: a
// pattern found there is not compiled again, and one compiled here is
// offered to it.
bool build_precompute(const CompiledSchema& schema, Precompute& out, PatternCache* patterns = nullptr);

// Reports the Python objects the tables hold to the garbage collector.
int visit_precompute(const Precompute& tables, visitproc visit, void* arg);

// The once-lock of one validator's tables.
class PrecomputeCell {
public:
    PrecomputeCell() = default;
    PrecomputeCell(const PrecomputeCell&) = delete;
    PrecomputeCell& operator=(const PrecomputeCell&) = delete;

    // The tables, built by the first caller.  nullptr with an exception set
    // when building failed (the cell stays unbuilt; a later call retries).
    const Precompute* get(const CompiledSchema& schema, PatternCache* patterns = nullptr) {
        if (ready_.load(std::memory_order_acquire)) return &*value_;
        return build_slow(schema, patterns);
    }
    // The tables when built, else nullptr; never builds.
    const Precompute* peek() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

private:
    const Precompute* build_slow(const CompiledSchema& schema, PatternCache* patterns);

    std::atomic<bool> ready_{false};
    // The thread identifier of the thread building the tables, 0 when none.
    std::atomic<unsigned long> builder_{0};
    std::mutex mutex_;
    std::optional<Precompute> value_;
};

}  // namespace check
}  // namespace tessaron::python
