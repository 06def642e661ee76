#include "model/directories/directory_nodes.h"

#include "model/clr/clr_texts.h"
#include "model/debug/debug_texts.h"
#include "model/directory_texts.h"
#include "model/overlay/overlay_texts.h"
#include "model/rich/rich_texts.h"
#include "model/tls/tls_texts.h"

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

DirectoryNode RichNode(const model::Image& image) {
    namespace rich = model::rich;
    const rich::RichHeader& h = image.rich();
    DirectoryNode node{"Rich Header", {}, rich::HeaderFields(h, image.limits().rich), {}};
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
    DirectoryNode node{"Debug Directory", StateOf(d.state), debug::DirectoryFields(d), {}};
    for (const debug::Entry& e : d.entries) AddPart(node, debug::EntryFields(e, limits), "type");
    AddNotice(node, debug::NoticeText(d, limits));
    return node;
}

DirectoryNode TlsNode(const model::Image& image) {
    namespace tls = model::tls;
    const tls::TlsDirectory& t = image.tls();
    DirectoryNode node{"TLS Directory", StateOf(t.state), tls::DirectoryFields(t), {}};
    for (const tls::Callback& c : t.callbacks) AddPart(node, tls::CallbackFields(t, c, image.sections()), "va");
    AddNotice(node, tls::ListEndText(t, image.limits().tls));
    return node;
}

DirectoryNode ClrNode(const model::Image& image) {
    namespace clr = model::clr;
    const clr::ClrDirectory& c = image.clr();
    const clr::Limits& limits = image.limits().clr;
    DirectoryNode node{"CLR Header", StateOf(c.state), clr::HeaderFields(c), {}};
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
    DirectoryNode node{"Overlay", {}, overlay::OverlayFields(o), {}};
    if (!o.present()) node.state = std::string(overlay::StateText(o));
    return node;
}

constexpr DirectoryProvider kProviders[] = {RichNode, DebugNode, TlsNode, ClrNode, OverlayNode};

}  // namespace

std::span<const DirectoryProvider> DirectoryProviders() { return kProviders; }

std::vector<DirectoryNode> DirectoryNodes(const model::Image& image) {
    std::vector<DirectoryNode> nodes;
    if (!image.valid()) return nodes;
    nodes.reserve(std::size(kProviders));
    for (const DirectoryProvider provider : kProviders) nodes.push_back(provider(image));
    return nodes;
}

}  // namespace korvane::model
