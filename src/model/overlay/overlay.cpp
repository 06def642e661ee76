#include "model/overlay/overlay.h"

#include <algorithm>

#include "model/directory_entry.h"
#include "model/image.h"

namespace korvane::model::overlay {

Overlay DecodeOverlay(const model::Image& image, const Limits& limits) {
    Overlay o;
    if (!image.valid()) return o;
    const std::uint64_t fileSize = image.bytes().size();
    o.dataEnd = image.nt().optional.sizeOfHeaders;
    for (const pe::SectionHeader& s : image.sections())
        if (s.pointerToRawData != 0 && s.sizeOfRawData != 0)
            o.dataEnd = std::max(o.dataEnd, std::uint64_t{s.pointerToRawData} + s.sizeOfRawData);
    if (o.dataEnd > fileSize) {
        o.dataPastEnd = true;
        return o;
    }
    std::uint64_t begin = o.dataEnd, end = fileSize;

    if (const auto cert = DirectoryEntry(image, kCertificateIndex);
        cert && cert->size != 0 && image.bytes().contains(cert->virtualAddress, cert->size)) {
        o.certificate = *cert;
        const std::uint64_t certBegin = cert->virtualAddress, certEnd = certBegin + cert->size;
        if (certBegin < o.dataEnd) {
            o.certificatePlace = CertificatePlace::Mapped;
        } else if (certBegin <= ((o.dataEnd + 7) & ~std::uint64_t{7})) {
            // Signing tools put the table at the next multiple of 8.
            o.certificatePlace = CertificatePlace::AtStart;
            begin = certEnd;
        } else if (certEnd == fileSize) {
            o.certificatePlace = CertificatePlace::AtEnd;
            end = certBegin;
        } else {
            o.certificatePlace = CertificatePlace::Inside;
        }
    }
    o.offset = begin;
    o.size = end - begin;
    o.firstBytes = {image.bytes().data() + begin,
                    static_cast<std::size_t>(std::min<std::uint64_t>(o.size, limits.firstBytes))};
    return o;
}

}  // namespace korvane::model::overlay
