// Building the tag table of a union of records.  See tag_table.h.
//
// The tag is chosen among the keys that some of the union's records
// require with a literal schema of exact strs and ints: the key that the
// most records (at least two) require so, with tag values disjoint between
// them; a tie goes to the key that sorts first.  A key whose records share
// a tag value gives no table (the union is then tried in order, as
// before).
#include "python/check/tag_table.h"

#include <algorithm>
#include <map>
#include <optional>

#include "python/check/builtins.h"
#include "python/check/precompute.h"
#include "python/check/walk.h"

namespace tessaron::python::check {

int bounded_levels(const ir::Node& node, std::span<const py::Ref> pool, int& budget) {
    if (--budget < 0) return -1;
    switch (node.kind) {
        case ir::NodeKind::Anything:
        case ir::NodeKind::Nothing:
        case ir::NodeKind::None:
        case ir::NodeKind::Bool:
        case ir::NodeKind::Int:
        case ir::NodeKind::Float:
        case ir::NodeKind::Str:
        case ir::NodeKind::Bytes:
            return 1;
        case ir::NodeKind::Literal: {
            if (node.pool_index() >= pool.size()) return -1;
            PyTypeObject* type = Py_TYPE(pool[node.pool_index()].get());
            return has_plain_equality(type) || type == &PyFloat_Type ? 1 : -1;
        }
        case ir::NodeKind::Refined: {
            for (const ir::Constraint& c : ir::as_span(node.constraints))
                if (c.kind == ir::ConstraintKind::Predicate) return -1;
            if (!node.inner()) return 1;
            const int inner = bounded_levels(*node.inner(), pool, budget);
            return inner < 0 ? -1 : inner + 1;
        }
        case ir::NodeKind::Union:
        case ir::NodeKind::Intersection: {
            int deepest = 0;
            for (const ir::Node& member : ir::as_span(node.members())) {
                const int levels = bounded_levels(member, pool, budget);
                if (levels < 0) return -1;
                deepest = std::max(deepest, levels);
            }
            return deepest + 1;
        }
        case ir::NodeKind::Complement: {
            if (!node.inner()) return 1;
            const int inner = bounded_levels(*node.inner(), pool, budget);
            return inner < 0 ? -1 : inner + 1;
        }
        default:
            return -1;
    }
}

namespace {

// A required entry of one record that may be the tag: its key, its
// position, and its values.
struct Candidate {
    std::uint32_t member = 0;
    std::uint32_t entry = 0;
    std::vector<std::int64_t> ints;
    std::vector<PyObject*> strs;  // exact strs, borrowed from the pool
    std::vector<std::string> texts;
};

// 1: the constant is an exact int within 64 bits or an exact str with a
// UTF-8 form, added to `c`; 0: it is not; -1: the interpreter failed
// (memory), with the exception set.
int add_tag_value(PyObject* constant, Candidate& c) {
    if (PyLong_CheckExact(constant)) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(constant, &overflow);
        if (overflow == 0 && !(value == -1 && PyErr_Occurred())) {
            c.ints.push_back(static_cast<std::int64_t>(value));
            return 1;
        }
    } else if (PyUnicode_CheckExact(constant)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(constant, &size);
        if (utf8) {
            c.strs.push_back(constant);
            c.texts.emplace_back(utf8, static_cast<std::size_t>(size));
            return 1;
        }
    } else {
        return 0;
    }
    if (!PyErr_Occurred()) return 0;
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) return -1;
    PyErr_Clear();
    return 0;
}

// The tag values of an entry's schema: a literal, or a union made only of
// literals, of exact ints within 64 bits and exact strs.  As add_tag_value.
int tag_values(const ir::Node& node, std::span<const py::Ref> pool, Candidate& c) {
    auto literal = [&](const ir::Node& n) {
        if (n.kind != ir::NodeKind::Literal || n.pool_index() >= pool.size()) return 0;
        return add_tag_value(pool[n.pool_index()].get(), c);
    };
    if (node.kind == ir::NodeKind::Literal) return literal(node);
    if (node.kind != ir::NodeKind::Union || ir::as_span(node.members()).empty()) return 0;
    for (const ir::Node& member : ir::as_span(node.members())) {
        const int added = literal(member);
        if (added <= 0) return added;
    }
    return 1;
}

// Whether a record's check goes through its declared entries in order (a
// simple clause list: none, or one admitting every value of any key or of
// str keys), as the record checks do where they have a lookup table.
bool simple_clauses(std::span<const ir::Clause> clauses) {
    if (clauses.empty()) return true;
    if (clauses.size() != 1 || clauses[0].value.kind != ir::NodeKind::Anything) return false;
    return clauses[0].key.kind == ir::NodeKind::Anything || clauses[0].key.kind == ir::NodeKind::Str;
}

// Whether the candidates' values are pairwise disjoint.
bool disjoint(const std::vector<const Candidate*>& group) {
    boost::unordered_flat_map<std::int64_t, std::uint32_t, util::FxHash> ints;
    boost::unordered_flat_map<std::string_view, std::uint32_t, TextHash, TextEq> texts;
    for (const Candidate* c : group) {
        for (std::int64_t v : c->ints) {
            auto [it, fresh] = ints.try_emplace(v, c->member);
            if (!fresh && it->second != c->member) return false;
        }
        for (const std::string& t : c->texts) {
            auto [it, fresh] = texts.try_emplace(std::string_view(t), c->member);
            if (!fresh && it->second != c->member) return false;
        }
    }
    return true;
}

// Levels a walk of a tag record refusing a foreign tag enters at most
// below the union (the record's, then its entries' up to the tag), or -1
// when that walk may meet more than the nesting limit or run checks of
// its own (tag_table.h).
int skipped_walk_levels(const ir::Node& record, std::uint32_t tag_entry, std::span<const py::Ref> pool,
                        const Precompute& tables) {
    const auto entries = ir::as_span(record.entries);
    if (!simple_clauses(ir::as_span(record.clauses))) return -1;
    auto it = tables.record_keys.find(Precompute::key_of(record.entries));
    if (it == tables.record_keys.end() || it->second.names.size() != entries.size() ||
        it->second.tests.size() != entries.size())
        return -1;
    int deepest = entries[tag_entry].value.kind == ir::NodeKind::Literal ? 1 : 2;
    for (std::uint32_t i = 0; i < tag_entry; ++i) {
        int budget = 64;
        const int levels = bounded_levels(entries[i].value, pool, budget);
        if (levels < 0) return -1;
        deepest = std::max(deepest, levels);
    }
    return deepest + 1;
}

py::Ref interned(std::string_view text) {
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (!s) return py::Ref();
    PyUnicode_InternInPlace(&s);
    return py::Ref::steal(s);
}

}  // namespace

bool build_tag_table(const ir::Node& union_node, std::span<const py::Ref> pool, const Precompute& tables,
                     TagTable& out) {
    const auto members = ir::as_span(union_node.members());
    if (members.size() < 2 || members.size() >= TagTable::kNone) return true;
    // Every required entry of every record that could be the tag, by key.
    std::vector<Candidate> candidates;
    std::map<std::string_view, std::vector<std::size_t>> by_key;
    for (std::uint32_t m = 0; m < members.size(); ++m) {
        const ir::Node& member = members[m];
        if (member.kind != ir::NodeKind::Mapping) continue;
        const auto entries = ir::as_span(member.entries);
        for (std::uint32_t e = 0; e < entries.size(); ++e) {
            const ir::RecordEntry& entry = entries[e];
            if (!entry.required || !entry.key) continue;
            // A name declared twice (the entries are sorted, so its
            // entries are neighbours) is checked against both: no tag.
            if ((e > 0 && entries[e - 1].key_view() == entry.key_view()) ||
                (e + 1 < entries.size() && entries[e + 1].key_view() == entry.key_view()))
                continue;
            Candidate c;
            c.member = m;
            c.entry = e;
            const int found = tag_values(entry.value, pool, c);
            if (found < 0) return false;
            if (found == 0) continue;
            by_key[entry.key_view()].push_back(candidates.size());
            candidates.push_back(std::move(c));
        }
    }
    std::string_view key;
    std::vector<const Candidate*> chosen;
    for (const auto& [text, indices] : by_key) {
        if (indices.size() < 2 || indices.size() <= chosen.size()) continue;
        std::vector<const Candidate*> group;
        for (std::size_t i : indices) group.push_back(&candidates[i]);
        if (!disjoint(group)) continue;
        key = text;
        chosen = std::move(group);
    }
    if (chosen.empty()) return true;

    TagTable table;
    table.key_text = std::string(key);
    table.flags.assign(members.size(), 0);
    table.tag_entry.assign(members.size(), TagTable::kNone);
    std::uint64_t skip_levels = 0;
    for (const Candidate* c : chosen) {
        std::uint8_t& flags = table.flags[c->member];
        flags = TagTable::kTagged;
        table.tag_entry[c->member] = c->entry;
        const int levels = skipped_walk_levels(members[c->member], c->entry, pool, tables);
        if (levels >= 0) {
            flags |= TagTable::kSkippable;
            skip_levels = std::max<std::uint64_t>(skip_levels, static_cast<std::uint64_t>(levels));
        }
        for (std::int64_t v : c->ints) table.ints.emplace(v, c->member);
        for (const std::string& t : c->texts) table.strs.emplace(t, c->member);
#ifndef PYPY_VERSION
        for (PyObject* s : c->strs) table.str_objects.insert(s, c->member);
#endif
    }
    table.skip_levels = skip_levels;
    bool short_texts = table.strs.size() <= TagTable::kScannedTexts;
    for (const auto& [text, member] : table.strs) short_texts = short_texts && text.size() <= 16;
    if (short_texts) {
        for (const auto& [text, member] : table.strs) {
            TagTable::FewText few;
            TagTable::words(text, few.head, few.tail);
            few.size = static_cast<std::uint32_t>(text.size());
            few.member = member;
            table.few_strs.push_back(few);
        }
    }
    table.records.assign(members.size(), {nullptr, nullptr});
    for (std::uint32_t m = 0; m < members.size(); ++m) {
        if (members[m].kind != ir::NodeKind::Mapping) continue;
        const void* entries = Precompute::key_of(members[m].entries);
        auto it = entries ? tables.record_keys.find(entries) : tables.record_keys.end();
        if (it != tables.record_keys.end()) table.records[m] = {entries, &it->second};
    }
    for (std::uint32_t m = 0; m < members.size(); ++m) {
        if (!(table.flags[m] & TagTable::kSkippable)) table.kept.push_back(m);
        if (!(table.flags[m] & TagTable::kTagged)) table.untagged.push_back(m);
    }
    table.key = interned(key);
    if (!table.key) {
        if (PyErr_ExceptionMatches(PyExc_MemoryError)) return false;
        PyErr_Clear();
        return true;
    }
    out = std::move(table);
    return true;
}

}  // namespace tessaron::python::check
