#include "model/hashes/hashes_texts.h"

#include "model/image.h"
#include "pe/number_text.h"

namespace korvane::model::hashes {

namespace {
constexpr Algorithm kAll[kAlgorithms] = {Algorithm::Md5, Algorithm::Sha1, Algorithm::Sha256};
}

std::string_view AlgorithmName(Algorithm a) {
    switch (a) {
    case Algorithm::Md5:
        return "MD5";
    case Algorithm::Sha1:
        return "SHA-1";
    case Algorithm::Sha256:
        return "SHA-256";
    }
    return {};
}

std::string_view AlgorithmKey(Algorithm a) {
    switch (a) {
    case Algorithm::Md5:
        return "md5";
    case Algorithm::Sha1:
        return "sha1";
    case Algorithm::Sha256:
        return "sha256";
    }
    return {};
}

std::string_view RangeStateText(RangeState s) {
    switch (s) {
    case RangeState::Hashed:
        return "hashed";
    case RangeState::Cut:
        return "cut: runs past the end of the file, hashed to the end";
    case RangeState::Empty:
        return "no raw data";
    case RangeState::Outside:
        return "outside the file";
    case RangeState::LeftOut:
        return "not hashed: overlaps too often";
    }
    return {};
}

std::string_view ChecksumStateText(ChecksumState s) {
    switch (s) {
    case ChecksumState::Absent:
        return "";
    case ChecksumState::NotSet:
        return "not set";
    case ChecksumState::Valid:
        return "valid";
    case ChecksumState::Invalid:
        return "invalid";
    }
    return {};
}

std::string OffsetText(std::uint64_t value) {
    return value >> 32 ? Hex16(value) : Hex8(static_cast<std::uint32_t>(value));
}

std::vector<TextField> FileHashTexts(const FileHashes& h) {
    std::vector<TextField> out;
    if (!h.present) return out;
    for (const Algorithm a : kAll) out.push_back({AlgorithmKey(a), AlgorithmName(a), DigestText(h.file.digest(a)), {}});
    return out;
}

std::vector<TextField> RangeTexts(const RangeHashes& r) {
    std::vector<TextField> out{
        {"offset", "Offset", OffsetText(r.offset), r.offset},
        {"size", "Size", OffsetText(r.hashedSize), r.hashedSize},
        {"state", "State", std::string(RangeStateText(r.state)), {}},
    };
    for (const Algorithm a : kAll) out.push_back({AlgorithmKey(a), AlgorithmName(a), DigestText(r.digest(a)), {}});
    return out;
}

std::vector<SectionHashRow> SectionHashRows(const model::Image& image, const FileHashes& h) {
    std::vector<SectionHashRow> rows;
    const auto sections = image.sections();
    for (std::size_t i = 0; i < h.sections.size() && i < sections.size(); ++i)
        rows.push_back({i, std::string(sections[i].nameText()), RangeTexts(h.sections[i])});
    return rows;
}

std::vector<TextField> OverlayTexts(const FileHashes& h) {
    if (!h.overlay) return {{"overlay", "Overlay", std::string(kNoOverlayText), {}}};
    return RangeTexts(*h.overlay);
}

std::vector<TextField> ChecksumTexts(const Checksum& c) {
    if (c.state == ChecksumState::Absent) return {};
    return {
        {"checksum", "CheckSum", Hex8(c.stored), c.stored},
        {"computedChecksum", "Computed", Hex8(c.computed), c.computed},
        {"checksumState", "Checksum", std::string(ChecksumStateText(c.state)), {}},
    };
}

TextField ImphashText(const Imphash& i) {
    return {
        "imphash", "Imphash", i.state == ImphashState::Computed ? DigestText(i.md5) : std::string(kNoImportsText), {}};
}

TextField RichHashText(const RichHash& r) {
    return {"richHash",
            "Rich Header Hash",
            r.state == RichHashState::Computed ? DigestText(r.md5) : std::string(kNoRichHeaderText),
            {}};
}

}  // namespace korvane::model::hashes
