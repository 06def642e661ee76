#pragma once
// The overlay's texts, as the viewer and korvane-dump show them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/field_text.h"
#include "model/overlay/overlay.h"

namespace korvane::model::overlay {

// A file offset: "%08X", or "%016X" past 4 GiB.
std::string OffsetText(std::uint64_t offset);
// The bytes in hex, two digits each, a space between them.
std::string BytesText(std::span<const std::uint8_t> bytes);
std::string_view StateText(const Overlay& overlay);
std::string_view CertificatePlaceText(CertificatePlace place);

// Its state, offset, size, where the mapped data end, the certificate
// table's place and the first bytes.
FieldTexts OverlayFields(const Overlay& overlay);

}  // namespace korvane::model::overlay
