#pragma once
// The names of the exports that programs commonly import by ordinal alone,
// from the DLLs whose import libraries give ordinals only: Windows Sockets
// (ws2_32.dll, wsock32.dll) and OLE Automation (oleaut32.dll). The imphash
// names such an import by its function name, as other tools do.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane::model::hashes {

// The export of that DLL with that ordinal, or none when the table has no such export.
std::optional<std::string_view> OrdinalName(std::string_view lowerDllName, std::uint16_t ordinal);

}  // namespace korvane::model::hashes
