// The sink that builds Python objects from the parser's events, and the
// pause of the cyclic collector around a parse.
//
// What it computes: the Python object of a document.  The sink keeps a
// stack of owned references: scalars are pushed as they arrive; when a
// container closes, its items (or key/value pairs) are taken off the top of
// the stack into a new list (or dict) that takes their place.  Keys and
// short strings come from the string cache.  Integers within 64 bits are
// made directly, bigger ones from their decimal text; a text past the
// interpreter's digit limit refuses the document ("integer has too many
// digits").
//
// The stack is a plain array of its own (`ObjectStack`): a push is a store
// and a bump, its growth a reallocation that fails as a MemoryError, and the
// array of the last parse is kept for the next one (up to kKeptSlots
// entries), so a document of many values does not pay again for growing it
// and touching fresh memory.  A list is made with exactly its items' room
// and filled from the stack, without the zeroing `PyList_New` does first.
//
// Invariants: every reference on the stack is owned exactly once; a refused
// or failed parse releases them all (the sink's destructor), so no partly
// built object escapes.  No Python code of the user's runs (only builtin
// types are made) but the handlers of signals that arrive meanwhile (the
// parse polls for them); a handler that parses again has a sink and a stack
// of its own (the kept array goes to one sink at a time).
//
// Budget: one allocation per value plus one per container (two for a
// non-empty list); dict inserts reuse the cached keys' hashes.
#pragma once

#include "python/binding/capi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/failure.h"
#include "python/binding/ref.h"
#include "python/json/strings.h"

namespace tessaron::python {

// An int from a JSON integer text; nullptr with an exception set.  The
// interpreter reads a NUL-terminated text: a short one is copied on the
// stack, a longer one (past 63 digits, rare) into a string.
inline PyObject* int_from_text(std::string_view text) {
    char small[64];
    if (text.size() < sizeof small) {
        std::memcpy(small, text.data(), text.size());
        small[text.size()] = '\0';
        return PyLong_FromString(small, nullptr, 10);
    }
    const std::string nul_terminated(text);
    return PyLong_FromString(nul_terminated.c_str(), nullptr, 10);
}

// The dict of an object of `n` members.  Not sized up front: the
// interpreter's presized dicts (`_PyDict_NewPresized`) keep keys of every
// type, whose lookups compare keys by the general equality, so every later
// read of such a dict (by the check of a record, by the caller) costs a
// third more than in a dict of str keys, which a dict filled with strs
// from empty is.  Its few resizes while filling cost less than that.
inline PyObject* new_dict(std::size_t) { return PyDict_New(); }

// A list of `n` items taken from `items` (owned references, handed over
// to the list); nullptr with an exception set, the items then released.
inline PyObject* list_of_items(PyObject* const* items, std::size_t n) {
#if defined(PYPY_VERSION) || defined(Py_GIL_DISABLED)
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    if (!list) {
        for (std::size_t i = 0; i < n; ++i) Py_DECREF(items[i]);
        return nullptr;
    }
    for (std::size_t i = 0; i < n; ++i) PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), items[i]);
    return list;
#else
    // An empty list, then its item array: PyList_New(n) would zero the
    // array only for the items to overwrite it.
    PyObject* list = PyList_New(0);
    PyObject** array = nullptr;
    if (list && n > 0) {
        array = n <= static_cast<std::size_t>(PY_SSIZE_T_MAX) / sizeof(PyObject*)
                    ? static_cast<PyObject**>(PyMem_Malloc(n * sizeof(PyObject*)))
                    : nullptr;
        if (!array) {
            Py_CLEAR(list);
            PyErr_NoMemory();
        }
    }
    if (!list) {
        for (std::size_t i = 0; i < n; ++i) Py_DECREF(items[i]);
        return nullptr;
    }
    if (n > 0) {
        std::memcpy(array, items, n * sizeof(PyObject*));
        auto* l = reinterpret_cast<PyListObject*>(list);
        l->ob_item = array;
        l->allocated = static_cast<Py_ssize_t>(n);
        Py_SET_SIZE(l, static_cast<Py_ssize_t>(n));
    }
    return list;
#endif
}

// The sink's stack of owned references.
class ObjectStack {
public:
    // Entries of the array kept from one parse for the next (8 bytes each);
    // none where threads parse at the same time (a free-threaded
    // interpreter), since the interpreter lock guards the kept array.
#ifdef Py_GIL_DISABLED
    static constexpr std::size_t kKeptSlots = 0;
#else
    static constexpr std::size_t kKeptSlots = std::size_t{1} << 17;
#endif

    ObjectStack() {
        Kept& kept = kept_array();
        if (kKeptSlots > 0 && kept.base) {
            base_ = std::exchange(kept.base, nullptr);
            end_ = base_ + std::exchange(kept.capacity, 0);
        }
        top_ = base_;
    }
    ObjectStack(const ObjectStack&) = delete;
    ObjectStack& operator=(const ObjectStack&) = delete;
    ~ObjectStack() {
        clear();
        Kept& kept = kept_array();
        const std::size_t capacity = static_cast<std::size_t>(end_ - base_);
        if (kKeptSlots > 0 && !kept.base && capacity <= kKeptSlots) {
            kept.base = base_;
            kept.capacity = capacity;
        } else {
            std::free(base_);
        }
    }

    // Takes over `obj` (nullptr: the failure of the call that made it).
    // False with an exception set when `obj` is nullptr or no room is left.
    bool push(PyObject* obj) {
        if (!obj) return false;
        if (top_ == end_) [[unlikely]]
            return grow_and_push(obj);
        *top_++ = obj;
        return true;
    }

    std::size_t size() const { return static_cast<std::size_t>(top_ - base_); }
    // The top `n` entries, which the caller takes over.
    PyObject** take(std::size_t n) {
        top_ -= n;
        return top_;
    }
    void clear() {
        while (top_ != base_) Py_DECREF(*--top_);
    }

private:
    struct Kept {
        PyObject** base = nullptr;
        std::size_t capacity = 0;
    };
    // The interpreter lock guards it.
    static Kept& kept_array() {
        static Kept kept;
        return kept;
    }

    [[gnu::noinline]] bool grow_and_push(PyObject* obj) {
        const std::size_t size = this->size();
        const std::size_t capacity = size < 64 ? 64 : 2 * size;
        auto* grown = capacity <= SIZE_MAX / sizeof(PyObject*)
                          ? static_cast<PyObject**>(std::realloc(base_, capacity * sizeof(PyObject*)))
                          : nullptr;
        if (!grown) {
            Py_DECREF(obj);
            PyErr_NoMemory();
            return false;
        }
        base_ = grown;
        top_ = grown + size;
        end_ = grown + capacity;
        *top_++ = obj;
        return true;
    }

    PyObject** base_ = nullptr;
    PyObject** top_ = nullptr;
    PyObject** end_ = nullptr;
};

class PythonSink {
public:
    static constexpr std::size_t kMaxCount = static_cast<std::size_t>(PY_SSIZE_T_MAX);

    explicit PythonSink(json::ParseFailure& failure) : failure_(failure) {}
    PythonSink(const PythonSink&) = delete;
    PythonSink& operator=(const PythonSink&) = delete;

    bool null() { return stack_.push(Py_NewRef(Py_None)); }
    bool boolean(bool b) { return stack_.push(Py_NewRef(b ? Py_True : Py_False)); }
    bool integer(std::int64_t i) { return stack_.push(PyLong_FromLongLong(i)); }
    bool floating(double d) { return stack_.push(PyFloat_FromDouble(d)); }
    bool big_integer(std::string_view text, std::size_t at) {
        PyObject* value = int_from_text(text);
        if (!value && PyErr_ExceptionMatches(PyExc_ValueError)) {
            // The interpreter's limit on integer string conversion.
            PyErr_Clear();
            failure_.malformed("integer has too many digits (see sys.set_int_max_str_digits)", at);
            return false;
        }
        return stack_.push(value);
    }
    bool string(std::string_view text) { return stack_.push(json_string_to_str(text)); }
    bool key(std::string_view text) { return stack_.push(json_key_to_str(text)); }
    bool begin_array() { return true; }
    bool begin_object() { return true; }

    std::string_view restart(std::string text) {
        stack_.clear();
        rewritten_ = std::move(text);
        return rewritten_;
    }

    bool end_array(std::size_t n) { return stack_.push(list_of_items(stack_.take(n), n)); }

    bool end_object(std::size_t n) {
        PyObject* dict = new_dict(n);
        PyObject** items = stack_.take(2 * n);
        bool ok = dict != nullptr;
        for (std::size_t i = 0; ok && i < 2 * n; i += 2)
            ok = PyDict_SetItem(dict, items[i], items[i + 1]) == 0;
        for (std::size_t i = 0; i < 2 * n; ++i) Py_DECREF(items[i]);
        if (!ok) {
            Py_XDECREF(dict);
            return false;
        }
        return stack_.push(dict);
    }

    // The finished document (new reference); the sink is empty afterwards.
    PyObject* take_root() {
        if (stack_.size() != 1) return nullptr;
        return *stack_.take(1);
    }

private:
    json::ParseFailure& failure_;
    ObjectStack stack_;
    std::string rewritten_;  // see restart
};

// Pauses the cyclic garbage collector for the life of the object.  A parse
// makes a list or dict for every container of the document and runs no
// Python code of its own (a signal handler may run; it makes no garbage of
// the parse's), so nothing it makes can be garbage before it returns; left
// running, the collector would scan the growing document again and again
// (a large share of the parse time).  The collector runs as usual on the
// next allocation after it is resumed.
class CollectorPause {
public:
    CollectorPause() : was_enabled_(PyGC_Disable() == 1) {}
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;
    ~CollectorPause() {
        if (was_enabled_) PyGC_Enable();
    }

private:
    bool was_enabled_;
};


}  // namespace tessaron::python
