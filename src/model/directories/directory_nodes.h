#pragma once
// What the Directories page shows of each structure, as plain values: a
// node for the structure with its state, its fields and the nodes of its
// parts (a debug entry, a TLS callback, a CLR stream). Each structure is
// one provider, a function of the image model; the page lists whatever the
// providers give, in their order, so a new structure is one more provider.

#include <span>
#include <string>
#include <vector>

#include "model/field_text.h"
#include "model/image.h"

namespace korvane::model {

struct DirectoryNode {
    std::string title;
    // What is wrong with it (absent, damaged, ...); empty when nothing is.
    std::string state;
    FieldTexts fields;
    // Its parts, in the structure's order; what a limit or the file left
    // out is said by a last node whose title is the notice.
    std::vector<DirectoryNode> children;
};

using DirectoryProvider = DirectoryNode (*)(const Image& image);

// The structures the page shows, in its order.
std::span<const DirectoryProvider> DirectoryProviders();

// Every provider's node for `image`.
std::vector<DirectoryNode> DirectoryNodes(const model::Image& image);

// The label of a notice node's one field.
inline constexpr std::string_view kNoticeLabel = "Note";

}  // namespace korvane::model
