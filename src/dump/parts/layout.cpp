// The `layout` part: what the Layout page shades, as numbers: the entropy of
// each section's raw data and of the overlay, in bits per byte.

#include <array>
#include <cstdio>
#include <string>

#include "dump/parts.h"
#include "model/layout/entropy.h"

namespace korvane::dump {

namespace {

// Bits per byte with three decimals, as the page's tooltips give them; empty for none.
std::string Bits(const std::optional<double>& e) {
    if (!e) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", *e);
    return text;
}

constexpr Column kEntropyColumns[] = {
    {"Name", "Name", 8, Kind::kText},
    {"entropy", "Entropy (bits per byte)", 0, Kind::kText},
};

class EntropyRows : public Rows {
public:
    EntropyRows(const model::Image& image, const model::layout::Entropies& e) : image_(image), e_(e) {}
    std::size_t size() const override { return e_.sections.size(); }
    void cells(std::size_t row, std::span<Field> cells) override {
        name_ = image_.section(static_cast<std::uint32_t>(row)).nameText();
        text_ = Bits(e_.sections[row]);
        cells[0] = TextField({}, {}, name_);
        cells[1] = TextField({}, {}, text_);
        cells[1].null = !e_.sections[row];
    }

private:
    const model::Image& image_;
    const model::layout::Entropies& e_;
    std::string name_, text_;
};

}  // namespace

bool WriteLayout(const PartInput& input, Printer& printer) {
    const model::layout::Entropies e = model::layout::ComputeEntropies(input.image);
    printer.beginObject("layout", "Layout");
    const std::string overlay = Bits(e.overlay);
    Field overlayField = TextField("overlayEntropy", "Overlay entropy", overlay);
    overlayField.null = !e.overlay;
    printer.fields(std::array{overlayField});
    EntropyRows rows(input.image, e);
    printer.table({"sections", "Section entropy", kEntropyColumns, rows});
    printer.endObject();
    return false;
}

}  // namespace korvane::dump
