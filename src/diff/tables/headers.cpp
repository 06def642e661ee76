// The headers: the DOS header and its stub, the NT headers' signature, the
// file header, the optional header in either layout, the data directory
// table, and the file's size.

#include <array>

#include "diff/tables.h"
#include "image/image_file.h"
#include "model/headers/pe_info_texts.h"
#include "pe/offsets.h"

namespace korvane::diff {

namespace {

// Compares the headers of two images field by field, handing each value to the Context with the
// place of its bytes in the file. MatchHeaders runs the DOS part, then the NT part, then compares
// the file sizes. The NT fields come from the table kNtFields, whose offsets NtField resolves for
// each image separately, so a PE32 file can be compared with a PE32+ one. Values are mostly read
// from the header copies held by the image, while NT places are file offsets found by adding
// e_lfanew.
struct HeaderField {
    std::string_view path;
    // From the start of its header copy; a size of 0 where the layout has no such field.
    std::uint16_t at32, size32, at64, size64;
    Traits traits;
};

// The position in the list is the offset: word i lies at 2 * i, so e_lfarlc, at index 12, is read
// at 0x18. Inserting or reordering a name shifts the ones after it.
constexpr std::array<std::string_view, 18> kDosWords = {
    "e_magic", "e_cblp", "e_cp", "e_crlc",   "e_cparhdr", "e_minalloc", "e_maxalloc", "e_ss",     "e_sp",
    "e_csum",  "e_ip",   "e_cs", "e_lfarlc", "e_ovno",    "e_res[0]",   "e_res[1]",   "e_res[2]", "e_res[3]"};
// Continues at 0x24, right after the 18 words above, and ends at 0x3B, just before e_lfanew.
constexpr std::array<std::string_view, 12> kDosWordsAfterRes = {"e_oemid",   "e_oeminfo", "e_res2[0]", "e_res2[1]",
                                                                "e_res2[2]", "e_res2[3]", "e_res2[4]", "e_res2[5]",
                                                                "e_res2[6]", "e_res2[7]", "e_res2[8]", "e_res2[9]"};

// The image goes unused; the parameter is there because Traits.text takes this function and
// MachineOf alike.
std::string FileSizeOf(std::uint64_t value, const model::Image&) { return FileSizeText(value); }

// The cast loses nothing, as the Machine field is loaded from two bytes.
std::string MachineOf(std::uint64_t value, const model::Image& image) {
    return views::MachineText(static_cast<std::uint16_t>(value), image.layout());
}

constexpr Traits kFlagsOfFile{.flags = FlagSet::File};
constexpr Traits kFlagsOfDll{.flags = FlagSet::Dll};
constexpr Traits kRva{.rva = true};

// From the start of the NT headers; PE32's offsets, then PE32+'s.
constexpr HeaderField kNtFields[] = {
    {"ntHeaders.Signature", 0x00, 4, 0x00, 4, {}},
    {"fileHeader.Machine", 0x04, 2, 0x04, 2, {.text = &MachineOf}},
    {"fileHeader.NumberOfSections", 0x06, 2, 0x06, 2, {}},
    {"fileHeader.TimeDateStamp", 0x08, 4, 0x08, 4, {.noise = Noise::Timestamps}},
    {"fileHeader.PointerToSymbolTable", 0x0C, 4, 0x0C, 4, {}},
    {"fileHeader.NumberOfSymbols", 0x10, 4, 0x10, 4, {}},
    {"fileHeader.SizeOfOptionalHeader", 0x14, 2, 0x14, 2, {}},
    {"fileHeader.Characteristics", 0x16, 2, 0x16, 2, kFlagsOfFile},
    {"optionalHeader.Magic", 0x18, 2, 0x18, 2, {}},
    {"optionalHeader.MajorLinkerVersion", 0x1A, 1, 0x1A, 1, {}},
    {"optionalHeader.MinorLinkerVersion", 0x1B, 1, 0x1B, 1, {}},
    {"optionalHeader.SizeOfCode", 0x1C, 4, 0x1C, 4, {}},
    {"optionalHeader.SizeOfInitializedData", 0x20, 4, 0x20, 4, {}},
    {"optionalHeader.SizeOfUninitializedData", 0x24, 4, 0x24, 4, {}},
    {"optionalHeader.AddressOfEntryPoint", 0x28, 4, 0x28, 4, kRva},
    {"optionalHeader.BaseOfCode", 0x2C, 4, 0x2C, 4, kRva},
    {"optionalHeader.BaseOfData", 0x30, 4, 0, 0, kRva},
    {"optionalHeader.ImageBase", 0x34, 4, 0x30, 8, {}},
    {"optionalHeader.SectionAlignment", 0x38, 4, 0x38, 4, {}},
    {"optionalHeader.FileAlignment", 0x3C, 4, 0x3C, 4, {}},
    {"optionalHeader.MajorOperatingSystemVersion", 0x40, 2, 0x40, 2, {}},
    {"optionalHeader.MinorOperatingSystemVersion", 0x42, 2, 0x42, 2, {}},
    {"optionalHeader.MajorImageVersion", 0x44, 2, 0x44, 2, {}},
    {"optionalHeader.MinorImageVersion", 0x46, 2, 0x46, 2, {}},
    {"optionalHeader.MajorSubsystemVersion", 0x48, 2, 0x48, 2, {}},
    {"optionalHeader.MinorSubsystemVersion", 0x4A, 2, 0x4A, 2, {}},
    {"optionalHeader.Win32VersionValue", 0x4C, 4, 0x4C, 4, {}},
    {"optionalHeader.SizeOfImage", 0x50, 4, 0x50, 4, {}},
    {"optionalHeader.SizeOfHeaders", 0x54, 4, 0x54, 4, {}},
    {"optionalHeader.CheckSum", 0x58, 4, 0x58, 4, {.noise = Noise::CheckSum}},
    {"optionalHeader.Subsystem", 0x5C, 2, 0x5C, 2, {}},
    {"optionalHeader.DllCharacteristics", 0x5E, 2, 0x5E, 2, kFlagsOfDll},
    {"optionalHeader.SizeOfStackReserve", 0x60, 4, 0x60, 8, {}},
    {"optionalHeader.SizeOfStackCommit", 0x64, 4, 0x68, 8, {}},
    {"optionalHeader.SizeOfHeapReserve", 0x68, 4, 0x70, 8, {}},
    {"optionalHeader.SizeOfHeapCommit", 0x6C, 4, 0x78, 8, {}},
    {"optionalHeader.LoaderFlags", 0x70, 4, 0x80, 4, {}},
    {"optionalHeader.NumberOfRvaAndSizes", 0x74, 4, 0x84, 4, {}},
};

// Any size other than 1, 2 or 4 is read as eight bytes, so a size of 0 must be sorted out before
// the call, as NtField does.
std::uint64_t Load(const std::uint8_t* p, std::uint32_t size) {
    switch (size) {
    case 1:
        return *p;
    case 2:
        return LoadU16(p);
    case 4:
        return LoadU32(p);
    default:
        return LoadU64(p);
    }
}

// The field of one side: its value from the header copy (zero where the
// file lacks it, as the loader reads it), where it lies, and its digits.
struct Side1 {
    // False means that the layout has no such field, which differs from a field that is there and
    // reads as zero.
    bool has = false;
    Number number;
};
// Picks offset and size by the image's own layout. ImageBase is 4 bytes at 0x34 in PE32 but 8
// bytes at 0x30 in PE32+; with e_lfanew at 0x80, the latter's place is 0xB0.
Side1 NtField(const model::Image& image, const HeaderField& f) {
    const bool wide = image.layout() == pe::Layout::Pe32Plus;
    const std::uint32_t at = wide ? f.at64 : f.at32, size = wide ? f.size64 : f.size32;
    if (size == 0) return {};
    Side1 s;
    s.has = true;
    s.number.value = Load(image.headers().ntHeaders.data() + at, size);
    // e_lfanew comes from the file and may be large, so it is widened before the addition to keep
    // the sum from wrapping at 32 bits.
    s.number.place = Place{std::uint64_t{image.headers().e_lfanew} + at, size};
    // An eight-byte value needs 16 hex digits to be shown in full.
    if (size == 8) s.number.digits = 16;
    return s;
}

void MatchDosHeader(Context& ctx) {
    // The DOS header starts the file, so the offset in the copy is also the place in the file.
    const auto word = [&](std::string_view name, std::uint32_t at) {
        const auto field = [&](const model::Image& image) {
            return Number{LoadU16(image.headers().dosHeader.data() + at), Place{at, 2}};
        };
        ctx.number([&] { return "dosHeader." + std::string(name); }, field(ctx.a), field(ctx.b));
    };
    for (std::uint32_t i = 0; i < kDosWords.size(); ++i) word(kDosWords[i], 2 * i);
    for (std::uint32_t i = 0; i < kDosWordsAfterRes.size(); ++i) word(kDosWordsAfterRes[i], 0x24 + 2 * i);
    const auto lfanew = [](const model::Image& image) {
        return Number{image.headers().e_lfanew, Place{pe::kLfanewOffset, 4}};
    };
    // Compared apart from the words because it is four bytes wide.
    ctx.number("dosHeader.e_lfanew", lfanew(ctx.a), lfanew(ctx.b));

    // The stub between the DOS header and the NT headers (where the Rich header lives).
    const auto stub = [](const model::Image& image) {
        // e_lfanew may point past the end of the file, so the stub stops at whichever comes first.
        const std::uint64_t end = std::min<std::uint64_t>(image.headers().e_lfanew, image.bytes().size());
        // An e_lfanew inside the DOS header gives an empty stub; the plain subtraction would wrap
        // to a huge size. With e_lfanew at 0x100 the stub is 0xC0 bytes.
        const std::uint64_t size = end > pe::kDosHeaderSize ? end - pe::kDosHeaderSize : 0;
        // An empty stub keeps the pointer at the start of the data, so that it is not moved past
        // the end of a very short file.
        return std::span<const std::uint8_t>(image.bytes().data() + (size ? pe::kDosHeaderSize : 0), size);
    };
    const auto sa = stub(ctx.a), sb = stub(ctx.b);
    const Place pa{pe::kDosHeaderSize, sa.size()}, pb{pe::kDosHeaderSize, sb.size()};
    ctx.data("dosStub", ctx.claimBoth(pa, pb, ClaimKind::Data, "dosStub"), sa, pa, sb, pb);
}

// Fields found in both layouts are compared even where their widths differ. BaseOfData is the one
// row with a size of 0, so it is what gets reported for one side when a PE32 file meets a PE32+
// file.
void MatchNtHeaders(Context& ctx) {
    for (const HeaderField& f : kNtFields) {
        const Side1 x = NtField(ctx.a, f), y = NtField(ctx.b, f);
        if (x.has && y.has) {
            ctx.number(f.path, x.number, y.number, f.traits);
        } else if (x.has || y.has) {
            const Side side = x.has ? kA : kB;
            const Side1& s = x.has ? x : y;
            // The bytes are claimed as well as presented, with the same noise class for both.
            ctx.claim(side, s.number.place, ClaimKind::Field, f.path, f.traits.noise);
            ctx.present(side, std::string(f.path), ctx.numberValue(s.number, f.traits, side), f.traits.noise);
        }
    }
    for (std::uint32_t i = 0; i < pe::kDataDirectoryEntries; ++i) {
        const auto entry = [i](const model::Image& image, std::uint32_t part) {
            // The table's start depends on the layout: 0x78 in PE32 and 0x88 in PE32+, counted
            // from the NT headers. Part 0 is the address and part 4 the size, so the size in
            // PE32's entry 1 is at 0x84.
            const std::uint32_t at = image.nt().traits().dataDirectoryOffset + i * pe::kDataDirectoryEntrySize + part;
            return Number{LoadU32(image.headers().ntHeaders.data() + at),
                          Place{std::uint64_t{image.headers().e_lfanew} + at, 4}};
        };
        const std::string_view name = pe::kDataDirectoryNames[i].key;
        const auto path = [name](std::string_view field) {
            return "dataDirectories[" + std::string(name) + "]." + std::string(field);
        };
        // The certificate table's address is a file offset, not an RVA;
        // its entry changes whenever the file is signed again.
        const Noise noise = i == 4 ? Noise::Signature : Noise::None;
        // Index 4 is the certificate table, so its address is kept out of the RVA treatment.
        ctx.number([&] { return path("VirtualAddress"); }, entry(ctx.a, 0), entry(ctx.b, 0),
                   Traits{.noise = noise, .rva = i != 4});
        ctx.number([&] { return path("Size"); }, entry(ctx.a, 4), entry(ctx.b, 4), Traits{.noise = noise});
    }
}

}  // namespace

void MatchHeaders(Context& ctx) {
    MatchDosHeader(ctx);
    MatchNtHeaders(ctx);
    // A size that differs only by the overlay's is the overlay's to hide;
    // one that differs only by the certificate table's, the signature's
    // (when that option is chosen: a signature is most often the overlay).
    const std::uint64_t sa = ctx.a.bytes().size(), sb = ctx.b.bytes().size();
    // If the overlays start at the same offset, what comes before them is equally long, and a
    // difference in size can only lie in the overlay.
    Noise sizeNoise = OverlayStart(ctx.a) == OverlayStart(ctx.b) ? Noise::Overlay : Noise::None;
    // Overlay is kept unless ignoreSignature is set, in which case Signature may replace it. Sizes
    // of 10000 and 10500 with certificate tables of 2000 and 2500 both leave 8000, so the
    // difference counts as the signature's.
    if ((sizeNoise == Noise::None || ctx.options.ignoreSignature) &&
        sa - CertificateTableIn(ctx.a).size == sb - CertificateTableIn(ctx.b).size)
        sizeNoise = Noise::Signature;
    // The size is not stored in any header field, so both places are empty.
    ctx.number("fileSize", Number{sa, {}}, Number{sb, {}}, Traits{.noise = sizeNoise, .text = &FileSizeOf});
}

}  // namespace korvane::diff
