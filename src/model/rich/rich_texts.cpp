#include "model/rich/rich_texts.h"

#include <array>

#include "pe/number_text.h"

namespace korvane::model::rich {

namespace {

// The tools of one Visual Studio from 2010 on, each a run of ids: seven
// tools, the Phoenix back end's compilers in 2010 (not named here), then
// the compiler's eleven kinds of object.
struct Generation {
    std::uint16_t first;
    const char* tools;  // the linker's version: "1400"
    const char* utc;    // the compiler's: "1900"
    bool phoenix;
};
constexpr Generation kGenerations[] = {
    {152, "1000", "1600", true},  {181, "1010", "1610", false}, {199, "1100", "1700", false},
    {217, "1200", "1800", false}, {235, "1210", "1810", false}, {253, "1400", "1900", false},
};
constexpr std::array<const char*, 7> kTools = {"AliasObj", "Cvtpgd", "Cvtres", "Export", "Implib", "Linker", "Masm"};
constexpr std::array<const char*, 11> kUtcKinds = {"C",          "CPP",      "CVTCIL_C",  "CVTCIL_CPP",
                                                   "LTCG_C",     "LTCG_CPP", "LTCG_MSIL", "POGO_I_C",
                                                   "POGO_I_CPP", "POGO_O_C", "POGO_O_CPP"};
// Visual Studio 2008's run, 131-150.
constexpr std::array<const char*, 13> kUtc1500Kinds = {"C",          "CPP",      "C_Std",     "CPP_Std",   "CVTCIL_C",
                                                       "CVTCIL_CPP", "LTCG_C",   "LTCG_CPP",  "LTCG_MSIL", "POGO_I_C",
                                                       "POGO_I_CPP", "POGO_O_C", "POGO_O_CPP"};
constexpr std::array<const char*, 7> kTools900 = {"Cvtpgd1500", "Linker900", "Export900",  "Implib900",
                                                  "Cvtres900",  "Masm900",   "AliasObj900"};

}  // namespace

std::string ProductName(std::uint16_t id) {
    if (id == 0) return "Unmarked";
    if (id == 1) return "Import0";
    if (id == 151) return "Resource";
    if (id >= 131 && id < 131 + kUtc1500Kinds.size()) return std::string("Utc1500_") + kUtc1500Kinds[id - 131];
    if (id >= 144 && id < 144 + kTools900.size()) return kTools900[id - 144];
    for (const Generation& g : kGenerations) {
        if (id < g.first) continue;
        std::size_t i = id - g.first;
        if (i < kTools.size()) return std::string(kTools[i]) + (i == 1 ? g.utc : g.tools);
        i -= kTools.size();
        if (g.phoenix) {
            if (i < kUtcKinds.size()) return {};
            i -= kUtcKinds.size();
        }
        if (i < kUtcKinds.size()) return std::string("Utc") + g.utc + "_" + kUtcKinds[i];
    }
    return {};
}

std::string_view StateText(const RichHeader& header) {
    switch (header.state) {
    case State::Absent:
        return "absent";
    case State::Valid:
        return "valid";
    case State::Damaged:
        break;
    }
    switch (header.damage) {
    case Damage::NoStart:
        return "damaged: no DanS before Rich";
    case Damage::Padding:
        return "damaged: the words after DanS do not match the key";
    case Damage::OddWords:
        return "damaged: the entries do not come in pairs";
    case Damage::None:
        break;
    }
    return "damaged";
}

std::string SearchCutText(const Limits& limits) {
    return "(not looked for past the first " + Decimal(limits.searchBytes) + " bytes of the file)";
}

FieldTexts HeaderFields(const RichHeader& h, const Limits& limits) {
    FieldTexts f;
    std::string state(StateText(h));
    if (h.searchCut) state += " " + SearchCutText(limits);
    f.push_back({"state", "Rich Header", std::move(state), std::nullopt});
    if (!h.present()) return f;
    if (h.dansOffset) f.push_back({"offset", "Offset", Hex8(*h.dansOffset), *h.dansOffset});
    f.push_back({"richOffset", "Rich Offset", Hex8(h.richOffset), h.richOffset});
    f.push_back({"key", "Key", Hex8(h.key), h.key});
    if (h.computedChecksum) {
        f.push_back({"computedChecksum", "Computed Checksum", Hex8(*h.computedChecksum), *h.computedChecksum});
        f.push_back(
            {"checksumValid", "Checksum", h.checksumValid() ? "valid" : "invalid", std::uint64_t{h.checksumValid()}});
    }
    f.push_back({"entries", "Entries", Decimal(h.entries.size()), h.entries.size()});
    return f;
}

FieldTexts EntryFields(const Entry& e) {
    return {
        {"productId", "Product Id", Hex8(e.productId), e.productId},
        {"product", "Product", ProductName(e.productId), std::nullopt},
        {"build", "Build", Decimal(e.build), e.build},
        {"count", "Count", Decimal(e.count), e.count},
    };
}

}  // namespace korvane::model::rich
