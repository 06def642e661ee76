#pragma once
// JSON text made Python values in two steps: parsed into a flat list of
// values with the GIL released, then made objects in one pass with it held,
// so threads that scan many files wait on each other only for the objects.
// The objects are those json.loads gives for the same text.

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane::python {

class JsonValues {
public:
    // Parses `text`: false if it is not one JSON value (then nothing is made).
    bool parse(std::string_view text);

    // The parsed value as a new reference; null with a Python error set when
    // making an object failed. Needs the GIL.
    PyObject* make() const;

private:
    enum class Kind : std::uint8_t { Null, False, True, Int, BigInt, Number, String, Array, Object };
    // 16 bytes: a record of a million rows has millions of these.
    struct Value {
        Kind kind = Kind::Null;
        std::uint32_t count = 0;  // an array's elements, an object's members; a text's length
        std::uint64_t at = 0;     // a text's start in strings_; an Int's value (two's complement)
    };
    bool value(std::size_t& at, int depth);
    bool string(std::size_t& at, Value& out);
    // Each key made once a record, shared by every object that has it, as json.loads does.
    using Keys = std::unordered_map<std::string_view, PyObject*>;
    PyObject* make(std::size_t& index, Keys& keys) const;
    PyObject* key(const Value& v, Keys& keys) const;

    std::string_view text_;
    std::vector<Value> values_;
    std::string strings_;  // every string's UTF-8, lone surrogates encoded as themselves
};

}  // namespace korvane::python
