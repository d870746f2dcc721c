// The tag table of a union of records: the member a value's tag picks.
//
// What it holds: for a union whose members include records that each
// require one same key (the tag) whose schema is a literal, or a union of
// literals, of exact strs and exact ints within 64 bits, the members'
// tag values are disjoint (by type and value): a tag value names at most
// one such member, and every other tagged member refuses a dict holding
// it, since its literal test compares the exact type first and then the
// value.  The table maps each tag value to its member, once per validator
// (precompute.h).
//
// What the union does with it (composite.cc, verdict-only): it reads the
// tag of a dict (or JSON object), only when the tag is exactly a str or an
// int, so no `__hash__` or `__eq__` of the value's runs and `1`, `True`
// and `1.0` stay apart; then it walks, in the members' order, the member
// the tag picks and every member the tag cannot skip, and skips the rest.
// A member is skipped only where its walk would surely refuse without
// meeting a limit or running a check of its own: a tagged record whose
// check takes the declared order (a record's lookup table and a simple
// clause list), and whose entries checked before the tag reach no
// container, back edge, predicate or instance check (the kinds that meet
// the limits and the changing values a complement reads, or run code of
// the user's by themselves); only a value of a subclass with comparisons
// of its own would have run code there.  The union keeps clear of the
// nesting limit and of the native stack reserve by the levels such a walk
// could enter (`skip_levels`), else walks every member.  A missing tag, a
// tag of another type, and every member that is not such a record (a
// record behind a back edge included) leave the members to be tried in
// order, so no verdict changes; the failing value's report is made by the
// recording walk as before.
//
// Invariants: built once with the other tables and only read afterwards;
// the str objects are borrowed from the validator's pool, which lives as
// long as the tables; `key` is an interned str the tables hold.
// Budget: the build looks at each union's members and their entries once;
// a lookup is one dict lookup of the tag key (or a scan of a JSON object's
// keys) and one hash lookup of its value.
#pragma once

#include "python/binding/capi.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ir/node.h"
#include "core/util/fxhash.h"
#include "python/binding/ref.h"
#include "python/check/literal_sets.h"

namespace tessaron::python::check {

struct Precompute;
struct RecordKeys;

#ifndef PYPY_VERSION
// Exact str objects by their cached hash, each with an index
// (literal_sets.h's `StrTable`).
class StrIndex : public StrTable<std::uint32_t> {
public:
    // The index of an exact str equal to `str` (an exact str), or kNone.
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};
    std::uint32_t find(PyObject* str) const {
        const std::uint32_t* index = StrTable::find(str);
        return index ? *index : kNone;
    }
};
#endif

struct TagTable {
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};
    // Per member: a record that requires the tag with tag values of its
    // own (`kTagged`), and one whose walk the tag may skip (`kSkippable`).
    static constexpr std::uint8_t kTagged = 1;
    static constexpr std::uint8_t kSkippable = 2;

    py::Ref key;           // the tag key, an interned str
    std::string key_text;  // its UTF-8 text
    std::vector<std::uint8_t> flags;        // per member
    std::vector<std::uint32_t> kept;        // the members never skipped, in order
    std::vector<std::uint32_t> untagged;    // the members not tagged, in order
    std::vector<std::uint32_t> tag_entry;   // per tagged member: the tag's entry position
    // Per member: the record's entry list and lookup-table entry (null for
    // a member that is no record, or has none).
    std::vector<std::pair<const void*, const RecordKeys*>> records;
    boost::unordered_flat_map<std::int64_t, std::uint32_t, util::FxHash> ints;
    boost::unordered_flat_map<std::string, std::uint32_t, TextHash, TextEq> strs;
#ifndef PYPY_VERSION
    StrIndex str_objects;
#endif
    // The levels the walk of a skipped member enters at most, below the
    // union's own.
    std::uint64_t skip_levels = 0;

    // The str tag values and their members again, when there are a few of
    // at most 16 bytes each: compared one by one (their sizes, then two
    // words of their bytes), which is quicker than a hash of the text.
    static constexpr std::size_t kScannedTexts = 8;
    struct FewText {
        std::uint64_t head = 0, tail = 0;  // the first and last min(8, size) bytes
        std::uint32_t size = 0;
        std::uint32_t member = 0;
    };
    std::vector<FewText> few_strs;

    // Two words that hold every byte of a text of at most 16 bytes: its
    // first and last 8 bytes, or 4, or the bytes themselves (no byte past
    // the text is read); equal for equal texts of one size, and only then.
    static void words(std::string_view text, std::uint64_t& head, std::uint64_t& tail) {
        const std::size_t n = text.size();
        const char* p = text.data();
        head = tail = 0;
        if (n >= 8) {
            std::memcpy(&head, p, 8);
            std::memcpy(&tail, p + n - 8, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            head = a;
            tail = b;
        } else {
            for (std::size_t i = 0; i < n; ++i) head |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        }
    }

    // The member a JSON tag picks (a string's text or an int), or kNone.
    std::uint32_t pick_text(std::string_view text) const {
        if (!few_strs.empty() || strs.empty()) {
            if (text.size() > 16) return kNone;
            std::uint64_t head, tail;
            words(text, head, tail);
            for (const FewText& f : few_strs)
                if (f.size == text.size() && f.head == head && f.tail == tail) return f.member;
            return kNone;
        }
        auto it = strs.find(text);
        return it == strs.end() ? kNone : it->second;
    }
    std::uint32_t pick_int(std::int64_t n) const {
        auto it = ints.find(n);
        return it == ints.end() ? kNone : it->second;
    }
};

// The tag table of one union node, or none (`key` left null): built from
// the union's members and the records' lookup tables in `tables`.  Needs
// the interpreter lock (it reads the pool and makes the interned key);
// false with an exception set only when the interpreter fails (memory).
bool build_tag_table(const ir::Node& union_node, std::span<const py::Ref> pool, const Precompute& tables,
                     TagTable& out);

// How many levels a walk of `node` may enter when it reaches no container,
// back edge, predicate, instance or object check, and is not a literal of
// a type with an equality of its own; -1 when it may reach one (or past
// `budget` nodes).
int bounded_levels(const ir::Node& node, std::span<const py::Ref> pool, int& budget);

}  // namespace tessaron::python::check
