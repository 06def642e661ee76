// The Rich header: its entries matched by product id and build (a linker
// lists each pair once), each entry's count, and the key that is also its
// checksum. Its bytes are its own, not the DOS stub's around it.

#include "diff/tables.h"
#include "model/rich/rich_texts.h"

namespace korvane::diff {

namespace {

namespace rich = model::rich;

// "0105.7627": the product id and the build in hex, as the key of an entry.
std::string EntryKey(const rich::Entry& e) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s(9, '.');
    for (int k = 0; k < 4; ++k) {
        s[3 - k] = kHex[(e.productId >> (4 * k)) & 0xF];
        s[8 - k] = kHex[(e.build >> (4 * k)) & 0xF];
    }
    return s;
}

// One image's Rich header as the diff names it.
class Header1 {
public:
    explicit Header1(const model::Image& image) : h_(image.rich()) {}
    const rich::RichHeader& h() const { return h_; }
    bool present() const { return h_.present(); }
    std::size_t size() const { return h_.entries.size(); }
    const rich::Entry& entry(std::size_t i) const { return h_.entries[i]; }
    // A damaged header can list a pair twice: the second is "[...#2]".
    std::string path(std::size_t i) const {
        std::uint32_t occurrence = 1;
        for (std::size_t k = 0; k < i; ++k) occurrence += entry(k).compId() == entry(i).compId();
        return "rich.entries[" + KeyText(EntryKey(entry(i)), occurrence) + "]";
    }
    // Entries follow "DanS" and its three words of padding, 8 bytes each.
    Place entryPlace(std::size_t i) const { return h_.dansOffset ? Place{*h_.dansOffset + 16 + 8 * i, 8} : Place{}; }
    Place countPlace(std::size_t i) const {
        return h_.dansOffset ? Place{*h_.dansOffset + 16 + 8 * i + 4, 4} : Place{};
    }
    Place startPlace() const { return h_.dansOffset ? Place{*h_.dansOffset, 16} : Place{}; }
    Place richPlace() const { return Place{h_.richOffset, 4}; }
    Place keyPlace() const { return Place{std::uint64_t{h_.richOffset} + 4, 4}; }
    // What lies between the padding and "Rich" that no whole entry holds (a damaged header's odd word).
    Place restPlace() const {
        if (!h_.dansOffset) return {};
        const std::uint64_t from = *h_.dansOffset + 16 + 8 * h_.entries.size();
        return from < h_.richOffset ? Place{from, h_.richOffset - from} : Place{};
    }

private:
    const rich::RichHeader& h_;
};

void ClaimHeader(Context& ctx, Side side, const Header1& t) {
    ctx.claim(side, t.startPlace(), ClaimKind::Field, "rich.DanS");
    ctx.claim(side, t.richPlace(), ClaimKind::Field, "rich.Rich");
    ctx.claim(side, t.keyPlace(), ClaimKind::Field, "rich.Key");
    ctx.claim(side, t.restPlace(), ClaimKind::Entry, "rich.rest");
}

void EntryOnlyIn(Context& ctx, Side side, const Header1& t, std::size_t i) {
    const Place at = t.entryPlace(i);
    ctx.claim(side, at, ClaimKind::Entry, [&] { return t.path(i); });
    ctx.present(side, t.path(i), Value{EntryKey(t.entry(i)), t.entry(i).compId(), at.offset, at.size});
}

}  // namespace

void MatchRich(Context& ctx) {
    const Header1 x(ctx.a), y(ctx.b);
    if (!x.present() || !y.present()) {
        for (const auto& sideAndHeader : {std::pair{kA, &x}, std::pair{kB, &y}}) {
            // Named, not bound: a lambda below takes `t`, which a structured binding cannot give it in C++20.
            const Side side = sideAndHeader.first;
            const Header1* const t = sideAndHeader.second;
            if (!t->present()) continue;
            ClaimHeader(ctx, side, *t);
            for (std::size_t i = 0; i < t->size(); ++i)
                ctx.claim(side, t->entryPlace(i), ClaimKind::Entry, [&] { return t->path(i); });
            const Place at = t->richPlace();
            ctx.present(side, "rich", Value{std::string(rich::StateText(t->h())), std::nullopt, at.offset, at.size});
        }
        return;
    }
    ctx.madeText("rich.state", rich::StateText(x.h()), rich::StateText(y.h()));
    ctx.claimBoth(x.startPlace(), y.startPlace(), ClaimKind::Field, "rich.DanS");
    ctx.claimBoth(x.richPlace(), y.richPlace(), ClaimKind::Field, "rich.Rich");
    ctx.claimBoth(x.restPlace(), y.restPlace(), ClaimKind::Entry, "rich.rest");
    ctx.number("rich.Key", Number{x.h().key, x.keyPlace()}, Number{y.h().key, y.keyPlace()});
    // A linker's key is the checksum: told only where one header's is not (the computed value).
    const auto checksum = [](const rich::RichHeader& h) {
        if (!h.computedChecksum) return std::string();
        return h.checksumValid() ? std::string("valid") : Context::NumberText(*h.computedChecksum, 8);
    };
    ctx.madeText("rich.checksum", checksum(x.h()), checksum(y.h()));

    const Pairing p = PairByKey<std::uint32_t>(
        x.size(), y.size(), [&](std::size_t i) { return x.entry(i).compId(); },
        [&](std::size_t j) { return y.entry(j).compId(); });
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::uint32_t j = p.partnerOfA[i];
        if (j == Pairing::kNone) {
            EntryOnlyIn(ctx, kA, x, i);
            continue;
        }
        // The compId word is the key: equal in value, its stored bytes differ only with the key.
        const Place ix = x.entryPlace(i), iy = y.entryPlace(j);
        ctx.claimBoth(Place{ix.offset, 4}, Place{iy.offset, 4}, ClaimKind::Entry, [&] { return x.path(i); });
        ctx.number([&] { return x.path(i) + ".count"; }, Number{x.entry(i).count, x.countPlace(i)},
                   Number{y.entry(j).count, y.countPlace(j)}, Traits{.digits = kDecimal});
    }
    for (std::size_t j = 0; j < y.size(); ++j)
        if (p.partnerOfB[j] == Pairing::kNone) EntryOnlyIn(ctx, kB, y, j);
}

}  // namespace korvane::diff
