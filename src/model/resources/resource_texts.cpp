#include "model/resources/resource_texts.h"

#include <cstdio>

#include "pe/number_text.h"

namespace korvane::model::resources {

std::string ShownUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || b == '\\') {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

std::string EntryText(const Entry& e, bool escaped) {
    std::string text;
    if (e.named) {
        text = !e.nameReadable ? "(name unreadable)" : escaped ? ShownUtf8(e.name) : e.name;
    } else if (e.level == Level::Type && !TypeName(e.id).empty()) {
        text = std::string(TypeName(e.id));
    } else {
        text = std::to_string(e.id);
    }
    switch (e.problem) {
    case Problem::None:
        break;
    case Problem::PastEnd:
        text += " (runs past the end of the file)";
        break;
    case Problem::Loop:
        text += " (points back at a directory above it)";
        break;
    case Problem::TooDeep:
        text += " (a directory below the language level)";
        break;
    }
    return text;
}

FieldTexts DataEntryFields(const DataEntry& d) {
    return {{"OffsetToData", "RVA", Hex8(d.rva), d.rva},
            {"Size", "Size", Hex8(d.size), d.size},
            {"CodePage", "CodePage", Hex8(d.codePage), d.codePage},
            {"fileOffset", "Offset", d.fileOffset ? Hex8(static_cast<std::uint32_t>(*d.fileOffset)) : std::string(),
             d.fileOffset}};
}

FieldTexts FixedFileInfoFields(const FixedFileInfo& f) {
    return {
        {"Signature", "Signature", Hex8(f.signature) + (f.signatureValid() ? "" : " (not 0xFEEF04BD)"), f.signature},
        {"StrucVersion", "StrucVersion", Hex8(f.strucVersion), f.strucVersion},
        {"FileVersion", "FileVersion", VersionText(f.fileVersionMS, f.fileVersionLS), std::nullopt},
        {"ProductVersion", "ProductVersion", VersionText(f.productVersionMS, f.productVersionLS), std::nullopt},
        {"FileFlagsMask", "FileFlagsMask", Hex8(f.fileFlagsMask), f.fileFlagsMask},
        {"FileFlags", "FileFlags", Hex8(f.fileFlags), f.fileFlags},
        {"FileOS", "FileOS", Hex8(f.fileOS), f.fileOS},
        {"FileType", "FileType", Hex8(f.fileType), f.fileType},
        {"FileSubtype", "FileSubtype", Hex8(f.fileSubtype), f.fileSubtype},
        {"FileDateMS", "FileDateMS", Hex8(f.fileDateMS), f.fileDateMS},
        {"FileDateLS", "FileDateLS", Hex8(f.fileDateLS), f.fileDateLS}};
}

std::string TranslationText(std::uint16_t language, std::uint16_t codePage) {
    char text[9];
    std::snprintf(text, sizeof text, "%04x%04x", language, codePage);
    return text;
}

}  // namespace korvane::model::resources
