#include "model/overlay/overlay_texts.h"

#include "pe/number_text.h"

namespace korvane::model::overlay {

std::string OffsetText(std::uint64_t offset) {
    return offset >> 32 ? Hex16(offset) : Hex8(static_cast<std::uint32_t>(offset));
}

std::string BytesText(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text.append(kHexPairs.digits + 2 * b, 2);
    }
    return text;
}

std::string_view StateText(const Overlay& o) {
    if (o.present()) return "present";
    if (o.dataPastEnd) return "absent: the sections' raw data run past the end of the file";
    return "absent";
}

std::string_view CertificatePlaceText(CertificatePlace place) {
    switch (place) {
    case CertificatePlace::None:
        return "none";
    case CertificatePlace::Mapped:
        return "before the end of the sections' raw data";
    case CertificatePlace::AtStart:
        return "after the sections' raw data: the overlay follows it";
    case CertificatePlace::AtEnd:
        return "at the end of the file: the overlay comes before it";
    case CertificatePlace::Inside:
        break;
    }
    return "inside the overlay";
}

FieldTexts OverlayFields(const Overlay& o) {
    FieldTexts f;
    f.push_back({"state", "Overlay", std::string(StateText(o)), std::nullopt});
    f.push_back({"dataEnd", "End Of Sections' Data", OffsetText(o.dataEnd), o.dataEnd});
    if (o.certificate) {
        f.push_back({"certificateOffset", "Certificate Table Offset", Hex8(o.certificate->virtualAddress),
                     o.certificate->virtualAddress});
        f.push_back({"certificateSize", "Certificate Table Size", Hex8(o.certificate->size), o.certificate->size});
        f.push_back({"certificatePlace", "Certificate Table", std::string(CertificatePlaceText(o.certificatePlace)),
                     std::nullopt});
    }
    if (!o.present()) return f;
    f.push_back({"offset", "Offset", OffsetText(o.offset), o.offset});
    f.push_back({"size", "Size", OffsetText(o.size), o.size});
    f.push_back({"firstBytes", "First Bytes", BytesText(o.firstBytes), std::nullopt});
    return f;
}

}  // namespace korvane::model::overlay
