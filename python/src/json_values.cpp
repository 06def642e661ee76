#include "json_values.h"

#include "model/utf16.h"

#include <charconv>
#include <climits>
#include <cstdint>

namespace korvane::python {

namespace {

// Deeper than any record the dump writes; deeper text is left to json.loads.
constexpr int kMaxDepth = 512;

void SkipSpace(std::string_view text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
}

bool Hex4(std::string_view text, std::size_t at, std::uint32_t& out) {
    if (text.size() - at < 4) return false;
    out = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return false;
        out = out * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool JsonValues::parse(std::string_view text) {
    text_ = text;
    values_.clear();
    strings_.clear();
    std::size_t at = 0;
    if (!value(at, 0)) return false;
    SkipSpace(text_, at);
    return at == text_.size();
}

bool JsonValues::string(std::size_t& at, Value& out) {
    // at is past the opening quote.
    out.kind = Kind::String;
    const std::size_t start = strings_.size();
    out.at = start;
    for (;;) {
        std::size_t run = at;
        while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' &&
               static_cast<unsigned char>(text_[run]) >= 0x20)
            ++run;
        strings_.append(text_.data() + at, run - at);
        at = run;
        if (at >= text_.size() || static_cast<unsigned char>(text_[at]) < 0x20) return false;
        if (text_[at] == '"') {
            ++at;
            if (strings_.size() - start > UINT32_MAX) return false;
            out.count = static_cast<std::uint32_t>(strings_.size() - start);
            return true;
        }
        if (++at >= text_.size()) return false;
        const char escape = text_[at++];
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            strings_ += escape;
            break;
        case 'b':
            strings_ += '\b';
            break;
        case 'f':
            strings_ += '\f';
            break;
        case 'n':
            strings_ += '\n';
            break;
        case 'r':
            strings_ += '\r';
            break;
        case 't':
            strings_ += '\t';
            break;
        case 'u': {
            std::uint32_t c = 0, low = 0;
            if (!Hex4(text_, at, c)) return false;
            at += 4;
            // A high surrogate escaped with its low one after it is one character, as json.loads reads it.
            if (c >= 0xD800 && c <= 0xDBFF && text_.size() - at >= 6 && text_[at] == '\\' && text_[at + 1] == 'u' &&
                Hex4(text_, at + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                at += 6;
            }
            model::AppendUtf8(strings_, c);
            break;
        }
        default:
            return false;
        }
    }
}

bool JsonValues::value(std::size_t& at, int depth) {
    if (depth > kMaxDepth) return false;
    SkipSpace(text_, at);
    if (at >= text_.size()) return false;
    const char c = text_[at];
    Value v;
    if (c == '{' || c == '[') {
        const bool object = c == '{';
        const char close = object ? '}' : ']';
        const std::size_t index = values_.size();
        values_.push_back({object ? Kind::Object : Kind::Array, 0, 0});
        ++at;
        SkipSpace(text_, at);
        std::uint32_t count = 0;
        if (at < text_.size() && text_[at] == close) {
            ++at;
        } else {
            for (;;) {
                if (object) {
                    SkipSpace(text_, at);
                    if (at >= text_.size() || text_[at] != '"') return false;
                    ++at;
                    Value key;
                    if (!string(at, key)) return false;
                    values_.push_back(key);
                    SkipSpace(text_, at);
                    if (at >= text_.size() || text_[at] != ':') return false;
                    ++at;
                }
                if (!value(at, depth + 1) || count == UINT32_MAX) return false;
                ++count;
                SkipSpace(text_, at);
                if (at >= text_.size()) return false;
                if (text_[at] == ',') {
                    ++at;
                    continue;
                }
                if (text_[at] != close) return false;
                ++at;
                break;
            }
        }
        values_[index].count = count;
        return true;
    }
    if (c == '"') {
        ++at;
        if (!string(at, v)) return false;
    } else if (text_.substr(at, 4) == "null") {
        at += 4;
    } else if (text_.substr(at, 4) == "true") {
        v.kind = Kind::True;
        at += 4;
    } else if (text_.substr(at, 5) == "false") {
        v.kind = Kind::False;
        at += 5;
    } else if (c == '-' || IsDigit(c)) {
        const std::size_t start = at;
        if (text_[at] == '-') ++at;
        if (at >= text_.size() || !IsDigit(text_[at])) return false;
        if (text_[at] == '0') ++at;
        else
            while (at < text_.size() && IsDigit(text_[at])) ++at;
        bool integer = true;
        if (at < text_.size() && text_[at] == '.') {
            integer = false;
            if (++at >= text_.size() || !IsDigit(text_[at])) return false;
            while (at < text_.size() && IsDigit(text_[at])) ++at;
        }
        if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
            integer = false;
            ++at;
            if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) ++at;
            if (at >= text_.size() || !IsDigit(text_[at])) return false;
            while (at < text_.size() && IsDigit(text_[at])) ++at;
        }
        if (at - start > UINT32_MAX) return false;
        std::int64_t small = 0;
        const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at, small);
        if (integer && error == std::errc() && end == text_.data() + at) {
            v.kind = Kind::Int;
            v.at = static_cast<std::uint64_t>(small);
        } else {
            v.kind = integer ? Kind::BigInt : Kind::Number;
            v.at = strings_.size();
            v.count = static_cast<std::uint32_t>(at - start);
            strings_.append(text_.data() + start, at - start);
        }
    } else {
        return false;
    }
    values_.push_back(v);
    return true;
}

PyObject* JsonValues::make() const {
    if (values_.empty()) return nullptr;
    std::size_t index = 0;
    Keys keys;
    PyObject* made = make(index, keys);
    for (const auto& [text, key] : keys) Py_DECREF(key);
    return made;
}

PyObject* JsonValues::key(const Value& v, Keys& keys) const {
    const std::string_view text(strings_.data() + v.at, v.count);
    if (const auto known = keys.find(text); known != keys.end()) {
        Py_INCREF(known->second);
        return known->second;
    }
    PyObject* made = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass");
    if (!made) return nullptr;
    keys.emplace(text, made);
    Py_INCREF(made);
    return made;
}

PyObject* JsonValues::make(std::size_t& index, Keys& keys) const {
    const Value& v = values_[index++];
    switch (v.kind) {
    case Kind::Null:
        Py_RETURN_NONE;
    case Kind::False:
        Py_RETURN_FALSE;
    case Kind::True:
        Py_RETURN_TRUE;
    case Kind::Int:
        return PyLong_FromLongLong(static_cast<std::int64_t>(v.at));
    case Kind::BigInt: {
        const std::string digits = strings_.substr(v.at, v.count);
        return PyLong_FromString(digits.c_str(), nullptr, 10);
    }
    case Kind::Number: {
        PyObject* text = PyUnicode_FromStringAndSize(strings_.data() + v.at, static_cast<Py_ssize_t>(v.count));
        if (!text) return nullptr;
        PyObject* number = PyFloat_FromString(text);
        Py_DECREF(text);
        return number;
    }
    case Kind::String:
        return PyUnicode_DecodeUTF8(strings_.data() + v.at, static_cast<Py_ssize_t>(v.count), "surrogatepass");
    case Kind::Array: {
        PyObject* list = PyList_New(v.count);
        if (!list) return nullptr;
        for (std::uint32_t i = 0; i < v.count; ++i) {
            PyObject* item = make(index, keys);
            if (!item) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(list, i, item);
        }
        return list;
    }
    case Kind::Object: {
        PyObject* dict = PyDict_New();
        if (!dict) return nullptr;
        for (std::uint32_t i = 0; i < v.count; ++i) {
            PyObject* key = this->key(values_[index++], keys);
            PyObject* item = key ? make(index, keys) : nullptr;
            const int failed = item ? PyDict_SetItem(dict, key, item) : -1;
            Py_XDECREF(key);
            Py_XDECREF(item);
            if (failed) {
                Py_DECREF(dict);
                return nullptr;
            }
        }
        return dict;
    }
    }
    return nullptr;
}

}  // namespace korvane::python
