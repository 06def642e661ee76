#include "diff/report.h"

#include <algorithm>
#include <vector>

#include "diff/texts.h"
#include "pe/number_text.h"

namespace korvane::diff {

namespace {

// Output is made in a buffer and handed on in large pieces: a diff of two
// unrelated images of a million rows has millions of lines.
class Sink {
public:
    explicit Sink(std::ostream& out) : out_(out) { text_.reserve(kFlushAt + 4096); }
    ~Sink() { flush(); }
    std::string& text() { return text_; }
    void line() {
        if (text_.size() >= kFlushAt) flush();
    }
    void flush() {
        out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }

private:
    static constexpr std::size_t kFlushAt = std::size_t{1} << 16;
    std::ostream& out_;
    std::string text_;
};

std::string OffsetText(std::uint64_t offset) {
    return offset > 0xFFFFFFFFu ? Hex16(offset) : Hex8(static_cast<std::uint32_t>(offset));
}

std::string Plural(std::uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string CountsText(const ByteCounts& c) {
    return Plural(c.bytes, "byte", "bytes") + (c.bytes == 1 ? " differs" : " differ") + " in " +
           Plural(c.ranges, "range", "ranges");
}

// A value as the text shows it: a number's text as it is, other text quoted.
std::string Shown1(const Value& v) { return v.number ? v.text : "\"" + v.text + "\""; }

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

void JsonString(std::string& out, std::string_view s) {
    out += '"';
    // Runs of characters that need no escape go in whole.
    std::size_t from = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c != '"' && c != '\\' && c >= 0x20) continue;
        out.append(s.data() + from, i - from);
        from = i + 1;
        if (c < 0x20) {
            out += "\\u00";
            out.append(kHexPairs.digits + 2 * c, 2);
        } else {
            out += '\\';
            out += static_cast<char>(c);
        }
    }
    out.append(s.data() + from, s.size() - from);
    out += '"';
}

// A path as given, as JSON must hold it: as it is where it is UTF-8, else each byte as its Latin-1 character.
std::string Utf8Path(std::string_view path) {
    bool valid = true;
    for (std::size_t i = 0; i < path.size() && valid;) {
        const std::size_t n = Utf8SequenceAt(path, i);
        valid = n != 0;
        i += n;
    }
    if (valid) return std::string(path);
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) out += ch;
        else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void JsonNumberOrNull(std::string& out, const std::optional<std::uint64_t>& n) {
    out += n ? std::to_string(*n) : "null";
}

void JsonValue(std::string& out, const std::optional<Value>& v) {
    if (!v) {
        out += "null";
        return;
    }
    out += "{\"text\":";
    JsonString(out, v->text);
    out += ",\"value\":";
    JsonNumberOrNull(out, v->number);
    out += ",\"offset\":";
    JsonNumberOrNull(out, v->offset);
    out += ",\"size\":" + std::to_string(v->size) + "}";
}

void JsonNames(std::string& out, const std::vector<std::string>& names) {
    out += '[';
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ',';
        JsonString(out, names[i]);
    }
    out += ']';
}

// The members of a difference's object, without its braces.
void JsonDifference(std::string& out, const Difference& d, const std::vector<Group>& groups) {
    out += "\"group\":";
    JsonString(out, groups[d.group].key);
    out += ",\"kind\":";
    JsonString(out, KindWord(d.kind));
    out += ",\"path\":";
    JsonString(out, d.path);
    out += ",\"a\":";
    JsonValue(out, d.a);
    out += ",\"b\":";
    JsonValue(out, d.b);
    if (d.flags) {
        out += ",\"flagsSet\":";
        JsonNames(out, d.flagsSet);
        out += ",\"flagsCleared\":";
        JsonNames(out, d.flagsCleared);
    }
    if (d.data)
        out += ",\"differingBytes\":" + std::to_string(d.data->bytes) + ",\"ranges\":" + std::to_string(d.data->ranges);
}

void JsonClaim(std::string& out, const Claim& c, const Options& options) {
    out += "\"claim\":";
    JsonString(out, c.name);
    out += ",\"kind\":";
    JsonString(out, ClaimKindWord(c.kind));
    if (c.kind == ClaimKind::SectionData) {
        out += ",\"section\":";
        JsonString(out, c.section);
    }
    out += ",\"bytes\":" + std::to_string(c.counts.bytes) + ",\"ranges\":" + std::to_string(c.counts.ranges) +
           ",\"hiddenBy\":";
    if (!options.hides(c.noise)) out += "null";
    else JsonString(out, NoiseOption(c.noise));
}

constexpr std::string_view kHiddenKeys[kNoiseKinds] = {"",         "timestamps", "checkSum", "overlay", "followMoves",
                                                       "debugIds", "signature"};

void JsonHidden(std::string& out, const Result& r) {
    out += '{';
    for (std::size_t n = 1; n < kNoiseKinds; ++n) {
        if (n > 1) out += ',';
        JsonString(out, kHiddenKeys[n]);
        out += ':' + std::to_string(r.hidden[n]);
    }
    out += '}';
}

void JsonFiles(std::string& out, const Files& f, const Options& o) {
    out += "\"schemaVersion\":1,\"a\":{\"fileName\":";
    JsonString(out, Utf8Path(f.nameA));
    out += ",\"fileSize\":" + std::to_string(f.sizeA) + "},\"b\":{\"fileName\":";
    JsonString(out, Utf8Path(f.nameB));
    out += ",\"fileSize\":" + std::to_string(f.sizeB) + "},\"options\":{\"ignoreTimestamps\":";
    out += o.ignoreTimestamps ? "true" : "false";
    out += ",\"ignoreCheckSum\":";
    out += o.ignoreCheckSum ? "true" : "false";
    out += ",\"ignoreOverlay\":";
    out += o.ignoreOverlay ? "true" : "false";
    out += ",\"followMoves\":";
    out += o.followMoves ? "true" : "false";
    out += ",\"ignoreDebugIds\":";
    out += o.ignoreDebugIds ? "true" : "false";
    out += ",\"ignoreSignature\":";
    out += o.ignoreSignature ? "true" : "false";
    out += '}';
}

}  // namespace

std::string ValuesText(const Difference& d) {
    if (d.data) {
        std::string text = CountsText(*d.data);
        if (d.a && d.b) text += " (sizes " + d.a->text + " -> " + d.b->text + ")";
        return text;
    }
    if (d.flags && d.a && d.b) {
        std::vector<std::string> parts;
        if (!d.flagsSet.empty()) parts.push_back("+ " + Joined(d.flagsSet));
        if (!d.flagsCleared.empty()) parts.push_back("\u2212 " + Joined(d.flagsCleared));
        return Joined(parts) + " (" + d.a->text + " -> " + d.b->text + ")";
    }
    if (d.a && d.b) return Shown1(*d.a) + " -> " + Shown1(*d.b);
    if (d.a) return Shown1(*d.a);
    if (d.b) return Shown1(*d.b);
    return {};
}

std::string PlacesText(const Difference& d) {
    const auto at = [](const std::optional<Value>& v) {
        return v && v->offset ? OffsetText(*v->offset) : std::string("-");
    };
    if (!(d.a && d.a->offset) && !(d.b && d.b->offset)) return {};
    return "at " + at(d.a) + " | " + at(d.b);
}

std::string DifferenceLine(const Difference& d) {
    std::string word(KindWord(d.kind));
    word.resize(std::max<std::size_t>(word.size(), 9), ' ');
    std::string line = word + d.path;
    const std::string values = ValuesText(d);
    if (!values.empty()) line += ": " + values;
    const std::string places = PlacesText(d);
    if (!places.empty()) line += "  (" + places + ")";
    return line;
}

void WriteText(std::ostream& out, const Result& r, const Files& f, const Options& options) {
    Sink sink(out);
    std::string& t = sink.text();
    t += "--- " + ShownPath(f.nameA) + "\n+++ " + ShownPath(f.nameB) + "\n";
    const std::vector<Group> groups = Groups();
    std::size_t group = groups.size();
    for (const Difference& d : r.differences) {
        if (d.group != group) {
            group = d.group;
            t += "\n" + std::string(groups[group].title) + "\n";
        }
        t += "  " + DifferenceLine(d) + "\n";
        sink.line();
    }
    if (r.differences.empty()) t += "\nNo differences.\n";
    if (!r.claims.empty()) {
        t += "\nByte claims (" + Plural(r.differingBytes, "differing byte", "differing bytes") +
             ", each claimed once)\n";
        for (const Claim& c : r.claims) {
            std::string bytes = std::to_string(c.counts.bytes);
            bytes.insert(0, bytes.size() < 10 ? 10 - bytes.size() : 0, ' ');
            t += bytes + "  " + c.name;
            if (c.kind != ClaimKind::Field && c.kind != ClaimKind::Unclaimed) {
                t += " (" + std::string(ClaimKindWord(c.kind));
                if (c.kind != ClaimKind::Entry) t += ", " + Plural(c.counts.ranges, "range", "ranges");
                t += ")";
            }
            if (options.hides(c.noise)) t += "  [hidden by " + std::string(NoiseOption(c.noise)) + "]";
            t += "\n";
            sink.line();
        }
    }
    for (std::size_t n = 1; n < kNoiseKinds; ++n)
        if (r.hidden[n] != 0)
            t += "\nHidden by " + std::string(NoiseOption(static_cast<Noise>(n))) + ": " +
                 Plural(r.hidden[n], "difference", "differences") + "\n";
}

void WriteJson(std::ostream& out, const Result& r, const Files& f, const Options& o) {
    Sink sink(out);
    std::string& t = sink.text();
    const std::vector<Group> groups = Groups();
    t += '{';
    JsonFiles(t, f, o);
    t += ",\"same\":";
    t += r.same() ? "true" : "false";
    t += ",\"differences\":[";
    for (std::size_t i = 0; i < r.differences.size(); ++i) {
        t += i ? ",{" : "{";
        JsonDifference(t, r.differences[i], groups);
        t += '}';
        sink.line();
    }
    t += "],\"hidden\":";
    JsonHidden(t, r);
    t += ",\"differingBytes\":" + std::to_string(r.differingBytes) + ",\"claims\":[";
    for (std::size_t i = 0; i < r.claims.size(); ++i) {
        t += i ? ",{" : "{";
        JsonClaim(t, r.claims[i], o);
        t += '}';
        sink.line();
    }
    t += "]}\n";
}

void WriteNdjson(std::ostream& out, const Result& r, const Files& f, const Options& o) {
    Sink sink(out);
    std::string& t = sink.text();
    const std::vector<Group> groups = Groups();
    t += "{\"type\":\"files\",";
    JsonFiles(t, f, o);
    t += "}\n";
    for (const Difference& d : r.differences) {
        t += "{\"type\":\"difference\",";
        JsonDifference(t, d, groups);
        t += "}\n";
        sink.line();
    }
    for (const Claim& c : r.claims) {
        t += "{\"type\":\"claim\",";
        JsonClaim(t, c, o);
        t += "}\n";
        sink.line();
    }
    t += "{\"type\":\"summary\",\"same\":";
    t += r.same() ? "true" : "false";
    t += ",\"differences\":" + std::to_string(r.differences.size()) + ",\"hidden\":";
    JsonHidden(t, r);
    t += ",\"differingBytes\":" + std::to_string(r.differingBytes) + ",\"claims\":" + std::to_string(r.claims.size()) +
         "}\n";
}

}  // namespace korvane::diff
