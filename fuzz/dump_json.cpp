#include "dump_json.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace korvane::fuzz {

namespace {

// A strict JSON reader (RFC 8259: UTF-8 text, escapes and surrogate pairs
// checked, one value and nothing after it) that follows where each value
// stands, from the top-level array down to the descriptor fields, and takes
// what DumpJson holds on the way. Written for the harness: a general parser
// spends most of its time on what no check here looks at.
class Reader {
public:
    Reader(std::string_view json, DumpJson& out, std::size_t dllsWanted)
        : p_(json.data()), end_(json.data() + json.size()), out_(out), dllsWanted_(dllsWanted) {}

    bool document() {
        space();
        if (!value(Frame{Role::Root, 0}, 0, Frame{Role::Other, 0})) return false;
        space();
        return p_ == end_;
    }

private:
    enum class Role { Other, Root, File, Imports, Dlls, Dll, Descriptor, Field, Thunks };
    struct Frame {
        Role role;
        std::size_t field;
    };
    // The format nests a handful of levels; deeper is not its document.
    static constexpr std::size_t kDeepest = 17;

    // What a value inside `parent` is, from where it stands: the last key
    // read, for a member; an element of an array keeps the key before it.
    Role roleIn(Role parent, std::size_t& field) {
        switch (parent) {
        case Role::Root:
            return ++out_.files == 1 ? Role::File : Role::Other;
        case Role::File:
            return key_ == "imports" ? Role::Imports : Role::Other;
        case Role::Imports:
            return key_ == "dlls" ? Role::Dlls : Role::Other;
        case Role::Dlls:
            return out_.dlls++ < dllsWanted_ ? Role::Dll : Role::Other;
        case Role::Dll:
            return key_ == "descriptor" ? Role::Descriptor : Role::Other;
        case Role::Descriptor:
            if (key_ == "thunks") return Role::Thunks;
            for (field = 0; field < kDescriptorKeys.size(); ++field)
                if (key_ == kDescriptorKeys[field]) return Role::Field;
            return Role::Other;
        case Role::Thunks:
            ++out_.descriptors.back()->rows;
            return Role::Other;
        default:
            return Role::Other;
        }
    }

    // One value standing as `self`, inside `depth` containers, the innermost
    // of them `parent`.
    bool value(Frame self, std::size_t depth, Frame parent) {
        if (p_ == end_) return false;
        const char c = *p_;
        if (c == '{' || c == '[') {
            if (self.role == Role::Descriptor) out_.descriptors.emplace_back(Selected{});
            if (depth >= kDeepest) return false;
            return c == '{' ? object(self, depth + 1) : array(self, depth + 1);
        }
        if (self.role == Role::Descriptor) out_.descriptors.emplace_back();  // null, or any other scalar
        if (c == '"') {
            const bool fieldText = parent.role == Role::Field && key_ == "text";
            std::string_view text;
            if (!string(valueBuffer_, text)) return false;
            if (fieldText) out_.descriptors.back()->fields[parent.field] = text;
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        return literal("true") || literal("false") || literal("null");
    }

    // The container `here`, which stands `depth` deep, from its opening bracket.
    bool object(Frame here, std::size_t depth) {
        ++p_;
        space();
        if (take('}')) return true;
        for (;;) {
            if (p_ == end_ || *p_ != '"' || !string(keyBuffer_, key_)) return false;
            space();
            if (!take(':')) return false;
            space();
            if (!member(here, depth)) return false;
            space();
            if (take('}')) return true;
            if (!take(',')) return false;
            space();
        }
    }
    bool array(Frame here, std::size_t depth) {
        ++p_;
        space();
        if (take(']')) return true;
        for (;;) {
            if (!member(here, depth)) return false;
            space();
            if (take(']')) return true;
            if (!take(',')) return false;
            space();
        }
    }
    bool member(Frame here, std::size_t depth) {
        Frame self{Role::Other, 0};
        self.role = roleIn(here.role, self.field);
        return value(self, depth, here);
    }

    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    bool number() {
        const char* start = p_;
        take('-');
        if (take('0')) {
        } else if (!digits()) {
            return false;
        }
        bool whole = true;
        if (take('.')) {
            whole = false;
            if (!digits()) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        // A number too large for any type a reader keeps it in is refused,
        // as general parsers refuse it.
        if (whole && p_ - start <= 19) return true;
        const std::string copy(start, p_);
        return std::isfinite(std::strtod(copy.c_str(), nullptr));
    }
    bool digits() {
        const char* start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ != start;
    }

    // A string. Its text is a view of the input, or, when it holds an
    // escape, decoded into `buffer`.
    bool string(std::string& buffer, std::string_view& text) {
        const char* run = ++p_;  // the bytes not yet copied, when decoding
        bool decoded = false;
        for (;;) {
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                if (decoded) buffer.append(run, p_);
                text = decoded ? std::string_view(buffer) : std::string_view(run, static_cast<std::size_t>(p_ - run));
                ++p_;
                return true;
            }
            if (c == '\\') {
                if (!decoded) buffer.clear();
                decoded = true;
                buffer.append(run, p_);
                if (!escape(buffer)) return false;
                run = p_;
            } else if (c < 0x20) {
                return false;
            } else if (c < 0x80) {
                ++p_;
            } else if (!utf8()) {
                return false;
            }
        }
    }

    // One multi-byte UTF-8 sequence, the shortest form of a scalar value.
    bool utf8() {
        const auto at = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const unsigned char c = at(0);
        std::ptrdiff_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) n = 2;
        else if (c == 0xE0) n = 3, lo = 0xA0;
        else if (c == 0xED) n = 3, hi = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) n = 3;
        else if (c == 0xF0) n = 4, lo = 0x90;
        else if (c == 0xF4) n = 4, hi = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3) n = 4;
        else return false;
        if (end_ - p_ < n || at(1) < lo || at(1) > hi) return false;
        for (std::ptrdiff_t i = 2; i < n; ++i)
            if (at(i) < 0x80 || at(i) > 0xBF) return false;
        p_ += n;
        return true;
    }

    // The escape at p_, its text appended to `out`.
    bool escape(std::string& out) {
        ++p_;
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
        case '"':
            out += '"';
            return true;
        case '\\':
            out += '\\';
            return true;
        case '/':
            out += '/';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        std::uint32_t code = 0;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        Put(code, out);
        return true;
    }
    bool hex4(std::uint32_t& code) {
        if (end_ - p_ < 4) return false;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            std::uint32_t d = 0;
            if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
            code = code << 4 | d;
        }
        return true;
    }
    static void Put(std::uint32_t code, std::string& out) {
        const auto byte = [&](std::uint32_t b) { out += static_cast<char>(b); };
        if (code < 0x80) {
            byte(code);
        } else if (code < 0x800) {
            byte(0xC0 | code >> 6);
            byte(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            byte(0xE0 | code >> 12);
            byte(0x80 | (code >> 6 & 0x3F));
            byte(0x80 | (code & 0x3F));
        } else {
            byte(0xF0 | code >> 18);
            byte(0x80 | (code >> 12 & 0x3F));
            byte(0x80 | (code >> 6 & 0x3F));
            byte(0x80 | (code & 0x3F));
        }
    }

    const char* p_;
    const char* end_;
    DumpJson& out_;
    std::size_t dllsWanted_;
    std::string_view key_;  // the last key read, in the input or in keyBuffer_
    std::string keyBuffer_, valueBuffer_;
};

}  // namespace

DumpJson ReadDumpJson(std::string_view json, std::size_t dllsWanted) {
    DumpJson out;
    Reader reader(json, out, dllsWanted);
    out.parsed = reader.document();
    return out;
}

}  // namespace korvane::fuzz
