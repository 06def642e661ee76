// The `sections` part: the Section Headers list, each section's flags by
// name, and the entropy of each section's raw data and of the overlay.

#include <array>
#include <vector>

#include "dump/parts.h"
#include "dump/parts/entropy_fields.h"
#include "dump/parts/flag_names.h"
#include "model/layout/entropy.h"
#include "model/sections/section_rows.h"
#include "pe/flags.h"
#include "pe/number_text.h"

namespace korvane::dump {

namespace {

using views::kSectionColumnCaptions;

// The list's columns; an eight-byte name fits its column.
constexpr Column kSectionColumns[] = {
    {"Name", kSectionColumnCaptions[0], 8, Kind::kText},
    {"VirtualSize", kSectionColumnCaptions[1], 12, Kind::kNumberText},
    {"VirtualAddress", kSectionColumnCaptions[2], 14, Kind::kNumberText},
    {"SizeOfRawData", kSectionColumnCaptions[3], 8, Kind::kNumberText},
    {"PointerToRawData", kSectionColumnCaptions[4], 10, Kind::kNumberText},
    {"Characteristics", kSectionColumnCaptions[5], 15, Kind::kNumberText},
};
static_assert(std::size(kSectionColumns) == views::kSectionColumns);

// The numbers behind a row's texts after its Name, in their order.
std::array<std::uint32_t, 5> SectionNumbers(const pe::SectionHeader& h) {
    return {h.virtualSize, h.virtualAddress, h.sizeOfRawData, h.pointerToRawData, h.characteristics};
}

// A row per header, its texts FormatSectionRow's, made as each row is written.
class SectionRows : public Rows {
public:
    explicit SectionRows(std::span<const pe::SectionHeader> headers) : headers_(headers) {}
    std::size_t size() const override { return headers_.size(); }
    void cells(std::size_t row, std::span<Field> cells) override {
        const pe::SectionHeader& h = headers_[row];
        const auto numbers = SectionNumbers(h);
        cells[0] = TextField({}, {}, h.nameText());
        for (std::size_t c = 0; c < numbers.size(); ++c) {
            PutHex8(hex_[c], numbers[c]);
            cells[c + 1] = NumberField({}, {}, std::string_view(hex_[c], 8), numbers[c]);
        }
    }
    FastRows fast() const override { return FastRows::ForSectionHeaders(headers_); }

private:
    std::span<const pe::SectionHeader> headers_;
    char hex_[5][8];
};

// The names' fixed width, then the Characteristics with the names of its flags.
constexpr Column kSectionFlagsColumns[] = {{"Name", "Name", 8, Kind::kText},
                                           {"Characteristics", "Characteristics", 0, Kind::kNumberText}};

class SectionFlagRows : public Rows {
public:
    SectionFlagRows(std::span<const pe::SectionHeader> headers, std::span<const std::vector<std::string>* const> flags)
        : headers_(headers), flags_(flags) {}
    std::size_t size() const override { return headers_.size(); }
    void cells(std::size_t row, std::span<Field> cells) override {
        const std::uint32_t characteristics = headers_[row].characteristics;
        PutHex8(hex_, characteristics);
        cells[0] = TextField({}, {}, headers_[row].nameText());
        cells[1] = NumberField({}, {}, std::string_view(hex_, 8), characteristics);
        cells[1].flags = flags_[row];
    }
    FastRows fast() const override { return FastRows::ForSectionFlags(headers_, flags_); }

private:
    std::span<const pe::SectionHeader> headers_;
    std::span<const std::vector<std::string>* const> flags_;
    char hex_[8];
};

// Over each section's raw data as far as the file holds it; none without.
constexpr Column kSectionEntropyColumns[] = {{"Name", "Name", 8, Kind::kText},
                                             {"entropy", "Entropy (bits per byte)", 0, Kind::kDecimal}};

// Where more bands overlap than the count keeps open, some are not counted:
// shown so, and null for scripts, unlike a section with no bytes (empty).
constexpr char kNotCounted[] = "not counted";
constexpr char kEntropyLeftOut[] = "(entropy not counted where more than 4096 bands overlap)";
static_assert(model::layout::EntropyOptions{}.maxOpenBands == 4096, "the notice tells the limit");

class SectionEntropyRows : public Rows {
public:
    SectionEntropyRows(std::span<const pe::SectionHeader> headers, const model::layout::Layout& layout,
                       const model::layout::Entropies& e)
        : headers_(headers), layout_(layout), e_(e) {}
    std::size_t size() const override { return headers_.size(); }
    void cells(std::size_t row, std::span<Field> cells) override {
        text_ = row < e_.sections.size() ? BitsText(e_.sections[row]) : std::string();
        if (text_.empty() && row < layout_.sectionFileBand.size() &&
            layout_.sectionFileBand[row] != model::layout::kNoBand &&
            layout_.fileBands[layout_.sectionFileBand[row]].size != 0)
            text_ = kNotCounted;
        cells[0] = TextField({}, {}, headers_[row].nameText());
        cells[1] = EntropyField({}, {}, text_);
        cells[1].null = text_.empty() || text_ == kNotCounted;
    }

private:
    std::span<const pe::SectionHeader> headers_;
    const model::layout::Layout& layout_;
    const model::layout::Entropies& e_;
    std::string text_;
};

KeptFlagNames& SectionFlagNames() {
    static thread_local KeptFlagNames kept(&pe::SectionCharacteristicsNames);
    return kept;
}

}  // namespace

bool WriteSections(const PartInput& input, Printer& printer) {
    const std::span<const pe::SectionHeader> headers = input.image.sections();
    SectionRows rows(headers);
    printer.table({"sections", input.part.title, kSectionColumns, rows});

    KeptFlagNames& names = SectionFlagNames();
    names.startFile();
    std::vector<const std::vector<std::string>*> flags;
    flags.reserve(headers.size());
    for (const pe::SectionHeader& h : headers) flags.push_back(&names.of(h.characteristics));
    SectionFlagRows flagRows(headers, flags);
    printer.table({"sectionFlags", "Section Flags", kSectionFlagsColumns, flagRows});

    // One pass over the file's bytes counts every section and the overlay.
    const model::layout::Layout layout = model::layout::BuildLayout(input.image);
    const model::layout::Entropies entropies = model::layout::ComputeEntropies(input.image.bytes(), layout);
    SectionEntropyRows entropyRows(headers, layout, entropies);
    printer.table({"sectionEntropy", "Section Entropy", kSectionEntropyColumns, entropyRows});
    std::string overlay = BitsText(entropies.overlay);
    if (overlay.empty() && layout.overlaySize != 0) overlay = kNotCounted;
    Field overlayField = EntropyField("overlayEntropy", "Overlay entropy", overlay);
    overlayField.null = overlay.empty() || overlay == kNotCounted;
    printer.fields(std::array{overlayField, Notice("entropyLeftOut", entropies.bandsLeftOut ? kEntropyLeftOut : "")});
    return input.changed();
}

}  // namespace korvane::dump
