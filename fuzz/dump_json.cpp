#include "dump_json.h"

#include <nlohmann/json.hpp>

namespace korvane::fuzz {

namespace {

// Follows where each value stands, from the top-level array down to the
// descriptor fields, and takes what DumpJson holds on the way.
class Reader : public nlohmann::json_sax<nlohmann::json> {
public:
    Reader(DumpJson& out, std::size_t dllsWanted) : out_(out), dllsWanted_(dllsWanted) {}

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& s) override {
        if (!stack_.empty() && stack_.back().role == Role::Field && key_ == "text")
            out_.descriptors.back()->fields[stack_.back().field] = s;
        return scalar();
    }
    bool key(string_t& k) override {
        key_ = k;
        return true;
    }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Role { Other, Root, File, Imports, Dlls, Dll, Descriptor, Field, Thunks };
    struct Frame {
        Role role;
        std::size_t field;
    };

    // What the value that starts now is, from where it stands.
    Role next(std::size_t& field) {
        if (stack_.empty()) return Role::Root;
        switch (stack_.back().role) {
        case Role::Root: return ++out_.files == 1 ? Role::File : Role::Other;
        case Role::File: return key_ == "imports" ? Role::Imports : Role::Other;
        case Role::Imports: return key_ == "dlls" ? Role::Dlls : Role::Other;
        case Role::Dlls: return out_.dlls++ < dllsWanted_ ? Role::Dll : Role::Other;
        case Role::Dll: return key_ == "descriptor" ? Role::Descriptor : Role::Other;
        case Role::Descriptor:
            if (key_ == "thunks") return Role::Thunks;
            for (field = 0; field < kDescriptorKeys.size(); ++field)
                if (key_ == kDescriptorKeys[field]) return Role::Field;
            return Role::Other;
        case Role::Thunks: ++out_.descriptors.back()->rows; return Role::Other;
        default: return Role::Other;
        }
    }
    bool scalar() {
        std::size_t field = 0;
        if (next(field) == Role::Descriptor) out_.descriptors.emplace_back();  // null
        return true;
    }
    bool open() {
        std::size_t field = 0;
        const Role role = next(field);
        if (role == Role::Descriptor) out_.descriptors.emplace_back(Selected{});
        // The format nests a handful of levels; deeper is not its document.
        if (stack_.size() > 16) return false;
        stack_.push_back({role, field});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    DumpJson& out_;
    std::size_t dllsWanted_;
    std::vector<Frame> stack_;
    std::string key_;
};

}  // namespace

DumpJson ReadDumpJson(std::string_view json, std::size_t dllsWanted) {
    DumpJson out;
    Reader reader(out, dllsWanted);
    out.parsed = nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
    return out;
}

}  // namespace korvane::fuzz
