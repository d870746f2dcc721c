// Mapping (record and dict) and object-attribute checks.
//
// What it computes: a dict matches a mapping node when every required
// declared key is present, every declared key present has a matching value,
// and every other key with its value is admitted by some catch-all clause;
// any object matches an object node when its declared attributes are
// present when required and match.
//
// A mapping is checked in two passes.  The verdict pass stops at the first
// problem and records nothing; for records with a lookup-table entry and a
// simple clause list it takes the declared keys in order, each key's value
// found among the dict's items read in place where the dict's keys are all
// exact strs (`scanned_items`, what a lookup of each name would find, for
// as long as the dict does not change; else one dict lookup per key), and
// each value answered by its entry's test where it has one (precompute.h:
// type tests, literals, native bounds), else walked; no allocation.  Only
// when the verdict is false and failures are recorded does the explaining
// pass run, starting where the verdict pass stopped (`ResumePoint`) when
// the dict has not changed size.
//
// Invariants: dicts are read with the dict API (no `__getitem__` or
// `__missing__` of a subclass runs); each key and value is held by a strong
// reference while it is walked; items are read through `py::DictItems`,
// safe when user code runs between two of them; a dict whose size changes
// while it is read is not a member, and the change is reported as
// "mutated_during_validation"; so is one whose version changes (a key
// swapped for another keeps the size, and iterating such a dict may skip a
// key it now holds).  PyPy's dicts carry no version: there the items are
// read from a snapshot, so none is skipped, and a change that keeps the
// size goes unseen.  A lookup in a dict holding a key whose type compares by
// code of its own may call that code: once the walk's memo is on, such a
// lookup counts as user code for it (context.h); before, a lookup in a
// dict whose keys table is not one of exact strs ends what a verdict pass
// keeps (`WalkState::unread_lookups`).  An attribute read counts
// as user code unless it is known to call nothing: the type reads
// attributes the generic way, the dicts of the type, its bases and the
// instance hold plain keys only, and the name is no descriptor's but a
// slot's (`object_reads_plain`, `name_read_plain`).  Budget: each pass reads
// every declared key
// once and each dict item at most once (the keys' types once more while the
// memo is on, for a dict whose keys table is not one of exact strs, and
// again after user code ran); undeclared items are tried
// against each clause verdict-only.  An object's dict is looked at once per
// object and user-code epoch (its keys only when it is not split), the
// keys of the dicts of its type and bases once per call and change of
// those dicts (their versions once per user-code epoch).
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/binding/dict_items.h"
#include "python/check/declared_keys.h"
#include "python/check/report.h"
#include "python/check/sources.h"
#include "python/check/walk.h"

namespace tessaron::python::check {

namespace {

// The dict's version: the interpreter gives every change of a dict a new
// one.  The field is deprecated for other uses; reading it is the only way
// to see a change that keeps the size.
std::uint64_t dict_version(PyObject* dict) {
#ifdef PYPY_VERSION
    (void)dict;
    return 0;
#else
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    return reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#endif
}

// A dict as a pass found it: a pass that sees it changed stops.
class DictSnapshot {
public:
    explicit DictSnapshot(PyObject* dict)
        : dict_(dict), size_(PyDict_GET_SIZE(dict)), version_(dict_version(dict)) {}
    Py_ssize_t size() const { return size_; }
    bool changed() const { return PyDict_GET_SIZE(dict_) != size_ || dict_version(dict_) != version_; }

private:
    PyObject* dict_;
    Py_ssize_t size_;
    std::uint64_t version_;
};

// Whether some key of `dict` compares with a str by code we do not control
// (`compares_with_str_plainly`).
[[gnu::cold]] bool holds_foreign_keys(PyObject* dict) {
#ifdef PYPY_VERSION
    return listed_keys_foreign(dict);
#else
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(dict, &position, &key, &value)) {
        if (!compares_with_str_plainly(Py_TYPE(key))) return true;
    }
    return false;
#endif
}

// Whether every key of `dict` is an exact str, told by the kind of its
// keys table without reading the keys: the interpreter keeps a table that
// holds exact strs only (the str kind, or a split table) apart from a
// general one, and makes it general when another key comes in, so a
// lookup of a str in it compares strs only.  The kind is the byte after
// the table's reference count and two size bytes in CPython 3.11 to 3.13;
// elsewhere (and on PyPy, in a free-threaded build) the answer is no, and
// the keys are read.
inline bool keys_all_exact_str(PyObject* dict) {
#if !defined(PYPY_VERSION) && !defined(Py_GIL_DISABLED) && PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030E0000
    const auto* keys = reinterpret_cast<const unsigned char*>(reinterpret_cast<PyDictObject*>(dict)->ma_keys);
    constexpr std::size_t kKindOffset = sizeof(Py_ssize_t) + 2;
    return keys[kKindOffset] != 0;  // not DICT_KEYS_GENERAL
#else
    (void)dict;
    return false;
#endif
}

// Lookups of declared keys in a value's dict.  A lookup compares the key
// sought with each stored key of the same hash, calling the stored key's
// `__eq__` when its type has one of its own, so a lookup in a dict holding
// such a key counts as user code for the memo (it cannot tell which
// lookups met that key).  Called before a lookup that may follow the
// making of what the memo holds: before the first, and after each walk
// between two.  The dict's keys are read only while the memo is on
// (before, only what a verdict pass keeps can go stale, and `note_lookup`
// ends it) and its keys table is not one of exact strs, and read again
// after user code ran (which may have added such a key).  `plain_at` is the epoch at
// which the keys were last read and found plain (kUnread before); the new
// value is returned.
constexpr std::uint64_t kUnread = ~std::uint64_t{0};

[[gnu::noinline, gnu::cold]] std::uint64_t note_dict_lookup(PyObject* dict, WalkState& st, std::uint64_t plain_at) {
    if (plain_at == st.user_code) return plain_at;
    if (!holds_foreign_keys(dict)) return st.user_code;
    st.note_user_code();
    return kUnread;
}

#ifdef PYPY_VERSION
// Before the memo is on, on PyPy, whose dicts do not show their keys
// table's kind: the keys are read, as `note_dict_lookup` reads them, and a
// lookup in a dict holding a key that compares by code of its own is
// counted (`WalkState::unread_lookups`).  Counting every lookup there
// would end every failing walk a verdict pass keeps, and a chain of
// records failing at the bottom would be walked again at each level.
[[gnu::noinline, gnu::cold]] std::uint64_t note_unread_lookup(PyObject* dict, WalkState& st,
                                                              std::uint64_t plain_at) {
    if (plain_at == st.user_code) return plain_at;
    if (!holds_foreign_keys(dict)) return st.user_code;
    ++st.unread_lookups;
    return kUnread;
}
#endif

// `note_dict_lookup` where it is needed: for a dict whose keys table is
// not known to hold exact strs only, while the memo is on.  Before, the
// keys are not read where the table's kind is known (a general table of
// str keys is what a presized dict has, and reading its keys at each
// record costs more than the kept walks save): the lookup is counted
// (`WalkState::unread_lookups`), and the failing walks a verdict pass
// keeps are neither kept nor used across it.
[[gnu::always_inline]] inline void note_lookup(PyObject* dict, WalkState& st, std::uint64_t& plain_at) {
    if (keys_all_exact_str(dict)) [[likely]]
        return;
    if (st.memo_on)
        plain_at = note_dict_lookup(dict, st, plain_at);
    else
#ifdef PYPY_VERSION
        plain_at = note_unread_lookup(dict, st, plain_at);
#else
        ++st.unread_lookups;
#endif
}

struct ResumePoint {
    bool valid = false;
    std::size_t entry_index = 0;
    std::size_t present = 0;
    Py_ssize_t dict_size = 0;
    // The pass failed through a failing predicate, whose miss (the
    // state's `predicate_miss`) it carried out with the path below.
    bool missed = false;
};

enum class SimpleClauses { None, AnyAny, StrAny, Other };

SimpleClauses classify_clauses(std::span<const ir::Clause> clauses) {
    if (clauses.empty()) return SimpleClauses::None;
    if (clauses.size() != 1) return SimpleClauses::Other;
    const ir::Clause& c = clauses.front();
    if (c.value.kind != ir::NodeKind::Anything) return SimpleClauses::Other;
    if (c.key.kind == ir::NodeKind::Anything) return SimpleClauses::AnyAny;
    if (c.key.kind == ir::NodeKind::Str) return SimpleClauses::StrAny;
    return SimpleClauses::Other;
}

// The text of a dict key that may stand for a declared name: an exact str,
// or a str subclass instance that hashes and compares like the plain str of
// its text.  Exceptions on the way follow the walk's rule; they give no
// text.
std::optional<std::string_view> str_key_text(PyObject* key, WalkState& st) {
    if (!PyUnicode_Check(key)) return std::nullopt;
    Py_ssize_t len = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(key, &len);
    if (!utf8) {
        absorb_error(st);
        return std::nullopt;
    }
    const std::string_view text(utf8, static_cast<std::size_t>(len));
    if (PyUnicode_CheckExact(key)) return text;
    st.note_user_code();  // the subclass's __hash__ and __eq__
    py::Ref plain = py::Ref::steal(PyUnicode_FromStringAndSize(utf8, len));
    if (!plain) {
        absorb_error(st);
        return std::nullopt;
    }
    const Py_hash_t key_hash = PyObject_Hash(key);
    if (key_hash == -1 && PyErr_Occurred()) {
        absorb_error(st);
        return std::nullopt;
    }
    if (key_hash != PyObject_Hash(plain.get())) return std::nullopt;
    py::Ref eq = py::Ref::steal(PyObject_RichCompare(key, plain.get(), Py_EQ));
    if (!eq) {
        absorb_error(st);
        return std::nullopt;
    }
    const int truth = PyObject_IsTrue(eq.get());
    if (truth <= 0) {
        if (truth < 0) absorb_error(st);
        return std::nullopt;
    }
    // The UTF-8 buffer belongs to `key`, which the caller holds.
    return text;
}

// The places of a dict's items (source.h): the value of a declared key at
// the key's index, any other key and its value by the key's identity, the
// keys one past the dict's identity.
PySource declared_value(PyObject* value, PyObject* dict, std::size_t index) {
    return PySource{value, PySource::identity_of(dict), index};
}
std::uint64_t key_slot(PyObject* key) { return PySource::identity_of(key) | (std::uint64_t{1} << 63); }
PySource extra_key(PyObject* key, PyObject* dict) {
    return PySource{key, PySource::identity_of(dict) + 1, key_slot(key)};
}
PySource extra_value(PyObject* key, PyObject* value, PyObject* dict) {
    return PySource{value, PySource::identity_of(dict), key_slot(key)};
}

// Whether some clause admits the key and then the value (verdict-only).
bool match_extra_pair(std::span<const ir::Clause> clauses, PyObject* dict, PyObject* key, PyObject* value,
                      WalkContext& ctx) {
    std::vector<Violation> none;
    WalkContext sub = ctx.scratch(none, WalkMode::VerdictOnly);
    // The next clause, or the explaining pass, walks the pair again.
    RevisitScope scope(*ctx.state, ctx.recording() || clauses.size() > 1);
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        if (i != 0) {
            scope.again();
            ctx.state->bound_miss();
        }
        if (walk(clauses[i].key, extra_key(key, dict), sub) &&
            walk(clauses[i].value, extra_value(key, value, dict), sub)) {
            if (i != 0) ctx.state->close_miss();
            return true;
        }
        if (ctx.state->stop) return false;
    }
    return false;
}

// 0 every key is a str; 1 some key is not; 2 the dict changed size; 3 the
// items could not be read (the error absorbed), or a signal handler raised.
int dict_keys_all_str(PyObject* dict, WalkState& st) {
    const DictSnapshot snapshot(dict);
    py::DictItems items;
    if (!items.open(dict)) {
        absorb_error(st);
        return 3;
    }
    Py_ssize_t taken = 0;
    PyObject *key, *value;
    while (taken < snapshot.size()) {
        if (snapshot.changed()) return 2;
        if (!items.next(key, value)) break;
        ++taken;
        if (!PyUnicode_Check(key)) return 1;
        if (!st.tick(kScanItemUnits)) return 3;  // a signal handler raised
    }
    return snapshot.changed() ? 2 : 0;
}

// Records of at most this many entries find their values among a dict's
// items read in place; larger ones look each name up.
constexpr std::size_t kScannedEntries = 16;

// The items of `dict` to find `table`'s entries among (`find_str_key`),
// when the dict's keys are all exact strs (`str_keyed_items`) and the
// record, of at most kScannedEntries entries, declares no name twice: what
// a lookup of each name would find, and calls nothing.  False otherwise.
bool scanned_items(PyObject* dict, const RecordKeys& table, std::size_t count,
                   std::span<const StrKeyedItem>& items) {
    return count <= kScannedEntries && table.distinct_names && str_keyed_items(dict, items);
}

// A failing walk of a dict's entry, followed out of the verdict pass
// (`WalkState::follows_failures`): a change of the dict seen now is kept as
// the walk's miss, at the dict's path (what the walk that records would no
// longer see).
[[gnu::always_inline]] inline void note_change_seen(WalkState& st, const DictSnapshot& snapshot, PyObject* dict) {
    if (snapshot.changed()) [[unlikely]]
        st.note_seen_change(dict);
}

// The verdict pass over a Python dict.  `fast` is set when the direct
// lookup variant may be used.  `Fill` (when recording) fills `resume` for
// the explaining pass; without it the pass keeps nothing, at no cost to
// `is_valid`.
template <bool Fill>
bool mapping_verdict(const ir::Node& node, PyObject* dict, WalkContext& ctx, ResumePoint& resume) {
    WalkState& st = *ctx.state;
    const auto entries = ir::as_span(node.entries);
    const auto clauses = ir::as_span(node.clauses);
    const RecordKeys* table = record_table(node, st);
    const DeclaredKeys keys(entries, table);
    std::vector<Violation> none;
    WalkContext sub = ctx.scratch(none, WalkMode::VerdictOnly);
    constexpr bool fill = Fill;
    const SimpleClauses simple = classify_clauses(clauses);

    if (table && table->tests.size() == entries.size() && simple != SimpleClauses::Other) {
        const DictSnapshot snapshot(dict);
        const Py_ssize_t start = snapshot.size();
        std::size_t present = 0;
        bool fall_back = false;
        // The values of the declared keys, found among the dict's items
        // read in place where every key is an exact str (`scanned_items`):
        // what a lookup of each name would find, for as long as the dict
        // does not change.  (No array of the values is kept: every level
        // of a recursive value holds this frame.)
        std::span<const StrKeyedItem> items;
        bool in_place = scanned_items(dict, *table, entries.size(), items);
        // What the memo holds can go stale by a lookup only when it was
        // made before the loop or by the walks in it: the dict is looked at
        // before the loop and after each walk.  (Lookups in a dict of
        // exact str keys call nothing.)
        std::uint64_t plain_at = kUnread;
        if (!in_place) note_lookup(dict, st, plain_at);
        // A value is answered by its entry's test where the walks of the
        // record's tested values would not cross the nesting limit, the
        // levels of those walks noted as reached (plain_scan.h).
        const bool tested = st.depth + table->test_levels <= kMaxWalkDepth;
        if (tested) st.reached(st.depth + table->test_levels_above);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            PyObject* item = in_place ? find_str_key(items, table->names[i].get())
                                      : PyDict_GetItemWithError(dict, table->names[i].get());
            if (!item) {
                if (!in_place && PyErr_Occurred()) {
                    absorb_error(st);
                    if (st.stop) return false;
                    fall_back = true;
                    break;
                }
                if (!entries[i].required) continue;
                if (fill) resume = ResumePoint{true, i, present, start};
                return false;
            }
            const int answer = tested ? entry_answer(table->tests[i], item) : -1;
            if (answer == 0) {
                if (fill) resume = ResumePoint{true, i, present, start};
                return false;
            }
            if (answer < 0) {
                py::Ref held = py::Ref::borrow(item);
                if (!walk(entries[i].value, declared_value(held.get(), dict, i), sub)) {
                    if (st.follows_failures) [[unlikely]] {
                        st.failed_entry(entries[i].key);
                        note_change_seen(st, snapshot, dict);
                    }
                    if (fill) resume = ResumePoint{true, i, present, start};
                    return false;
                }
                // The walk may have run code that changed the dict: its
                // items are then looked up again, one by one.
                if (in_place && snapshot.changed()) [[unlikely]]
                    in_place = false;
                if (!in_place) note_lookup(dict, st, plain_at);
            }
            ++present;
        }
        if (!fall_back) {
            if (fill) resume = ResumePoint{true, entries.size(), present, start};
            if (snapshot.changed()) {
                st.note_seen_change(dict);
                return false;
            }
            if (static_cast<Py_ssize_t>(present) == start) return true;
            switch (simple) {
                case SimpleClauses::None: return false;
                case SimpleClauses::AnyAny: return true;
                case SimpleClauses::StrAny: return in_place || dict_keys_all_str(dict, st) == 0;
                case SimpleClauses::Other: break;
            }
            return false;
        }
    }

    const DictSnapshot snapshot(dict);
    const Py_ssize_t start = snapshot.size();
    std::size_t left = keys.required_count();
    py::DictItems items;
    if (!items.open(dict)) {
        absorb_error(st);
        return false;
    }
    Py_ssize_t taken = 0;
    PyObject *key_b, *value_b;
    while (taken < start) {
        if (snapshot.changed()) {
            st.note_seen_change(dict);
            return false;
        }
        if (!items.next(key_b, value_b)) break;
        ++taken;
        py::Ref key = py::Ref::borrow(key_b);
        py::Ref value = py::Ref::borrow(value_b);
        std::optional<std::size_t> index;
        if (auto text = str_key_text(key.get(), st)) index = keys.find(*text);
        if (st.stop) return false;
        if (index) {
            if (!walk(entries[*index].value, declared_value(value.get(), dict, *index), sub)) {
                if (st.follows_failures) [[unlikely]] {
                    st.failed_entry(entries[*index].key);
                    note_change_seen(st, snapshot, dict);
                }
                return false;
            }
            if (entries[*index].required) --left;
        } else if (!match_extra_pair(clauses, dict, key.get(), value.get(), ctx)) {
            if (st.follows_failures) [[unlikely]] {
                st.failed_key(key.get());
                note_change_seen(st, snapshot, dict);
            }
            return false;
        }
    }
    if (snapshot.changed()) {
        st.note_seen_change(dict);
        return false;
    }
    return left == 0;
}

// `changed_before`: the dict changed while the verdict pass read it, which
// is reported after what this pass finds in the dict as it is now.
void explain_mapping(const ir::Node& node, const PySource& src, WalkContext& ctx, const ResumePoint& resume,
                     bool changed_before) {
    WalkState& st = *ctx.state;
    PyObject* dict = src.obj;
    if (!PyDict_Check(dict)) {
        push_violation("dict_type", "dict", src, ctx);
        return;
    }
    const auto entries = ir::as_span(node.entries);
    const auto clauses = ir::as_span(node.clauses);
    const DeclaredKeys keys(entries, record_table(node, st));
    const std::size_t recorded_before = ctx.recorded();
    auto recorded = [&] { return ctx.recorded() > recorded_before; };
    const DictSnapshot snapshot(dict);
    const Py_ssize_t start = snapshot.size();
    std::size_t first = 0, present = 0;
    if (resume.valid && resume.dict_size == start) {
        first = resume.entry_index;
        present = resume.present;
    }
    std::uint64_t plain_at = kUnread;
    for (std::size_t i = first; i < entries.size(); ++i) {
        const ir::RecordEntry& entry = entries[i];
        py::Ref name = py::Ref::steal(keys.name(i));
        note_lookup(dict, st, plain_at);
        PyObject* item = name ? PyDict_GetItemWithError(dict, name.get()) : nullptr;
        if (item) {
            py::Ref held = py::Ref::borrow(item);
            ctx.path->push(PathKey{entry.key});
            walk(entry.value, declared_value(held.get(), dict, i), ctx);
            ctx.path->pop();
            ++present;
        } else {
            if (PyErr_Occurred()) {
                absorb_error(st);
                if (st.stop) return;
            }
            if (entry.required && !st.stop && !profiled_failure("missing_key", ctx, 1)) {
                ctx.violations->push_back(make_keyed_violation(*ctx.path, PathKey{entry.key}, "missing_key",
                                                               "required key " + std::string(entry.key_view()),
                                                               "missing"));
            }
        }
        if (st.stop) return;
        if (ctx.mode == WalkMode::FailFast && recorded()) return;
    }
    if (static_cast<Py_ssize_t>(present) == start && !snapshot.changed()) {
        if (changed_before) report_mutated(src, ctx);
        return;
    }

    bool mutated = false;
    py::DictItems items;
    if (!items.open(dict)) {
        absorb_error(st);
        return;
    }
    Py_ssize_t taken = 0;
    PyObject *key_b, *value_b;
    while (taken < start) {
        if (snapshot.changed()) {
            mutated = true;
            break;
        }
        if (!items.next(key_b, value_b)) break;
        ++taken;
        py::Ref key = py::Ref::borrow(key_b);
        py::Ref value = py::Ref::borrow(value_b);
        if (auto text = str_key_text(key.get(), st); text && keys.find(*text)) continue;
        if (st.stop) return;
        if (match_extra_pair(clauses, dict, key.get(), value.get(), ctx)) continue;
        if (st.stop) return;
        if (!clauses.empty()) {
            // A key shown by its safe text may share its segment with
            // another key: its walks are in a place of its own.
            std::optional<PlaceScope> place;
            if (!PyUnicode_CheckExact(key.get()) && !PyLong_CheckExact(key.get()))
                place.emplace(st, PySource::identity_of(key.get()));
            // A profiling walk needs only the path's length.
            ctx.path->push(ctx.profile ? PathSegment(PathIndex{0}) : key_segment(key.get(), st));
            walk(clauses.front().key, extra_key(key.get(), dict), ctx);
            if (ctx.mode == WalkMode::CollectAll || !recorded())
                walk(clauses.front().value, extra_value(key.get(), value.get(), dict), ctx);
            ctx.path->pop();
        } else if (!profiled_failure("extra_forbidden", ctx, 1)) {
            PathSegment segment = key_segment(key.get(), st);
            std::string shown = violation_value_text(PySource{key.get()}, st);
            if (st.stop) return;
            ctx.violations->push_back(make_keyed_violation(*ctx.path, std::move(segment), "extra_forbidden",
                                                           "no unexpected key", std::move(shown)));
        }
        if (st.stop) return;
        if (ctx.mode == WalkMode::FailFast && recorded()) return;
    }
    if (mutated || changed_before || snapshot.changed()) report_mutated(src, ctx);
}

}  // namespace

// After a failed verdict pass, when recording: the explaining pass, and
// what to report when it finds nothing.  Kept out of line so that the
// verdict pass, called once below, is inlined into the check.
[[gnu::noinline]] static void explain_failed_mapping(const ir::Node& node, const PySource& src, WalkContext& ctx,
                                                     const ResumePoint& resume, bool changed) {
    WalkState& st = *ctx.state;
    if (st.stop) return;
    PredicateMiss miss;
    if (resume.missed) miss = st.take_miss();
    const std::size_t before = ctx.recorded();
    const RepeatScope repeats(st);  // failures in the report already count as found
    explain_mapping(node, src, ctx, resume, changed);
    if (ctx.recorded() == before && repeats.gathered().count == 0 && !st.stop) {
        // The explaining pass found nothing, and no read of the dict saw it
        // change: if the verdict pass failed by a predicate (in a declared
        // entry, an item a key clause admits, or anywhere below either),
        // that predicate answered otherwise the second time (it raised or
        // refused once), and its failure is the report, at the path where
        // it ran.  Else the value changed where no read can see it.
        if (miss.code) push_predicate_miss(miss, ctx);
        if (ctx.recorded() == before && !st.stop) report_mutated(src, ctx);
    }
}

bool check_mapping(const ir::Node& node, const PySource& src, WalkContext& ctx) {
    ResumePoint resume;
    if (!ctx.recording()) return PyDict_Check(src.obj) && mapping_verdict<false>(node, src.obj, ctx, resume);
    std::optional<DictSnapshot> snapshot;
    if (PyDict_Check(src.obj)) {
        snapshot.emplace(src.obj);
        const std::uint64_t misses = ctx.state->predicate_misses;
        {
            // The explaining pass walks the entry this pass fails at
            // again: the failing walks of back edges in this pass are
            // remembered for it, so each level of a recursive value is not
            // walked again by the verdict pass of every level above it.
            const VerdictPassScope pass(*ctx.state, !ctx.state->definitions.empty());
            if (mapping_verdict<true>(node, src.obj, ctx, resume)) return true;
        }
        resume.missed = ctx.state->predicate_misses != misses && ctx.state->miss_carried_here();
    }
    explain_failed_mapping(node, src, ctx, resume, snapshot && snapshot->changed());
    return false;
}

// The dict `obj` keeps its attributes in, if it has made one, without
// making it; nullptr if it has none yet.  An object whose type manages its
// dict holds it three words before its header, or (until something asks
// for the dict, which is the common case) only the values, under the
// type's shared keys: all exact strs (on 3.12 that word then holds the
// values' address with its low bit set).  Any other finds it at its dict
// offset.
#ifndef PYPY_VERSION
[[gnu::always_inline]] inline PyObject* made_managed_dict(PyObject* obj) {
    PyObject* dict = reinterpret_cast<PyObject**>(obj)[-3];
#if PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030D0000
    if (reinterpret_cast<std::uintptr_t>(dict) & 1) return nullptr;
#endif
    return dict;
}

[[gnu::always_inline]] inline PyObject* made_instance_dict(PyObject* obj, PyTypeObject* type) {
    if (PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT)) return made_managed_dict(obj);
    if (type->tp_dictoffset == 0) return nullptr;
    PyObject** slot = _PyObject_GetDictPtr(obj);
    return slot ? *slot : nullptr;
}

// Whether looking an exact str up in `dict` (a dict of attributes) calls
// no code we do not control: a split table's keys are the type's shared
// keys, which are exact strs; a combined table's keys are looked at
// (`holds_foreign_keys`).
[[gnu::always_inline]] inline bool attribute_lookups_plain(PyObject* dict) {
    if (reinterpret_cast<PyDictObject*>(dict)->ma_values) [[likely]] return true;
    return !holds_foreign_keys(dict);
}

// Calls `each(dict)` for the dict of each heap type in `mro` (builtin
// static types hold exact strs and never change); false when the order
// holds something else than a type, a heap type has no dict, or `each`
// answers false.
template <typename Each>
bool each_heap_type_dict(PyObject* mro, Each each) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyObject* base = PyTuple_GET_ITEM(mro, i);
        if (!PyType_Check(base)) return false;
        auto* base_type = reinterpret_cast<PyTypeObject*>(base);
        if (!PyType_HasFeature(base_type, Py_TPFLAGS_HEAPTYPE)) continue;
        PyObject* dict = base_type->tp_dict;
        if (!dict || !PyDict_Check(dict) || !each(dict)) return false;
    }
    return true;
}

// The newest version among the heap types' dicts of `mro`, 0 when it
// holds something else (`each_heap_type_dict`).
std::uint64_t newest_heap_type_dict(PyObject* mro) {
    std::uint64_t newest = 0;
    const bool read = each_heap_type_dict(mro, [&](PyObject* dict) {
        newest = std::max(newest, dict_version(dict));
        return true;
    });
    return read ? newest : 0;
}

// Drops what an entry of `plain_types` held: at once where another
// reference stays (nothing is freed), else at the walk's end (freeing a
// type or a tuple can run code: finalisers, weak references' callbacks).
void let_go(py::Ref& held, WalkState& st) {
    if (!held) return;
    if (Py_REFCNT(held.get()) > 1)
        held.reset();
    else
        st.retired_types.push_back(std::move(held));
}

// `type_dicts_plain` when the walk has not seen `type`'s dicts as they are:
// they are scanned, and a plain finding is kept in `known` (an entry the
// type already had, or the next one round the table).  Reads only: it
// calls nothing.
[[gnu::noinline]] bool learn_type_dicts(PyTypeObject* type, WalkState& st, PlainType* known) {
    PyObject* mro = type->tp_mro;
    PlainType found;
    found.count = 0;
    found.versions[0] = 0;
    const bool plain = mro && PyTuple_Check(mro) && each_heap_type_dict(mro, [&](PyObject* dict) {
        if (holds_foreign_keys(dict)) return false;
        const std::uint64_t version = dict_version(dict);
        if (found.count < PlainType::kInline) {
            found.dicts[found.count] = dict;
            found.versions[found.count++] = version;
        } else {
            found.versions[0] = std::max({found.versions[0], found.versions[1], found.versions[2],
                                          found.versions[3], version});
            found.count = PlainType::kMany;
        }
        return true;
    });
    if (!plain && !known) return false;
    if (!known) known = &st.plain_types[st.plain_types_next++ % kPlainTypes];
    st.plain_types_last = known;
    let_go(known->type, st);
    let_go(known->mro, st);
    if (!plain) return false;
    found.type = py::Ref::borrow(reinterpret_cast<PyObject*>(type));
    found.mro = py::Ref::borrow(mro);
    found.at = st.user_code;
    using Instances = PlainType::Instances;
    found.instances = type->tp_getattro != PyObject_GenericGetAttr                ? Instances::Other
                      : PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT) ? Instances::ManagedDict
                      : type->tp_dictoffset == 0                          ? Instances::NoDict
                                                                          : Instances::Other;
    *known = std::move(found);
    return true;
}

// Whether the dicts `known` was found with, more than one, are as they
// were.
[[gnu::noinline]] bool several_unchanged(const PlainType& known) {
    if (known.count == PlainType::kMany) return newest_heap_type_dict(known.mro.get()) == known.versions[0];
    for (std::uint32_t i = 0; i < known.count; ++i)
        if (dict_version(known.dicts[i]) != known.versions[i]) return false;
    return true;
}

// Whether what `known`, the entry of `type`, says still holds: it was
// found or looked at in this epoch, or the type's order and dicts are as
// they were (then it is marked as looked at in this one).
[[gnu::always_inline]] inline bool still_plain(PlainType& known, PyTypeObject* type, std::uint64_t now) {
    if (known.at == now) return true;
    if (type->tp_mro != known.mro.get()) return false;
    if (known.count == 1 ? dict_version(known.dicts[0]) != known.versions[0] : !several_unchanged(known)) return false;
    known.at = now;
    return true;
}

// `type_dicts_plain` past its first look: the type's entry, if it has one,
// is found and looked at, or the dicts are scanned.
[[gnu::noinline]] bool find_type_dicts(PyTypeObject* type, WalkState& st) {
    for (PlainType& known : st.plain_types) {
        if (known.type.get() != reinterpret_cast<PyObject*>(type)) continue;
        st.plain_types_last = &known;
        return still_plain(known, type, st.user_code) || learn_type_dicts(type, st, &known);
    }
    return learn_type_dicts(type, st, nullptr);
}

// Whether the dicts of `type` and its bases hold only keys whose
// comparison with a str calls nothing (a lookup of a name in them, made on
// a miss of the interpreter's attribute cache, may call such a key's
// `__eq__`).  Builtin static types hold exact strs.  What the walk found is
// kept per type (`WalkState::plain_types`): in the epoch it was found in
// nothing can have changed; after user code ran, the type's order is the
// same tuple and its dicts have the versions they had, or the dicts are
// scanned again.  (The type's version tag would not do: a dict changed
// through a reference to it, not through the type, keeps the tag.)  The
// entry the last type was found in is looked at first, the others out of
// line.
[[gnu::always_inline]] inline bool type_dicts_plain(PyTypeObject* type, WalkState& st) {
    PlainType& last = *st.plain_types_last;
    if (last.type.get() == reinterpret_cast<PyObject*>(type) && still_plain(last, type, st.user_code)) [[likely]]
        return true;
    return find_type_dicts(type, st);
}
#endif

// Whether reading attributes of `obj` runs no code we do not control, as
// far as the object goes: its type reads attributes the generic way (no
// `__getattribute__` or `__getattr__` of its own), the dicts of the type
// and its bases compare a name with plain keys only, and so does the
// instance's dict, if it has made one.  On PyPy every read counts.  (Out
// of line: the check of the attributes stays small enough for the
// reference counting in its loop to be inlined.)
[[gnu::noinline]] bool object_reads_plain(PyObject* obj, WalkState& st) {
#ifdef PYPY_VERSION
    (void)obj;
    (void)st;
    return false;
#else
    PyTypeObject* type = Py_TYPE(obj);
    if (type->tp_getattro != PyObject_GenericGetAttr || !type_dicts_plain(type, st)) return false;
    PyObject* dict = made_instance_dict(obj, type);
    if (!dict) [[likely]] return true;
    return attribute_lookups_plain(dict);
#endif
}

// `object_reads_plain` in the check's loop for an object of the type of
// entry `last` (whose order holds one heap type, if the entry was not
// looked at in this epoch) that has made no dict of its own, or cannot;
// false when it cannot tell.  How the type reads attributes and where its
// instances keep them are the entry's: in the epoch it was found in, no
// code can have changed them, and later only along with the type's dicts
// or order, which the entry is checked against.
[[gnu::always_inline]] inline bool object_reads_plain_quick(PyObject* obj, PlainType& last, std::uint64_t now) {
#ifdef PYPY_VERSION
    (void)obj;
    (void)last;
    (void)now;
    return false;
#else
    PyTypeObject* type = Py_TYPE(obj);
    if (last.type.get() != reinterpret_cast<PyObject*>(type)) return false;
    if (last.instances == PlainType::Instances::ManagedDict) {
        if (made_managed_dict(obj)) return false;
    } else if (last.instances != PlainType::Instances::NoDict) {
        return false;
    }
    if (last.at == now) return true;
    if (last.count != 1 || type->tp_mro != last.mro.get() || dict_version(last.dicts[0]) != last.versions[0])
        return false;
    last.at = now;
    return true;
#endif
}

// Whether reading attribute `name` of an object that `object_reads_plain`
// admits runs no code we do not control: the class attribute of that name,
// if any, is no descriptor but a builtin slot's (a property, or any other
// `__get__`, runs code).  The value then comes from the instance's dict,
// its slot, or the class.
[[gnu::always_inline]] inline bool name_read_plain(PyObject* obj, PyObject* name) {
    PyObject* found = _PyType_Lookup(Py_TYPE(obj), name);
    return !found || Py_TYPE(found)->tp_descr_get == nullptr || Py_IS_TYPE(found, &PyMemberDescr_Type);
}

// What the walk keeps of an object node it checked (`ObjectNodeSeen`),
// the names of its attributes (precompute.h) looked up the first time; a
// node met anew takes the entry the last one did not.
[[gnu::noinline]] ObjectNodeSeen& object_node_met(const void* key, WalkState& st) {
    ObjectNodeSeen& seen = st.object_nodes_seen[st.object_nodes_next];
    st.object_nodes_next ^= 1;
    const auto& table = st.tables->attribute_names;
    auto it = table.find(key);
    seen = ObjectNodeSeen{key, it == table.end() ? nullptr : &it->second, st.plain_types.data()};
    return seen;
}

[[gnu::always_inline]] inline ObjectNodeSeen& object_node_seen(const ir::Node& node, WalkState& st) {
    const void* key = Precompute::key_of(node.entries);
    auto& seen = st.object_nodes_seen;
    if (seen[0].key == key) [[likely]] {
        st.object_nodes_next = 1;
        return seen[0];
    }
    if (seen[1].key == key) [[likely]] {
        st.object_nodes_next = 0;
        return seen[1];
    }
    return object_node_met(key, st);
}

template <ValueSource Source>
bool check_object_attributes(const ir::Node& node, const Source& src, WalkContext& ctx) {
    WalkState& st = *ctx.state;
    py::Ref holder;
    PyObject* obj = src.as_python(holder);
    if (!obj) {
        absorb_error(st);
        return false;
    }
    const auto entries = ir::as_span(node.entries);
    if (entries.empty()) return true;
    ObjectNodeSeen& seen = object_node_seen(node, st);
    const void* seen_key = seen.key;
    const std::vector<py::Ref>* names = seen.names;
    if (names && names->size() != entries.size()) names = nullptr;
    // The entry of `plain_types` this node's objects' type was last found
    // in (the check of an attribute may have taken `seen` for another node
    // since).
    PlainType* plain = seen.plain;
    bool verdict = true;
    // The user-code epoch in which the object was last found to read its
    // attributes plainly (kUnread before): it is looked at again only after
    // user code ran, which may have given its dict a key of its own kind.
    std::uint64_t plain_at = kUnread;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ir::RecordEntry& entry = entries[i];
        py::Ref name;
        if (names) {
            name = (*names)[i];
        } else {
            const std::string_view text = entry.key_view();
            name = py::Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
        }
        const std::uint64_t now = st.user_code;
        if (plain_at != now) {
            if (object_reads_plain_quick(obj, *plain, now)) {
                plain_at = now;
            } else if (object_reads_plain(obj, st)) {
                plain_at = now;
                plain = st.plain_types_last;
                if (seen.key == seen_key) seen.plain = plain;
            }
        }
        if (plain_at != now || !name || !name_read_plain(obj, name.get())) st.note_user_code();
        py::Ref attr = name ? py::Ref::steal(PyObject_GetAttr(obj, name.get())) : py::Ref();
        if (!attr) {
            absorb_error(st);
            if (st.stop) return false;
            if (!entry.required) continue;
            if (!ctx.recording()) return false;
            if (!profiled_failure("missing_attribute", ctx, 1))
                ctx.violations->push_back(make_keyed_violation(*ctx.path, PathKey{entry.key}, "missing_attribute",
                                                               "attribute " + std::string(entry.key_view()),
                                                               "missing"));
            if (ctx.mode == WalkMode::FailFast) return false;
            verdict = false;
            continue;
        }
        bool member;
        // An attribute's place is its object and its index among the
        // node's declared attributes.
        const PySource child{attr.get(), PySource::identity_of(obj), i};
        if (ctx.recording()) {
            ctx.path->push(PathKey{entry.key});
            member = walk(entry.value, child, ctx);
            ctx.path->pop();
        } else {
            member = walk(entry.value, child, ctx);
            if (!member) st.failed_entry(entry.key);
        }
        if (!member) {
            if (ctx.mode != WalkMode::CollectAll || st.stop) return false;
            verdict = false;
        }
    }
    return verdict;
}

#define TS_INSTANTIATE_OBJECT(S) \
    template bool check_object_attributes<S>(const ir::Node&, const S&, WalkContext&);
TS_FOR_EACH_SOURCE(TS_INSTANTIATE_OBJECT)
#undef TS_INSTANTIATE_OBJECT

}  // namespace tessaron::python::check
