// The load configuration directory: its fields by name, each as wide as
// its image's layout makes it; a field only the longer structure holds is
// added or removed.

#include "model/load_config/load_config.h"
#include "diff/tables.h"
#include "model/load_config/load_config_texts.h"

namespace korvane::diff {

namespace {

namespace lc = model::load_config;

bool Present(const lc::LoadConfig& c) { return c.state == lc::State::Present; }

Number FieldNumber(const lc::LoadConfig& c, lc::Field f) {
    const lc::FieldPlace& p = lc::PlaceOf(f);
    const bool wide = c.layout == pe::Layout::Pe32Plus;
    const std::uint16_t at = wide ? p.offset64 : p.offset32, size = wide ? p.size64 : p.size32;
    return Number{c.value(f), Place{c.fileOffset + at, size}, static_cast<std::uint8_t>(size == 8 ? 16 : 8)};
}

std::string FieldPath(lc::Field f) { return "loadConfig." + std::string(lc::FieldName(f)); }

void OnlyIn(Context& ctx, Side side, const lc::LoadConfig& c) {
    const Place at{c.fileOffset, c.bytesRead};
    ctx.claim(side, at, ClaimKind::Entry, "loadConfig");
    ctx.present(side, "loadConfig", Value{Context::NumberText(c.size, 8), c.size, at.offset, at.size});
}

}  // namespace

void MatchLoadConfig(Context& ctx) {
    const lc::LoadConfig x = lc::DecodeLoadConfig(ctx.a), y = lc::DecodeLoadConfig(ctx.b);
    if (!Present(x) || !Present(y)) {
        if (Present(x)) OnlyIn(ctx, kA, x);
        if (Present(y)) OnlyIn(ctx, kB, y);
        return;
    }
    for (std::size_t i = 0; i < lc::kFields; ++i) {
        const auto f = static_cast<lc::Field>(i);
        const bool inX = x.has(f), inY = y.has(f);
        if (inX && inY) {
            ctx.number([&] { return FieldPath(f); }, FieldNumber(x, f), FieldNumber(y, f));
        } else if (inX || inY) {
            const Side side = inX ? kA : kB;
            const Number n = FieldNumber(inX ? x : y, f);
            ctx.claim(side, n.place, ClaimKind::Field, [&] { return FieldPath(f); });
            ctx.present(side, FieldPath(f), ctx.numberValue(n, Traits{}, side));
        }
    }
    // What lies past the fields it knows, up to Size: bytes of the structure still.
    ctx.claimBoth(Place{x.fileOffset, x.bytesRead}, Place{y.fileOffset, y.bytesRead}, ClaimKind::Data, "loadConfig");
}

}  // namespace korvane::diff
