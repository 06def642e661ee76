#pragma once
// korvane-dump's parts, in the order they are printed: what --only chooses
// among, what --help lists and what the walk writes for each file all come
// from this one list. A new part is a function that writes it from the
// model through a Printer, and one line in parts.cpp.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dump/printer.h"
#include "model/image.h"

namespace korvane {
struct LoadedImage;
}

namespace korvane::dump {

struct PartRecord;

// What a part is written from.
struct PartInput {
    const PartRecord& part;
    const model::Image& image;
    const LoadedImage* file = nullptr;  // the file the image was read from, where there is one
    // True once the file has changed since it was opened (another program
    // wrote it): a part that reads the bytes again at length looks now and
    // then, and stops.
    bool changed() const;
};

struct PartRecord {
    ConstText key;    // its name for --only
    ConstText title;  // the viewer's tab it shows, whose title heads it in the text
    unsigned bit;     // its bit among --only's choices
    // Decodes what it shows before anything of the file is written, so that
    // an image whose pages do not fit in memory is refused whole, as the
    // viewer refuses it. May be null.
    void (*decide)(const model::Image& image);
    // Writes it; true when it stopped because the file changed while it was read.
    bool (*write)(const PartInput& input, Printer& printer);
    // Shown without --only. The newer structures are chosen by name until
    // their place in the default output (and its schema) is settled.
    bool byDefault = true;
    // The key of the viewer's page it is one structure of, where that page
    // shows several (the Directories page); empty where the part is a page's
    // whole, under the page's own key.
    ConstText page = {};
    // What it prints, in a few words: its line in --help.
    ConstText says = {};
};

// The parts, in the order they are printed.
std::span<const PartRecord> Parts();

// The bits of the parts shown without --only.
unsigned AllParts(std::span<const PartRecord> parts = Parts());
// The bit of the part called `key`, or 0.
unsigned PartBit(std::string_view key, std::span<const PartRecord> parts = Parts());
// The bits of a comma-separated list of parts' keys; none when the list is
// empty or names anything else.
std::optional<unsigned> ParseParts(std::string_view list, std::span<const PartRecord> parts = Parts());
// The parts' keys in order, ", " between them.
std::string PartKeys(std::span<const PartRecord> parts = Parts());

}  // namespace korvane::dump
