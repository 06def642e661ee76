// The `directories` part: the Directories page, each structure (Rich
// header, debug directory, TLS, CLR header, overlay) with its state, its
// fields and its parts, as the page's tree shows them.

#include <array>

#include "dump/parts.h"
#include "dump/parts/model_fields.h"
#include "model/directories/directory_nodes.h"

namespace korvane::dump {

namespace {

void WriteNode(Printer& printer, const model::DirectoryNode& node) {
    printer.beginItem(node.state.empty() ? node.title : node.title + " (" + node.state + ")");
    printer.fields(std::array{TextFact("item", node.title), TextFact("problem", node.state, node.state.empty())});
    // A structure whose page shows two records in one list (the CLR header,
    // then its metadata root) repeats names: from the first name met again,
    // its fields are an object of their own for scripts, in place in the text.
    std::size_t split = node.fields.size();
    for (std::size_t i = 0; i < node.fields.size() && split == node.fields.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (node.fields[j].key == node.fields[i].key) {
                split = i;
                break;
            }
    WriteModelFields(printer,
                     model::FieldTexts(node.fields.begin(), node.fields.begin() + static_cast<std::ptrdiff_t>(split)));
    if (split < node.fields.size()) {
        printer.beginObject("continued", {});
        WriteModelFields(
            printer, model::FieldTexts(node.fields.begin() + static_cast<std::ptrdiff_t>(split), node.fields.end()));
        printer.endObject();
    }
    if (!node.children.empty()) {
        printer.beginList("parts", {});
        for (const model::DirectoryNode& child : node.children) WriteNode(printer, child);
        printer.endList();
    }
    printer.endObject();
}

}  // namespace

bool WriteDirectories(const PartInput& input, Printer& printer) {
    printer.beginObject("directories", "Directories");
    printer.beginList("structures", {});
    for (const model::DirectoryNode& node : model::DirectoryNodes(input.image)) WriteNode(printer, node);
    printer.endList();
    printer.endObject();
    return false;
}

}  // namespace korvane::dump
