#include "model/directories/directory_nodes.h"

#include <memory>

#include "model/clr/clr_texts.h"
#include "model/debug/debug_texts.h"
#include "model/delay_imports/delay_imports_texts.h"
#include "model/directory_texts.h"
#include "model/exceptions/exceptions_texts.h"
#include "model/load_config/load_config_texts.h"
#include "model/overlay/overlay_texts.h"
#include "model/relocations/relocations_texts.h"
#include "model/rich/rich_texts.h"
#include "model/tls/tls_texts.h"
#include "pe/number_text.h"

namespace korvane::model {

namespace {

// The text of the field keyed `key`, or empty.
std::string FieldTextOf(const model::FieldTexts& fields, std::string_view key) {
    for (const model::FieldText& f : fields)
        if (f.key == key) return f.text;
    return {};
}

// A part of the structure, titled by the text of its field keyed `titleKey`.
DirectoryNode& AddPart(DirectoryNode& node, model::FieldTexts fields, std::string_view titleKey) {
    std::string title = FieldTextOf(fields, titleKey);
    return node.children.emplace_back(DirectoryNode{std::move(title), {}, std::move(fields), {}});
}

// A notice where the structure's parts stop; none for an empty text.
void AddNotice(DirectoryNode& node, std::string notice) {
    if (notice.empty()) return;
    DirectoryNode n;
    n.title = notice;
    n.fields.push_back({"notice", kNoticeLabel, std::move(notice), std::nullopt});
    node.children.push_back(std::move(n));
}

// Nothing to say of a structure that is there and whole.
std::string StateOf(model::DirectoryState state) {
    if (state == model::DirectoryState::Present) return {};
    return std::string(model::DirectoryStateText(state));
}

FieldText Count(std::string_view key, std::string_view label, std::uint64_t n) {
    return {key, label, Decimal(n), n, {}};
}

FieldText Note(std::string_view key, std::string_view text) { return {key, kNoticeLabel, std::string(text), {}, {}}; }

FieldTexts DelayFunctionFields(const model::delay_imports::DelayImports& d, std::size_t i, pe::Layout layout) {
    namespace delay = model::delay_imports;
    const delay::Function& f = d.functions[i];
    std::array<std::string, 5> texts = delay::FunctionRowTexts(d, i, layout);
    const auto& c = delay::kFunctionColumnCaptions;
    FieldTexts fields = {{"NameTableEntry", c[0], std::move(texts[0]), f.nameTableEntry, {}}};
    if (f.hasHint()) fields.push_back({"Hint", c[1], std::move(texts[1]), f.hint, {}});
    if (f.kind == delay::FunctionKind::ByOrdinal)
        fields.push_back({"Ordinal", "Ordinal", Decimal(f.ordinal), f.ordinal, {}});
    else fields.push_back({"Name", c[2], std::move(texts[2]), {}, {}});
    if (f.hasAddress()) fields.push_back({"AddressTableEntry", c[3], std::move(texts[3]), f.address, {}});
    if (f.hasBoundAddress()) fields.push_back({"BoundAddress", c[4], std::move(texts[4]), d.boundAddress(i), {}});
    return fields;
}

std::string BlockTitle(const model::relocations::Block& b) {
    return "Page " + Hex8(b.pageRva) + ": " + Decimal(b.entryCount) + (b.entryCount == 1 ? " entry" : " entries");
}

FieldTexts RelocationBlockFields(const model::Image& image, const model::relocations::Block& b, std::uint16_t machine) {
    namespace reloc = model::relocations;
    std::array<std::string, 4> texts = reloc::BlockRowTexts(b);
    const auto& c = reloc::kBlockColumnCaptions;
    FieldTexts fields = {{"PageRVA", c[0], std::move(texts[0]), b.pageRva, {}},
                         {"SizeOfBlock", c[1], std::move(texts[1]), b.sizeOfBlock, {}},
                         {"Entries", c[2], std::move(texts[2]), b.entryCount, {}},
                         {"FileOffset", c[3], std::move(texts[3]), b.fileOffset, {}}};
    for (FieldText& f : BlockTypeCountFields(image, b, machine)) fields.push_back(std::move(f));
    if (b.oddSize) fields.push_back(Note("oddSize", "(SizeOfBlock is odd: its last byte belongs to no entry)"));
    if (b.cut) fields.push_back(Note("cut", "(fewer entries read than SizeOfBlock says)"));
    return fields;
}

// The entries of a selected block, up to kMostSelectedRows: the type beside
// the RVA it relocates, a HIGHADJ's parameter after it.
FieldTexts RelocationEntryFields(const model::Image& image, model::relocations::Block b, std::uint16_t machine) {
    namespace reloc = model::relocations;
    const bool leftOut = b.entryCount > kMostSelectedRows;
    if (leftOut) b.entryCount = static_cast<std::uint32_t>(kMostSelectedRows);
    FieldTexts rows;
    for (const reloc::Entry& e : reloc::BlockEntries(image, b)) {
        std::string text = Hex8(e.rva);
        if (e.hasParameter) text += "  parameter " + Hex8(e.parameter);
        rows.push_back({"entry", reloc::TypeName(e.type, machine), std::move(text), e.rva, {}});
    }
    if (leftOut) rows.push_back(Note("notice", kRowsLeftOutText));
    return rows;
}

struct GuardTable {
    std::string_view name;
    model::load_config::Table model::load_config::LoadConfig::*table;
};

std::span<const GuardTable> GuardTables() {
    namespace lc = model::load_config;
    static constexpr GuardTable kTables[] = {
        {"SEHandlerTable", &lc::LoadConfig::seHandlers},
        {"GuardCFFunctionTable", &lc::LoadConfig::guardCfFunctions},
        {"GuardAddressTakenIatEntryTable", &lc::LoadConfig::guardIatEntries},
        {"GuardLongJumpTargetTable", &lc::LoadConfig::guardLongJumpTargets},
        {"GuardEHContinuationTable", &lc::LoadConfig::guardEhContinuations},
    };
    return kTables;
}

FieldTexts LoadConfigTableFields(const model::load_config::Table& t) {
    FieldTexts fields = {Count("Count", "Count", t.count), Count("EntriesRead", "Entries read", t.rvas.size())};
    if (t.stride != 0) fields.push_back(Count("Stride", "Metadata bytes", t.stride));
    const std::string_view notice = model::load_config::TableNotice(t);
    if (!notice.empty()) fields.push_back(Note("notice", notice));
    return fields;
}

// A guard table's entries, up to kMostSelectedRows: each RVA, its metadata
// byte after it with its flags named.
FieldTexts LoadConfigTableRows(const model::load_config::Table& t) {
    namespace lc = model::load_config;
    FieldTexts rows;
    const std::size_t n = std::min(t.rvas.size(), kMostSelectedRows);
    rows.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        FieldText row{"entry", "RVA", Hex8(t.rvas[i]), t.rvas[i], {}};
        if (i < t.metadata.size()) {
            row.text += "  flags " + Hex8(t.metadata[i]);
            row.flags = lc::GuardEntryFlagNames(t.metadata[i]);
            for (const std::string& name : row.flags) row.text += " " + name;
        }
        rows.push_back(std::move(row));
    }
    if (n < t.rvas.size()) rows.push_back(Note("notice", kRowsLeftOutText));
    return rows;
}

}  // namespace

DirectoryNode RichNode(const model::Image& image) {
    namespace rich = model::rich;
    const rich::RichHeader& h = image.rich();
    DirectoryNode node{std::string(kRichTitle), {}, rich::HeaderFields(h, image.limits().rich), {}};
    if (h.state != rich::State::Valid) node.state = std::string(rich::StateText(h));
    else if (h.computedChecksum && !h.checksumValid()) node.state = "checksum invalid";
    for (const rich::Entry& e : h.entries) {
        DirectoryNode& entry = AddPart(node, rich::EntryFields(e), "product");
        if (entry.title.empty()) entry.title = "Product " + FieldTextOf(entry.fields, "productId");
        entry.title += ", build " + FieldTextOf(entry.fields, "build");
    }
    if (h.searchCut) AddNotice(node, rich::SearchCutText(image.limits().rich));
    return node;
}

DirectoryNode DebugNode(const model::Image& image) {
    namespace debug = model::debug;
    const debug::DebugDirectory& d = image.debug();
    const debug::Limits& limits = image.limits().debug;
    DirectoryNode node{std::string(kDebugTitle), StateOf(d.state), debug::DirectoryFields(d), {}};
    for (const debug::Entry& e : d.entries) AddPart(node, debug::EntryFields(e, limits), "type");
    AddNotice(node, debug::NoticeText(d, limits));
    return node;
}

DirectoryNode TlsNode(const model::Image& image) {
    namespace tls = model::tls;
    const tls::TlsDirectory& t = image.tls();
    DirectoryNode node{std::string(kTlsTitle), StateOf(t.state), tls::DirectoryFields(t), {}};
    for (const tls::Callback& c : t.callbacks) AddPart(node, tls::CallbackFields(t, c, image.sections()), "va");
    AddNotice(node, tls::ListEndText(t, image.limits().tls));
    return node;
}

DirectoryNode ClrNode(const model::Image& image) {
    namespace clr = model::clr;
    const clr::ClrDirectory& c = image.clr();
    const clr::Limits& limits = image.limits().clr;
    DirectoryNode node{std::string(kClrTitle), StateOf(c.state), clr::HeaderFields(c), {}};
    if (c.state != clr::State::Present) return node;
    // The metadata root's fields after the header's, its state leading them.
    const clr::Metadata& m = c.metadata;
    for (model::FieldText& f : clr::MetadataFields(m, limits)) node.fields.push_back(std::move(f));
    if (m.state != clr::MetadataState::Present) node.state = "metadata " + std::string(clr::MetadataStateText(m.state));
    for (const clr::Stream& s : m.streams) {
        DirectoryNode& stream = AddPart(node, clr::StreamFields(s), "name");
        if (stream.title.empty()) stream.title = "(empty name)";
    }
    AddNotice(node, clr::StreamsEndText(m, limits));
    return node;
}

DirectoryNode OverlayNode(const model::Image& image) {
    namespace overlay = model::overlay;
    const overlay::Overlay& o = image.overlay();
    DirectoryNode node{std::string(kOverlayTitle), {}, overlay::OverlayFields(o), {}};
    if (!o.present()) node.state = std::string(overlay::StateText(o));
    return node;
}

DirectoryNode DelayImportsNode(const model::Image& image) {
    namespace delay = model::delay_imports;
    // Shared by the function nodes, which make their rows when selected.
    const auto d = std::make_shared<const delay::DelayImports>(delay::DecodeDelayImports(image));
    const pe::Layout layout = image.layout();
    DirectoryNode node{
        std::string(kDelayImportsTitle), std::string(DecoderStateText(d->state)), DelayImportsFields(*d), {}};
    std::size_t shown = 0;
    for (const delay::Descriptor& desc : d->descriptors) {
        DirectoryNode& dll =
            node.children.emplace_back(DirectoryNode{delay::DllText(desc), {}, DelayDescriptorFields(desc), {}});
        const std::size_t end = std::size_t{desc.firstFunction} + desc.functionCount;
        for (std::size_t i = desc.firstFunction; i < end; ++i) {
            if (shown == kMostPartsShown) {
                AddNotice(dll, std::string(kPartsLeftOutText));
                break;
            }
            ++shown;
            DirectoryNode& f = dll.children.emplace_back(DirectoryNode{delay::FunctionText(*d, i, layout), {}, {}, {}});
            f.selectedRows = [d, i, layout] { return DelayFunctionFields(*d, i, layout); };
        }
    }
    AddNotice(node, std::string(delay::ListNotice(*d)));
    return node;
}

DirectoryNode RelocationsNode(const model::Image& image) {
    namespace reloc = model::relocations;
    const reloc::Relocations r = reloc::DecodeRelocations(image);
    const std::uint16_t machine = image.nt().file.machine;
    DirectoryNode node{
        std::string(kRelocationsTitle), std::string(DecoderStateText(r.state)), RelocationsFields(r, machine), {}};
    const model::Image* im = &image;
    for (std::size_t i = 0; i < r.blocks.size(); ++i) {
        if (i == kMostPartsShown) {
            AddNotice(node, std::string(kPartsLeftOutText));
            return node;
        }
        const reloc::Block& b = r.blocks[i];
        DirectoryNode& block =
            node.children.emplace_back(DirectoryNode{BlockTitle(b), {}, RelocationBlockFields(image, b, machine), {}});
        block.selectedRows = [im, b, machine] { return RelocationEntryFields(*im, b, machine); };
    }
    AddNotice(node, std::string(reloc::EndText(r.end)));
    return node;
}

DirectoryNode LoadConfigNode(const model::Image& image) {
    namespace lc = model::load_config;
    const auto c = std::make_shared<const lc::LoadConfig>(lc::DecodeLoadConfig(image));
    DirectoryNode node{
        std::string(kLoadConfigTitle), std::string(DecoderStateText(c->state)), lc::LoadConfigFields(*c), {}};
    for (const std::string_view notice : lc::Notices(*c)) AddNotice(node, std::string(notice));
    for (const GuardTable& t : GuardTables()) {
        const lc::Table& table = (*c).*t.table;
        if (table.state == lc::TableState::Absent) continue;
        DirectoryNode& part =
            node.children.emplace_back(DirectoryNode{std::string(t.name), {}, LoadConfigTableFields(table), {}});
        if (table.state == lc::TableState::Unmapped) part.state = "unreadable: its address is not in the image";
        const lc::Table lc::LoadConfig::*member = t.table;
        if (!table.rvas.empty()) part.selectedRows = [c, member] { return LoadConfigTableRows((*c).*member); };
    }
    return node;
}

DirectoryNode ExceptionsNode(const model::Image& image) {
    namespace ex = model::exceptions;
    const ex::Exceptions t = ex::DecodeExceptions(image);
    DirectoryNode node{std::string(kExceptionsTitle), {}, ex::ExceptionFields(t), {}};
    if (t.state == ex::State::Unsupported) node.state = "not read for this machine";
    else node.state = std::string(DecoderStateText(t.state));
    if (node.state.empty() && !t.sorted) node.state = "unsorted";
    if (node.state.empty() && (t.remainder != 0 || t.malformedEntries != 0)) node.state = "malformed";
    for (std::string& notice : ex::Notices(t)) AddNotice(node, std::move(notice));
    return node;
}

namespace {

constexpr DirectoryProvider kProviders[] = {RichNode,        DebugNode,      TlsNode,
                                            ClrNode,         OverlayNode,    DelayImportsNode,
                                            RelocationsNode, LoadConfigNode, ExceptionsNode};

}  // namespace

FieldTexts DelayImportsFields(const delay_imports::DelayImports& d) {
    return {{"VirtualAddress", "VirtualAddress", Hex8(d.entry.virtualAddress), d.entry.virtualAddress, {}},
            {"Size", "Size", Hex8(d.entry.size), d.entry.size, {}},
            Count("DLLs", "DLLs", d.descriptors.size()),
            Count("Functions", "Functions", d.functions.size())};
}

FieldTexts DelayDescriptorFields(const delay_imports::Descriptor& d) {
    FieldTexts fields = delay_imports::DescriptorFields(d);
    const std::string_view addressing = delay_imports::AddressingText(d.addressing);
    if (!addressing.empty()) fields.push_back(Note("addressing", addressing));
    const std::string_view end = delay_imports::TableEndText(d.tableEnd);
    if (!end.empty()) fields.push_back(Note("functionsEnd", end));
    return fields;
}

FieldTexts RelocationsFields(const relocations::Relocations& r, std::uint16_t machine) {
    FieldTexts fields = relocations::DirectoryFields(r);
    for (FieldText& f : relocations::TypeCountFields(r, machine)) fields.push_back(std::move(f));
    return fields;
}

FieldTexts BlockTypeCountFields(const model::Image& image, const relocations::Block& b, std::uint16_t machine) {
    const std::array<std::uint32_t, relocations::kTypes> counts = relocations::BlockTypeCounts(image, b);
    FieldTexts fields;
    for (std::uint32_t t = 0; t < relocations::kTypes; ++t) {
        if (counts[t] == 0) continue;
        const std::string_view name = relocations::TypeName(static_cast<std::uint8_t>(t), machine);
        fields.push_back(Count(name, name, counts[t]));
    }
    return fields;
}

std::span<const DirectoryProvider> DirectoryProviders() { return kProviders; }

std::vector<DirectoryNode> DirectoryNodes(const model::Image& image) {
    std::vector<DirectoryNode> nodes;
    if (!image.valid()) return nodes;
    nodes.reserve(std::size(kProviders));
    for (const DirectoryProvider provider : kProviders) nodes.push_back(provider(image));
    return nodes;
}

}  // namespace korvane::model
