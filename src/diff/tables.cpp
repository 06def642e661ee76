#include "diff/tables.h"

namespace korvane::diff {

namespace {

constexpr Table kTables[] = {
    {"headers", "PE Info", &MatchHeaders},
    {"rich", "Rich Header", &MatchRich},
    {"sections", "Section Headers", &MatchSections},
    {"imports", "Import Table", &MatchImports},
    {"delayImports", "Delay-Load Import Table", &MatchDelayImports},
    {"exports", "Export Table", &MatchExports},
    {"resources", "Resources", &MatchResources},
    {"debug", "Debug Directory", &MatchDebug},
    {"tls", "TLS Directory", &MatchTls},
    {"relocations", "Base Relocations", &MatchRelocations},
    {"loadConfig", "Load Configuration", &MatchLoadConfig},
    {"exceptions", "Exception Table", &MatchExceptions},
    {"clr", "CLR Header", &MatchClr},
    {"certificates", "Certificate Table", &MatchCertificates},
    {"overlay", "Overlay", &MatchOverlay},
};

}  // namespace

std::span<const Table> Tables() { return kTables; }

}  // namespace korvane::diff
