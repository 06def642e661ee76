// The `layout` part: the Layout page's file axis as numbers, every band in
// file order (the headers, each section's raw data, the gaps between them,
// the certificate table, the overlay) with where it lies and its entropy.
// The sections part gives each section's and the overlay's entropy too.

#include <array>
#include <string>

#include "dump/parts.h"
#include "dump/parts/entropy_fields.h"
#include "model/layout/entropy.h"
#include "model/layout/layout_texts.h"

namespace korvane::dump {

namespace {

namespace lt = model::layout;

std::string_view KindName(lt::FileBandKind kind) {
    switch (kind) {
    case lt::FileBandKind::Headers:
        return "headers";
    case lt::FileBandKind::Section:
        return "section";
    case lt::FileBandKind::Gap:
        return "gap";
    case lt::FileBandKind::Certificate:
        return "certificate";
    case lt::FileBandKind::Overlay:
        return "overlay";
    }
    return "";
}

constexpr Column kBandColumns[] = {
    {"kind", "Kind", 11, Kind::kText},
    {"name", "Name", 8, Kind::kText},
    {"offset", "Offset", 8, Kind::kNumberText},
    {"size", "Size", 8, Kind::kNumberText},
    {"declaredSize", "Declared Size", 13, Kind::kNumberText},
    {"pastEnd", "Past End", 8, Kind::kBool},
    {"entropy", "Entropy (bits per byte)", 0, Kind::kDecimal},
};

class BandRows : public Rows {
public:
    BandRows(const lt::Layout& layout, const lt::Entropies& e) : layout_(layout), e_(e) {}
    std::size_t size() const override { return layout_.fileBands.size(); }
    void cells(std::size_t row, std::span<Field> cells) override {
        const lt::FileBand& b = layout_.fileBands[row];
        offset_ = lt::HexOf(b.offset);
        size_ = lt::HexOf(b.size);
        declared_ = lt::HexOf(b.declaredSize);
        entropy_ = row < e_.bands.size() ? BitsText(e_.bands[row]) : std::string();
        cells[0] = TextField({}, {}, KindName(b.kind));
        cells[1] = TextField({}, {}, lt::BandName(layout_, b));
        cells[2] = NumberField({}, {}, offset_, b.offset);
        cells[3] = NumberField({}, {}, size_, b.size);
        cells[4] = NumberField({}, {}, declared_, b.declaredSize);
        cells[5] = Field{{}, {}, b.pastEnd ? "yes" : "no", b.pastEnd ? 1 : 0, Kind::kBool};
        cells[6] = EntropyField({}, {}, entropy_);
    }

private:
    const lt::Layout& layout_;
    const lt::Entropies& e_;
    std::string offset_, size_, declared_, entropy_;
};

}  // namespace

bool WriteLayout(const PartInput& input, Printer& printer) {
    const lt::Layout layout = lt::BuildLayout(input.image);
    const lt::Entropies e = lt::ComputeEntropies(input.image.bytes(), layout);
    BandRows rows(layout, e);
    printer.beginObject("layout", "Layout");
    printer.table({"fileBands", "File Bands", kBandColumns, rows});
    printer.endObject();
    return input.changed();
}

}  // namespace korvane::dump
