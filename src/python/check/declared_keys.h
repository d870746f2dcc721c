// The declared keys of a record node, as both the Python-object and the
// JSON mapping checks look them up; the answers of the entries' tests
// (precompute.h) for Python values; and a dict's items read in place where
// its keys are all exact strs.
//
// A record's entries are sorted by key bytes; a name may repeat, and then
// the last entry of that name is the one a key names.  The validator's
// lookup tables (precompute.h) map each record's key texts to entry
// positions and hold the names as interned strs; a walk without the tables
// (a scratch walk of the oracle) scans the entries instead.  A short record
// is scanned even with a table: comparing a few lengths and first bytes is
// cheaper than hashing the key.
#pragma once

#include "python/binding/capi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "core/ir/node.h"
#include "python/check/context.h"
#include "python/check/literal_sets.h"
#include "python/check/precompute.h"

namespace tessaron::python::check {

// The lookup-table entry of a record node, or null (the walk remembers the
// last one found).
inline const RecordKeys* record_table(const ir::Node& node, WalkState& st) {
    const auto& table = st.tables->record_keys;
    if (table.empty() || !node.entries || node.entries->empty()) return nullptr;
    const void* key = Precompute::key_of(node.entries);
    if (key == st.last_record) return st.last_record_keys;
    auto it = table.find(key);
    const RecordKeys* found = it == table.end() ? nullptr : &it->second;
    st.last_record = key;
    st.last_record_keys = found;
    return found;
}

// A dict's items read in place, for a dict whose keys are all exact strs.
//
// CPython 3.11 to 3.13 (with the interpreter lock) keep a dict that is no
// split table in one keys table; a table of the kind that holds exact strs
// only (every key an exact str, its hash cached in the str) lists its
// items as (key, value) pairs in insertion order, a deleted one with no
// value.  `str_keyed_items` answers those pairs where the dict is such a
// table, and nothing elsewhere (another kind of keys table, a split table,
// another interpreter), where the callers look keys up instead.  The
// layout is the interpreter's own (its internal dict header, mirrored here
// up to the entries): the pairs are valid until the dict changes, so they
// are read while no Python code runs and nothing is allocated.
struct StrKeyedItem {
    PyObject* key;
    PyObject* value;  // null: a deleted item
};

#if !defined(PYPY_VERSION) && !defined(Py_GIL_DISABLED) && PY_VERSION_HEX >= 0x030B0000 && \
    PY_VERSION_HEX < 0x030E0000
inline constexpr bool kStrKeyedItems = true;
namespace detail {
struct DictKeysHead {  // PyDictKeysObject up to its indices
    Py_ssize_t refcnt;
    std::uint8_t log2_size;
    std::uint8_t log2_index_bytes;
    std::uint8_t kind;  // 1: exact str keys only
    std::uint32_t version;
    Py_ssize_t usable;
    Py_ssize_t nentries;
    char indices[1];
};
inline constexpr std::uint8_t kUnicodeKeys = 1;
static_assert(offsetof(DictKeysHead, indices) == 32);
}  // namespace detail

inline bool str_keyed_items(PyObject* dict, std::span<const StrKeyedItem>& out) {
    const auto* d = reinterpret_cast<PyDictObject*>(dict);
    if (d->ma_values) return false;
    const auto* keys = reinterpret_cast<const detail::DictKeysHead*>(d->ma_keys);
    if (keys->kind != detail::kUnicodeKeys) return false;
    const char* entries = keys->indices + (std::size_t{1} << keys->log2_index_bytes);
    out = std::span<const StrKeyedItem>(reinterpret_cast<const StrKeyedItem*>(entries),
                                        static_cast<std::size_t>(keys->nentries));
    return true;
}
#else
inline constexpr bool kStrKeyedItems = false;
inline bool str_keyed_items(PyObject*, std::span<const StrKeyedItem>&) { return false; }
#endif

// The value of the key with the text of `key` (an exact str) among a
// dict's items read in place (`str_keyed_items`), or null: what a lookup
// of `key` finds in such a dict.  The keys of dicts written in code are
// often the interned key itself; other keys are compared by their cached
// hash, then their text.
inline PyObject* find_str_key(std::span<const StrKeyedItem> items, PyObject* key) {
#ifndef PYPY_VERSION
    for (const StrKeyedItem& item : items)
        if (item.key == key && item.value) return item.value;
    Py_hash_t hash = reinterpret_cast<PyASCIIObject*>(key)->hash;
    if (hash == -1) hash = PyObject_Hash(key);  // an exact str's: calls nothing
    for (const StrKeyedItem& item : items)
        if (item.value && reinterpret_cast<PyASCIIObject*>(item.key)->hash == hash && same_str_text(item.key, key))
            return item.value;
#else
    (void)items, (void)key;
#endif
    return nullptr;
}

// The value of an exact int (`value`'s type is int) within 64 bits; false
// for a larger one.  Calls nothing: a compact int's digit is read in place.
inline bool exact_int_value(PyObject* value, std::int64_t& out) {
#if !defined(PYPY_VERSION) && PY_VERSION_HEX >= 0x030C0000
    auto* number = reinterpret_cast<PyLongObject*>(value);
    if (PyUnstable_Long_IsCompact(number)) {
        out = static_cast<std::int64_t>(PyUnstable_Long_CompactValue(number));
        return true;
    }
#elif !defined(PYPY_VERSION) && PY_VERSION_HEX >= 0x030B0000
    const Py_ssize_t size = Py_SIZE(value);
    if (size == 0) {
        out = 0;
        return true;
    }
    if (size == 1 || size == -1) {
        out = static_cast<std::int64_t>(size) * reinterpret_cast<PyLongObject*>(value)->ob_digit[0];
        return true;
    }
#endif
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
    out = static_cast<std::int64_t>(n);
    return overflow == 0;
}

// The answer of an entry's test (precompute.h) for a Python value: 1, 0,
// or -1 (walk it).  Runs no Python code and allocates nothing.
[[gnu::always_inline]] inline int entry_answer(const EntryTest& test, PyObject* value) {
    const auto kind = static_cast<std::uint8_t>(test.kind);
    if (kind & static_cast<std::uint8_t>(EntryTest::Kind::Plain)) [[likely]] {
        if (test.plain.kind == PlainTest::Kind::Literals) return literal_answer(*test.plain.sets, value);
        return scalar_mask_matches(test.plain.mask, value) ? 1 : 0;
    }
    if (kind & static_cast<std::uint8_t>(EntryTest::Kind::Same)) {
        // None, True, False: the one value of its type that equals it.
        return value == test.constant;
    }
    if (kind & static_cast<std::uint8_t>(EntryTest::Kind::Int)) {
        if (!Py_IS_TYPE(value, &PyLong_Type)) return 0;
        std::int64_t n = 0;
        return exact_int_value(value, n) && n == test.integer;
    }
    if (kind & static_cast<std::uint8_t>(EntryTest::Kind::Str)) {
#ifndef PYPY_VERSION
        if (!Py_IS_TYPE(value, &PyUnicode_Type)) return 0;
        return value == test.constant || same_str_text(value, test.constant);
#else
        return -1;
#endif
    }
    if (kind & static_cast<std::uint8_t>(EntryTest::Kind::Refined)) {
        if (!scalar_one_matches(test.inner, value)) return 0;
        NativeValue native;
        if (Py_IS_TYPE(value, &PyLong_Type)) {
            std::int64_t n = 0;
            if (!exact_int_value(value, n)) return -1;
            if (test.int_range) return test.lo <= n && n <= test.hi;
            native.kind = json::Kind::Int;
            native.integer = n;
        } else if (Py_IS_TYPE(value, &PyFloat_Type)) {
            native.kind = json::Kind::Float;
            native.real = PyFloat_AS_DOUBLE(value);
        } else {
            return -1;
        }
        return native_refinement_answer(*test.refinement, native, nullptr);
    }
    return -1;
}

class DeclaredKeys {
public:
    // Records with at most this many entries are searched by a scan.
    static constexpr std::size_t kScannedEntries = 12;

    DeclaredKeys(std::span<const ir::RecordEntry> entries, const RecordKeys* table)
        : entries_(entries), table_(table) {}

    // The entry a key text names: the last entry of that name.
    std::optional<std::size_t> find(std::string_view key) const {
        if (entries_.size() <= kScannedEntries) {
            for (std::size_t i = entries_.size(); i-- > 0;) {
                const ir::SharedText& name = entries_[i].key;
                if (name && name->size() == key.size() &&
                    (key.empty() || ((*name)[0] == key[0] && std::memcmp(name->data(), key.data(), key.size()) == 0)))
                    return i;
            }
            return std::nullopt;
        }
        if (table_) {
            auto it = table_->positions.find(key);
            if (it == table_->positions.end()) return std::nullopt;
            return static_cast<std::size_t>(it->second);
        }
        for (std::size_t i = entries_.size(); i-- > 0;)
            if (entries_[i].key_view() == key) return i;
        return std::nullopt;
    }

    // How many entries are required (a repeated name counts per entry, as
    // the table counts it).
    std::size_t required_count() const {
        if (table_) return static_cast<std::size_t>(table_->required);
        std::size_t n = 0;
        for (const ir::RecordEntry& e : entries_) n += e.required ? 1 : 0;
        return n;
    }

    // The Python str of entry i's name (new reference), or nullptr with an
    // exception set.
    PyObject* name(std::size_t i) const {
        if (table_ && i < table_->names.size()) return table_->names[i].new_ref();
        const std::string_view text = entries_[i].key_view();
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    }

private:
    std::span<const ir::RecordEntry> entries_;
    const RecordKeys* table_;
};

}  // namespace tessaron::python::check
