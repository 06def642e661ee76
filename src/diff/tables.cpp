#include "diff/tables.h"

namespace korvane::diff {

namespace {

constexpr Table kTables[] = {
    {"headers", "PE Info", &MatchHeaders},
    {"sections", "Section Headers", &MatchSections},
    {"imports", "Import Table", &MatchImports},
    {"exports", "Export Table", &MatchExports},
    {"resources", "Resources", &MatchResources},
    {"rich", "Rich Header", &MatchRich},
    {"debug", "Debug Directory", &MatchDebug},
    {"tls", "TLS Directory", &MatchTls},
    {"clr", "CLR Header", &MatchClr},
    {"relocations", "Base Relocations", &MatchRelocations},
    {"loadConfig", "Load Configuration", &MatchLoadConfig},
    {"delayImports", "Delay-Load Import Table", &MatchDelayImports},
    {"exceptions", "Exception Table", &MatchExceptions},
    {"certificates", "Certificate Table", &MatchCertificates},
    {"overlay", "Overlay", &MatchOverlay},
};

}  // namespace

std::span<const Table> Tables() { return kTables; }

}  // namespace korvane::diff
