// Python strs for JSON texts: the string cache, and the decoding of UTF-8.
//
// What it computes: a str equal to a valid UTF-8 text (the parser validated
// it, or it is the UTF-8 form the interpreter keeps with a str).
//
// ASCII texts are copied straight into a new compact str (no decoding).
// Short ASCII texts go through a direct-mapped table of 4096 slots indexed
// by the FxHash of the bytes, computed in the same pass over the text's
// words as the ASCII test: a slot holds the hash and a strong reference to
// a str; a hit (same hash, same length, same bytes) answers that str, a miss
// makes a new one and replaces the slot's previous occupant.
//
// Other texts are decoded here, not by the interpreter's UTF-8 decoder,
// which grows a buffer for input it must also validate and report on (most
// of a short string's cost).  Since the text is valid, one pass counts its
// code points (the bytes that are not continuation bytes) and finds its
// largest lead byte, which names the str's kind: below 0xC4 every code
// point fits a byte, below 0xF0 two bytes, else four; a str is always made
// in the narrowest kind that holds its largest code point, as the
// interpreter requires.  A second pass writes the code points.  Should the
// text not be valid after all, the passes disagree and the interpreter's
// decoder answers (and raises).
//
// Invariants: a slot's str is immutable and equal to the text it was made
// for, so handing it out again is indistinguishable from a fresh str.  The
// table is shared by every thread and only touched with the interpreter
// lock held (the module declares that it uses the lock and does not
// support subinterpreters).  Its strs live until they are replaced, at most
// 4096 of them of at most 64 bytes.
//
// Budget: one pass over a cached text (its hash and ASCII test) and one
// comparison; one pass and a copy for another ASCII text; two passes for a
// text that is not ASCII.
#include "python/json/strings.h"

#include <cstdint>
#include <cstring>

#include "core/util/fxhash.h"

namespace tessaron::python {

namespace {

constexpr std::size_t kSlots = 4096;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

struct Slot {
    std::uint64_t hash = 0;
    PyObject* str = nullptr;
};

Slot g_slots[kSlots];

std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
std::uint32_t load4(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Whether every byte is below 0x80: word loads, the tail read by a load
// that overlaps what was already read.
bool is_ascii(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n >= 8) {
        std::uint64_t bits = load8(p + n - 8);
        for (std::size_t i = 0; i + 8 <= n; i += 8) bits |= load8(p + i);
        return (bits & kHighBits) == 0;
    }
    if (n >= 4) return ((load4(p) | load4(p + n - 4)) & 0x80808080U) == 0;
    unsigned bits = 0;
    for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
    return (bits & 0x80U) == 0;
}

// The interpreters whose compact ASCII str layout the copied header below
// was checked against (3.11 to 3.13, release builds with the interpreter
// lock); others go through PyUnicode_New.
#if !defined(PYPY_VERSION) && !defined(Py_LIMITED_API) && !defined(Py_GIL_DISABLED) && !defined(Py_DEBUG) && \
    PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030E0000
#define TS_COPIED_STR_HEADER 1
#endif

#ifdef TS_COPIED_STR_HEADER
// A compact ASCII str is its header (`PyASCIIObject`) followed by the
// characters and a NUL.  `PyUnicode_New` fills the header's fields after the
// object head field by field, the same for every fresh ASCII str but the
// length: they are copied here from a str it made once (never handed out,
// so never hashed or interned), which is a few stores instead of a call
// that decides the kind, checks the size and writes bit-fields one by one.
// Null (and PyUnicode_New used instead) when that str could not be made.
const char* ascii_header_template() {
    static const char* const model = [] {
        PyObject* str = PyUnicode_New(1, 127);  // lives as long as the process
        if (!str) PyErr_Clear();
        return reinterpret_cast<const char*>(str);
    }();
    return model;
}
#endif

PyObject* new_ascii_str(std::string_view text) {
    const std::size_t n = text.size();
#ifdef TS_COPIED_STR_HEADER
    const char* model = ascii_header_template();
    if (model && n > 0 && n < static_cast<std::size_t>(PY_SSIZE_T_MAX) - sizeof(PyASCIIObject)) {
        auto* raw = static_cast<char*>(PyObject_Malloc(sizeof(PyASCIIObject) + n + 1));
        if (!raw) return PyErr_NoMemory();
        std::memcpy(raw + sizeof(PyObject), model + sizeof(PyObject), sizeof(PyASCIIObject) - sizeof(PyObject));
        auto* header = reinterpret_cast<PyASCIIObject*>(raw);
        header->length = static_cast<Py_ssize_t>(n);
        char* data = raw + sizeof(PyASCIIObject);
        std::memcpy(data, text.data(), n);
        data[n] = 0;
        return PyObject_Init(reinterpret_cast<PyObject*>(raw), &PyUnicode_Type);
    }
#endif
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
    if (!str) return nullptr;
    if (n > 0) std::memcpy(PyUnicode_DATA(str), text.data(), n);
    return str;
}

// The slot hash of a text (Fx-style over 8-byte words) and whether it is
// ASCII, from the same loads.  A tail shorter than a word is read with
// loads that overlap what was already read (two 4-byte loads, or three
// single bytes), never assembled byte by byte in a stack word that the next
// load would have to wait for.  The length is mixed in, so overlapping reads
// cannot make two texts of different lengths alike; texts of one length
// differ in some byte read.
struct HashedText {
    std::uint64_t hash;
    bool ascii;
};

HashedText hash_ascii(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    util::FxHasher h;
    std::uint64_t bits = 0;
    if (n >= 8) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t w = load8(p + i);
            bits |= w;
            h.write(w);
        }
        if (i < n) {
            const std::uint64_t w = load8(p + n - 8);
            bits |= w;
            h.write(w);
        }
    } else if (n >= 4) {
        const std::uint64_t w = load4(p) | (std::uint64_t{load4(p + n - 4)} << 32);
        bits = w;
        h.write(w);
    } else if (n > 0) {
        const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
        const std::uint64_t w = byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
        bits = w;
        h.write(w);
    }
    h.write(n);
    return {h.finish(), (bits & kHighBits) == 0};
}

// `text` through the cache when it is ASCII; nullptr without an exception
// when it is not.
PyObject* cached_ascii_str(std::string_view text, bool& ascii) {
    const HashedText hashed = hash_ascii(text);
    ascii = hashed.ascii;
    if (!ascii) return nullptr;
    Slot& slot = g_slots[hashed.hash & (kSlots - 1)];
    if (slot.str && slot.hash == hashed.hash &&
        static_cast<std::size_t>(PyUnicode_GET_LENGTH(slot.str)) == text.size() &&
        std::memcmp(PyUnicode_DATA(slot.str), text.data(), text.size()) == 0)
        return Py_NewRef(slot.str);
    PyObject* str = new_ascii_str(text);
    if (!str) return nullptr;
    PyObject* old = slot.str;
    slot.str = Py_NewRef(str);
    slot.hash = hashed.hash;
    Py_XDECREF(old);
    return str;
}

// The code points of valid UTF-8 written as `Unit`s (the str's kind);
// false when the text turns out not to hold `count` of them.
template <class Unit>
bool write_code_points(const unsigned char* p, std::size_t n, Unit* out, std::size_t count) {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n && o < count) {
        const unsigned b = p[i];
        if (b < 0x80) {
            out[o++] = static_cast<Unit>(b);
            i += 1;
        } else if (b < 0xE0) {
            if (i + 2 > n) return false;
            out[o++] = static_cast<Unit>(((b & 0x1FU) << 6) | (p[i + 1] & 0x3FU));
            i += 2;
        } else if (b < 0xF0) {
            if (i + 3 > n) return false;
            out[o++] = static_cast<Unit>(((b & 0x0FU) << 12) | ((p[i + 1] & 0x3FU) << 6) | (p[i + 2] & 0x3FU));
            i += 3;
        } else {
            if (i + 4 > n) return false;
            out[o++] = static_cast<Unit>(((b & 0x07U) << 18) | ((p[i + 1] & 0x3FU) << 12) |
                                         ((p[i + 2] & 0x3FU) << 6) | (p[i + 3] & 0x3FU));
            i += 4;
        }
    }
    return i == n && o == count;
}

// A str of valid UTF-8 that is not all ASCII.
PyObject* decode_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t continuation = 0;
    unsigned top = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t w = load8(text.data() + i);
        if ((w & kHighBits) == 0) continue;
        // A continuation byte has its top bit set and the next one clear.
        continuation += static_cast<std::size_t>(__builtin_popcountll(w & ~(w << 1) & kHighBits));
        for (std::size_t k = 0; k < 8; ++k)
            if (p[i + k] > top) top = p[i + k];
    }
    for (; i < n; ++i) {
        continuation += (p[i] & 0xC0U) == 0x80U;
        if (p[i] > top) top = p[i];
    }
    const std::size_t count = n - continuation;
    const Py_UCS4 maxchar = top < 0x80 ? 0x7F : top < 0xC4 ? 0xFF : top < 0xF0 ? 0xFFFF : 0x10FFFF;
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(count), maxchar);
    if (!str) return nullptr;
    bool ok;
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND:
            ok = write_code_points(p, n, PyUnicode_1BYTE_DATA(str), count);
            break;
        case PyUnicode_2BYTE_KIND:
            ok = write_code_points(p, n, PyUnicode_2BYTE_DATA(str), count);
            break;
        default:
            ok = write_code_points(p, n, PyUnicode_4BYTE_DATA(str), count);
            break;
    }
    if (ok) return str;
    Py_DECREF(str);
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

}  // namespace

PyObject* json_text_to_str(std::string_view text, bool cached) {
    if (cached) {
        bool ascii = false;
        PyObject* str = cached_ascii_str(text, ascii);
        return ascii ? str : decode_utf8(text);
    }
    return is_ascii(text) ? new_ascii_str(text) : decode_utf8(text);
}

}  // namespace tessaron::python
