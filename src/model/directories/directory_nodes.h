#pragma once
// What the Directories page shows of each structure, as plain values: a
// node for the structure with its state, its fields and the nodes of its
// parts (a debug entry, a TLS callback, a CLR stream). Each structure is
// one provider, a function of the image model; the page lists whatever the
// providers give, in their order, so a new structure is one more provider.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/delay_imports/delay_imports.h"
#include "model/directory_texts.h"
#include "model/field_text.h"
#include "model/image.h"
#include "model/relocations/relocations.h"

namespace korvane::model {

struct DirectoryNode {
    std::string title;
    // What is wrong with it (absent, damaged, ...); empty when nothing is.
    std::string state;
    FieldTexts fields;
    // Its parts, in the structure's order; what a limit or the file left
    // out is said by a last node whose title is the notice.
    std::vector<DirectoryNode> children;
    // Rows made only when the node is selected, shown after its fields: the
    // entries of a relocation block or of a guard table, which no page makes
    // for every part of a large table at once. Empty: none.
    std::function<FieldTexts()> selectedRows = {};
};

using DirectoryProvider = DirectoryNode (*)(const Image& image);

// The structures the page shows, in its order.
std::span<const DirectoryProvider> DirectoryProviders();

// Every provider's node for `image`.
std::vector<DirectoryNode> DirectoryNodes(const model::Image& image);

// The parts a page makes for one structure (relocation blocks, delay-load
// functions over all DLLs): what lies beyond is said by a notice.
inline constexpr std::size_t kMostPartsShown = 65536;
// The rows a selected part makes at most (a relocation block's entries):
// a block covers one page, whose 12-bit offsets number 4096.
inline constexpr std::size_t kMostSelectedRows = 65536;

// What a selected part's rows end with where it has more.
inline constexpr std::string_view kRowsLeftOutText = "(more entries not shown on this page: the first 65536 are shown)";
// What a structure's parts end with where the page left some out.
inline constexpr std::string_view kPartsLeftOutText =
    "(more not shown on this page: the first 65536 are shown, korvane-dump lists them all)";

// Each structure's title, also its korvane-dump part's.
inline constexpr std::string_view kRichTitle = "Rich Header", kDebugTitle = "Debug Directory",
                                  kTlsTitle = "TLS Directory", kDelayImportsTitle = "Delay-Load Imports",
                                  kRelocationsTitle = "Base Relocations", kLoadConfigTitle = "Load Config",
                                  kExceptionsTitle = "Exceptions", kClrTitle = "CLR Header", kOverlayTitle = "Overlay";

// The providers, each a structure's node.
DirectoryNode RichNode(const Image& image);
DirectoryNode DebugNode(const Image& image);
DirectoryNode TlsNode(const Image& image);
DirectoryNode DelayImportsNode(const Image& image);
DirectoryNode RelocationsNode(const Image& image);
DirectoryNode LoadConfigNode(const Image& image);
DirectoryNode ExceptionsNode(const Image& image);
DirectoryNode ClrNode(const Image& image);
DirectoryNode OverlayNode(const Image& image);

// The state of a structure whose decoder says Absent, Unreadable or Present,
// as the page shows it: nothing to say of one present.
template <class State>
std::string_view DecoderStateText(State state) {
    if (state == State::Absent) return DirectoryStateText(DirectoryState::Absent);
    if (state == State::Unreadable) return DirectoryStateText(DirectoryState::Unreadable);
    return {};
}

// The fields of the delay-load import directory (its entry, the DLLs and
// functions read) and of one descriptor (its eight fields, then notes on its
// addressing and on where its functions end, where they apply).
FieldTexts DelayImportsFields(const delay_imports::DelayImports& d);
FieldTexts DelayDescriptorFields(const delay_imports::Descriptor& d);
// The base relocation directory's fields, then its entries counted by type.
FieldTexts RelocationsFields(const relocations::Relocations& r, std::uint16_t machine);
// A block's entries counted by type, lowest type first, those it has.
FieldTexts BlockTypeCountFields(const model::Image& image, const relocations::Block& b, std::uint16_t machine);

// The label of a notice node's one field.
inline constexpr std::string_view kNoticeLabel = "Note";

}  // namespace korvane::model
