// The exception directory: its RUNTIME_FUNCTION entries matched by
// BeginAddress (the function each describes; with --follow-moves, a's
// address moved with its section), then by place among entries of one
// address, and each entry's other fields.

#include <unordered_map>

#include "diff/tables.h"
#include "model/directory_reads.h"
#include "model/exceptions/exceptions.h"
#include "model/exceptions/exceptions_texts.h"

namespace korvane::diff {

namespace {

namespace ex = model::exceptions;

struct Row {
    std::uint64_t offset = 0;
    ex::RuntimeFunction f;
};

// One image's exception table as the diff names it: the entries the model read, each where it lies.
class Table1 {
public:
    explicit Table1(const model::Image& image) : table_(ex::DecodeExceptions(image)) {
        if (table_.state != ex::State::Present) return;
        model::LoadedReader reader(image);
        const std::uint32_t size = ex::EntrySize(table_.format);
        rows_.reserve(static_cast<std::size_t>(table_.read));
        for (std::uint64_t i = 0; i < table_.read; ++i) {
            const auto rva = static_cast<std::uint32_t>(table_.entry.virtualAddress + i * size);
            const auto at = reader.offset(rva);
            const std::uint8_t* p = at ? image.bytes().at(*at, size) : nullptr;
            if (!p) break;
            Row r{*at, {LoadU32(p), table_.format == ex::Format::X64 ? LoadU32(p + 4) : 0u, LoadU32(p + size - 4)}};
            rows_.push_back(r);
        }
    }
    const ex::Exceptions& table() const { return table_; }
    bool x64() const { return table_.format == ex::Format::X64; }
    std::size_t size() const { return rows_.size(); }
    const Row& row(std::size_t i) const { return rows_[i]; }
    std::string path(std::size_t i) const {
        if (occurrence_.empty()) {
            std::unordered_map<std::uint32_t, std::uint32_t> seen;
            occurrence_.resize(rows_.size());
            for (std::size_t k = 0; k < rows_.size(); ++k) occurrence_[k] = ++seen[rows_[k].f.beginAddress];
        }
        return "exceptions[" + KeyText(Context::NumberText(row(i).f.beginAddress, 8), occurrence_[i]) + "]";
    }
    Place place(std::size_t i, std::uint32_t at, std::uint32_t size) const { return Place{row(i).offset + at, size}; }
    Place entryPlace(std::size_t i) const { return place(i, 0, ex::EntrySize(table_.format)); }
    // The place of the entry's unwind field: third in x64, second in ARM64.
    std::uint32_t unwindAt() const { return x64() ? 8 : 4; }

private:
    ex::Exceptions table_;
    std::vector<Row> rows_;
    mutable std::vector<std::uint32_t> occurrence_;
};

std::string StateText(const ex::Exceptions& t) {
    switch (t.state) {
    case ex::State::Absent:
        return "absent";
    case ex::State::Unsupported:
        return std::string(ex::kUnsupportedText);
    case ex::State::Unreadable:
        return "unreadable";
    case ex::State::Present:
        break;
    }
    std::string text(ex::FormatName(t.format));
    for (const std::string& n : ex::Notices(t)) text += "; " + n;
    return text;
}

void EntryOnlyIn(Context& ctx, Side side, const Table1& t, std::size_t i) {
    const Place at = t.entryPlace(i);
    ctx.claim(side, at, ClaimKind::Entry, [&] { return t.path(i); });
    const std::uint32_t begin = t.row(i).f.beginAddress;
    ctx.present(side, t.path(i), Value{Context::NumberText(begin, 8), begin, at.offset, at.size});
}

void PairEntry(Context& ctx, const Table1& x, std::size_t i, const Table1& y, std::size_t j) {
    const auto path = [&](std::string_view field) { return x.path(i) + "." + std::string(field); };
    const ex::RuntimeFunction& fx = x.row(i).f;
    const ex::RuntimeFunction& fy = y.row(j).f;
    ctx.number([&] { return path("BeginAddress"); }, Number{fx.beginAddress, x.place(i, 0, 4)},
               Number{fy.beginAddress, y.place(j, 0, 4)}, Traits{.rva = true});
    if (x.x64() && y.x64())
        ctx.number([&] { return path("EndAddress"); }, Number{fx.endAddress, x.place(i, 4, 4)},
                   Number{fy.endAddress, y.place(j, 4, 4)}, Traits{.rva = true});
    // ARM64's UnwindData is an RVA only where its flag says so.
    const bool rva = (x.x64() || ex::Arm64Flag(fx.unwindData) == 0) && (y.x64() || ex::Arm64Flag(fy.unwindData) == 0);
    ctx.number([&] { return path(x.x64() ? "UnwindInfoAddress" : "UnwindData"); },
               Number{fx.unwindData, x.place(i, x.unwindAt(), 4)}, Number{fy.unwindData, y.place(j, y.unwindAt(), 4)},
               Traits{.rva = rva});
}

}  // namespace

void MatchExceptions(Context& ctx) {
    const Table1 x(ctx.a), y(ctx.b);
    ctx.madeText("exceptions.state", StateText(x.table()), StateText(y.table()));
    // a's BeginAddress as it would read in b, had its function moved with its section.
    const auto keyA = [&](std::size_t i) -> std::uint32_t {
        const std::uint32_t rva = x.row(i).f.beginAddress;
        return ctx.moved(rva).value_or(rva);
    };
    const Pairing p =
        PairByKey<std::uint32_t>(x.size(), y.size(), keyA, [&](std::size_t j) { return y.row(j).f.beginAddress; });
    WalkPairing(
        p, [&](std::size_t i, std::size_t j) { PairEntry(ctx, x, i, y, j); },
        [&](std::size_t i) { EntryOnlyIn(ctx, kA, x, i); }, [&](std::size_t j) { EntryOnlyIn(ctx, kB, y, j); });
}

}  // namespace korvane::diff
