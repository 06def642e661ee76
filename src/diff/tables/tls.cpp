// The TLS directory: its fields by name (addresses as wide as each image's
// layout makes them), and its callbacks by their place in the list.

#include "diff/tables.h"
#include "model/tls/tls_directory.h"

namespace korvane::diff {

namespace {

namespace tls = model::tls;

struct TlsField {
    std::string_view name;
    bool address;  // a VA, as wide as the layout's addresses; else 4 bytes
};
constexpr TlsField kFields[] = {
    {"StartAddressOfRawData", true}, {"EndAddressOfRawData", true}, {"AddressOfIndex", true},
    {"AddressOfCallBacks", true},    {"SizeOfZeroFill", false},     {"Characteristics", false},
};

std::uint64_t FieldValue(const tls::TlsDirectory& d, std::size_t f) {
    switch (f) {
    case 0:
        return d.startAddressOfRawData;
    case 1:
        return d.endAddressOfRawData;
    case 2:
        return d.addressOfIndex;
    case 3:
        return d.addressOfCallBacks;
    case 4:
        return d.sizeOfZeroFill;
    default:
        return d.characteristics;
    }
}

// One image's TLS directory as the diff names it.
class Directory1 {
public:
    explicit Directory1(const model::Image& image) : image_(image), dir_(image.tls()) {}
    const tls::TlsDirectory& dir() const { return dir_; }
    bool present() const { return dir_.state == tls::State::Present || dir_.state == tls::State::Truncated; }
    std::uint32_t addressSize() const { return image_.nt().traits().thunkSize; }
    std::uint8_t digits() const { return static_cast<std::uint8_t>(image_.nt().traits().hexDigits); }
    std::uint32_t size() const { return 4 * addressSize() + 8; }
    // Where field `f` lies, where the directory does and the field is in the file.
    Place fieldPlace(std::size_t f) const {
        if (!present()) return {};
        const std::uint32_t at = f < 4 ? static_cast<std::uint32_t>(f) * addressSize()
                                       : 4 * addressSize() + static_cast<std::uint32_t>(f - 4) * 4;
        const std::uint32_t size = f < 4 ? addressSize() : 4;
        if (dir_.offset + at + size > image_.bytes().size()) return {};
        return Place{dir_.offset + at, size};
    }
    Place directoryPlace() const { return present() ? Place{dir_.offset, size()} : Place{}; }
    // Callback `i`'s entry in the list.
    Place callbackPlace(std::size_t i) const {
        const std::uint64_t rva = dir_.addressOfCallBacks - image_.nt().optional.imageBase + i * addressSize();
        if (dir_.addressOfCallBacks < image_.nt().optional.imageBase || rva > 0xFFFFFFFFu) return {};
        const auto at = image_.loaderRvaToOffset(static_cast<std::uint32_t>(rva));
        return at ? Place{*at, addressSize()} : Place{};
    }

private:
    const model::Image& image_;
    const tls::TlsDirectory& dir_;
};

std::string CallbackPath(std::size_t i) { return "tls.callbacks[" + std::to_string(i) + "]"; }

void CallbackOnlyIn(Context& ctx, Side side, const Directory1& t, std::size_t i) {
    const Place at = t.callbackPlace(i);
    ctx.claim(side, at, ClaimKind::Field, [&] { return CallbackPath(i); });
    const std::uint64_t va = t.dir().callbacks[i].va;
    ctx.present(side, CallbackPath(i), Value{Context::NumberText(va, t.digits()), va, at.offset, at.size});
}

void DirectoryOnlyIn(Context& ctx, Side side, const Directory1& t) {
    const Place at = t.directoryPlace();
    ctx.claim(side, at, ClaimKind::Entry, "tls");
    for (std::size_t i = 0; i < t.dir().callbacks.size(); ++i)
        ctx.claim(side, t.callbackPlace(i), ClaimKind::Field, [&] { return CallbackPath(i); });
    ctx.present(side, "tls", Value{Context::NumberText(t.dir().offset, 8), t.dir().offset, at.offset, at.size});
}

}  // namespace

void MatchTls(Context& ctx) {
    const Directory1 x(ctx.a), y(ctx.b);
    if (!x.present() || !y.present()) {
        if (x.present()) DirectoryOnlyIn(ctx, kA, x);
        if (y.present()) DirectoryOnlyIn(ctx, kB, y);
        return;
    }
    for (std::size_t f = 0; f < std::size(kFields); ++f) {
        const std::uint8_t dx = kFields[f].address ? x.digits() : 8, dy = kFields[f].address ? y.digits() : 8;
        ctx.number([&] { return "tls." + std::string(kFields[f].name); },
                   Number{FieldValue(x.dir(), f), x.fieldPlace(f), dx},
                   Number{FieldValue(y.dir(), f), y.fieldPlace(f), dy});
    }
    const auto& cx = x.dir().callbacks;
    const auto& cy = y.dir().callbacks;
    const std::size_t common = std::min(cx.size(), cy.size());
    for (std::size_t i = 0; i < common; ++i)
        ctx.number([&] { return CallbackPath(i); }, Number{cx[i].va, x.callbackPlace(i), x.digits()},
                   Number{cy[i].va, y.callbackPlace(i), y.digits()});
    for (std::size_t i = common; i < cx.size(); ++i) CallbackOnlyIn(ctx, kA, x, i);
    for (std::size_t i = common; i < cy.size(); ++i) CallbackOnlyIn(ctx, kB, y, i);
    // The zero entry that ends each list: where a list grew or shrank, it moved.
    const auto end = [](const Directory1& t) {
        return t.dir().listEnd == tls::ListEnd::Terminator ? t.callbackPlace(t.dir().callbacks.size()) : Place{};
    };
    ctx.claimBoth(end(x), end(y), ClaimKind::Field, "tls.callbacks.end");
}

}  // namespace korvane::diff
