// The `hashes` part: what the Signature & Hashes page shows of the file's
// identity: MD5, SHA-1 and SHA-256 of the file, of each section's raw data
// and of the overlay, the imphash, the Rich header hash and the checksum.

#include <array>
#include <string>

#include "dump/parts.h"
#include "dump/parts/model_fields.h"
#include "model/hashes/checksum.h"
#include "model/hashes/hashes_texts.h"

namespace korvane::dump {

namespace {

namespace h = model::hashes;

constexpr Column kSectionColumns[] = {
    {"index", "#", 5, Kind::kNumber},           {"Name", "Name", 8, Kind::kText},
    {"offset", "Offset", 8, Kind::kNumberText}, {"size", "Size", 8, Kind::kNumberText},
    {"state", "State", 0, Kind::kText},         {"md5", "MD5", 32, Kind::kText},
    {"sha1", "SHA-1", 40, Kind::kText},         {"sha256", "SHA-256", 64, Kind::kText},
};

class SectionRows : public Rows {
public:
    explicit SectionRows(const std::vector<h::SectionHashRow>& rows) : rows_(rows) {}
    std::size_t size() const override { return rows_.size(); }
    void cells(std::size_t row, std::span<Field> cells) override {
        const h::SectionHashRow& r = rows_[row];
        index_ = std::to_string(r.index + 1);
        cells[0] = {{}, {}, index_, r.index + 1, Kind::kNumber};
        cells[1] = TextField({}, {}, r.name);
        // RangeTexts' columns: offset, size, state, then the digests.
        for (std::size_t c = 0; c < r.fields.size() && c + 2 < cells.size(); ++c) {
            const model::TextField& f = r.fields[c];
            cells[c + 2] = f.value ? NumberField({}, {}, f.text, f.value) : TextField({}, {}, f.text);
            cells[c + 2].null = !f.value && f.text.empty();
        }
    }

private:
    const std::vector<h::SectionHashRow>& rows_;
    std::string index_;
};

}  // namespace

bool WriteHashes(const PartInput& input, Printer& printer) {
    const model::Image& image = input.image;
    const h::FileHashes hashes = h::DecodeHashes(image);
    printer.beginObject("hashes", "Hashes");
    WriteModelFields(printer, h::FileHashTexts(hashes));

    const std::vector<h::SectionHashRow> rows = h::SectionHashRows(image, hashes);
    SectionRows sectionRows(rows);
    printer.table({"sections", "Sections", kSectionColumns, sectionRows, "sectionsLeftOut", 4,
                   hashes.sectionsLeftOut ? h::kSectionsLeftOutText : std::string_view()});

    if (hashes.overlay) {
        printer.beginObject("overlay", "Overlay");
        WriteModelFields(printer, h::RangeTexts(*hashes.overlay));
        printer.endObject();
    } else {
        Field none = TextField("overlay", "Overlay", h::kNoOverlayText);
        none.null = true;
        printer.fields(std::array{none});
    }

    // The imphash and the Rich hash: a digest, or null with the reason in the text.
    const model::TextField imphash = h::ImphashText(h::DecodeImphash(image));
    const h::RichHash rich = h::DecodeRichHash(image);
    const model::TextField richHash = h::RichHashText(rich);
    Field ids[] = {TextField("imphash", "Imphash", imphash.text),
                   TextField("richHash", "Rich Header Hash", richHash.text)};
    ids[0].null = imphash.text == h::kNoImportsText;
    ids[1].null = rich.state != h::RichHashState::Computed;
    printer.fields(ids);
    WriteModelFields(printer, h::ChecksumTexts(h::DecodeChecksum(image)));
    printer.endObject();
    return false;
}

}  // namespace korvane::dump
