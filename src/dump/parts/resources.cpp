// The `resources` part: the Resources page's tree (type, name, language),
// each leaf's data entry, and what the version resource, the manifest, the
// string tables and the icon groups hold. The model's texts are UTF-8
// (read from UTF-16), so they go to the printer as such, which escapes them.

#include <array>
#include <string>
#include <vector>

#include "dump/parts.h"
#include "dump/parts/model_fields.h"
#include "model/resources/resource_contents.h"
#include "model/resources/resource_texts.h"
#include "model/resources/version_info.h"

namespace korvane::dump {

namespace {

namespace rs = model::resources;

// A leaf's contents, by its type: only the types Korvane decodes say more.
void WriteContents(Printer& printer, const model::Image& image, const rs::Tree& tree, const rs::Entry& type,
                   const rs::Entry& name, const rs::Entry& leaf) {
    // A named type leaves here, so the comparisons below look only at the ids of numbered types.
    // Nothing is written then, not even an empty key.
    const auto bytes = rs::LeafBytes(image, leaf);
    if (!bytes || type.named) return;
    if (type.id == rs::kVersionType) {
        const rs::VersionInfo info = rs::DecodeVersionInfo(*bytes);
        printer.beginObject("versionInfo", "VS_VERSIONINFO");
        // The fixed part may be absent, and then its keys are left out; damaged and both lists are
        // written either way.
        if (info.fixed) WriteModelFields(printer, rs::FixedFileInfoFields(*info.fixed));
        printer.fields(std::array{BoolFact("damaged", info.damaged)});
        printer.beginList("stringTables", {});
        for (const rs::StringTable& t : info.tables) {
            printer.beginUtf8Item("StringFileInfo " + t.key);
            printer.fields(std::array{Utf8Fact("key", t.key)});
            printer.beginList("strings", {});
            for (const auto& [key, value] : t.strings) {
                // The text format shows the pair on the item's line; the facts give scripts key
                // and value apart, so they need not split at a colon either may contain.
                printer.beginUtf8Item(key + ": " + value);
                printer.fields(std::array{Utf8Fact("key", key), Utf8Fact("value", value)});
                printer.endObject();
            }
            printer.endList();
            printer.endObject();
        }
        printer.endList();
        printer.beginList("translations", {});
        for (const auto& [language, codePage] : info.translations) {
            printer.beginItem("Translation " + rs::TranslationText(language, codePage));
            printer.fields(std::array{NumberFact("language", language), NumberFact("codePage", codePage)});
            printer.endObject();
        }
        printer.endList();
        printer.endObject();
    } else if (type.id == rs::kManifestType) {
        const rs::Manifest m = rs::DecodeManifest(*bytes);
        printer.beginObject("manifest", "Manifest");
        // The fields view m's strings rather than copy them, so m has to live until this call
        // returns.
        printer.fields(std::array{
            Utf8Field("requestedExecutionLevel", "requestedExecutionLevel", m.requestedExecutionLevel),
            Utf8Field("uiAccess", "uiAccess", m.uiAccess), Utf8Field("text", "text", m.text), BoolFact("cut", m.cut)});
        printer.beginList("dependencies", {});
        for (const rs::Manifest::Dependency& d : m.dependencies) {
            printer.beginUtf8Item("dependency " + d.name);
            printer.fields(std::array{Utf8Fact("name", d.name), Utf8Fact("version", d.version),
                                      Utf8Fact("type", d.type),
                                      Utf8Fact("processorArchitecture", d.processorArchitecture),
                                      Utf8Fact("publicKeyToken", d.publicKeyToken)});
            printer.endObject();
        }
        printer.endList();
        printer.endObject();
    } else if (type.id == rs::kStringType && !name.named) {
        // In the Win32 format a block holds 16 strings and is numbered from 1, so block 7 covers
        // ids 96 to 111. The ids follow from that number, which a block named by text does not
        // have.
        const rs::StringBlock block = rs::DecodeStringBlock(name.id, *bytes);
        printer.beginList("strings", {});
        for (const rs::StringResource& s : block.strings) {
            printer.beginUtf8Item(std::to_string(s.id) + ": " + s.text);
            printer.fields(std::array{NumberFact("id", s.id), Utf8Fact("text", s.text)});
            printer.endObject();
        }
        printer.endList();
    } else if (type.id == rs::kGroupIconType) {
        const rs::IconGroup group = rs::DecodeIconGroup(image, tree, *bytes);
        printer.beginList("icons", {});
        for (const rs::IconImage& i : group.images) {
            // The format keeps each side in one byte, where 0 means 256. Sides of 0 with 32 bits,
            // id 3 and a PNG found give "256x256, 32 bits, icon 3, PNG", and the facts carry 256
            // too.
            const unsigned width = i.width ? i.width : 256, height = i.height ? i.height : 256;
            printer.beginItem(std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(i.bitCount) +
                              " bits, icon " + std::to_string(i.id) +
                              (i.found ? (i.png ? ", PNG" : ", DIB") : ", not found"));
            printer.fields(std::array{NumberFact("width", width), NumberFact("height", height),
                                      NumberFact("bitCount", i.bitCount), NumberFact("id", i.id),
                                      BoolFact("found", i.found), BoolFact("png", i.png)});
            printer.endObject();
        }
        printer.endList();
    }
}

// What is wrong with an entry, for scripts (the text says it after the entry's own).
std::string_view ProblemKey(rs::Problem p) {
    // None falls to the empty return, and WriteEntry makes it null by testing for None itself. A
    // new enumerator needs a case here, or scripts would get an empty string instead of null.
    switch (p) {
    case rs::Problem::None:
        break;
    case rs::Problem::PastEnd:
        return "pastEnd";
    case rs::Problem::Loop:
        return "loop";
    case rs::Problem::TooDeep:
        return "tooDeep";
    }
    return {};
}

// Writes one entry and, by calling itself, those under it. `type` and `name` are its ancestors at
// the first two levels, null where there is none yet: a type gets null for both, a name gets its
// type, a language gets both. For type 16, name 1, language 1033, the leaf is written with type 16
// and name 1.
void WriteEntry(Printer& printer, const model::Image& image, const rs::Tree& tree, const rs::Entry& e,
                const rs::Entry* type, const rs::Entry* name) {
    printer.beginUtf8Item(rs::EntryText(e, false));
    // A numbered entry has an id and a null name, a named one a null id and its name; where that
    // name cannot be read, both are null.
    printer.fields(std::array{NumberFact("id", e.named ? std::nullopt : std::optional<std::uint64_t>(e.id)),
                              Utf8Fact("name", e.name, !e.named || !e.nameReadable),
                              TextFact("problem", ProblemKey(e.problem), e.problem == rs::Problem::None)});
    if (e.data) {
        // A number text each, also the offset where the RVA does not translate.
        const model::FieldTexts texts = rs::DataEntryFields(*e.data);
        // WriteModelFields would make a plain text of a field without a value. NumberField keeps
        // the pair of text and value, the value null, so a key's JSON shape does not depend on the
        // file.
        std::vector<Field> fields;
        for (const model::FieldText& f : texts)
            fields.push_back(
                NumberField(ConstText::OfStaticText(f.key), ConstText::OfStaticText(f.label), f.text, f.value));
        printer.fields(fields);
        // Data that sits above the language level gets its fields but no decoded contents, since
        // decoding needs both the type and the name.
        if (type && name) WriteContents(printer, image, tree, *type, *name, e);
    }
    // A directory without children gets no entries key, whereas the types list at the top is
    // written even when empty.
    if (e.directory && e.childCount) {
        printer.beginList("entries", {});
        for (const rs::Entry& child : tree.children(e))
            WriteEntry(printer, image, tree, child, type ? type : &e, type && !name ? &e : name);
        printer.endList();
    }
    printer.endObject();
}

}  // namespace

bool WriteResources(const PartInput& input, Printer& printer) {
    const rs::Tree& tree = input.image.resources();
    printer.beginObject("resources", "Resources");
    // Written for an image without resources as well, so scripts can read present before they look
    // at the types.
    printer.fields(std::array{BoolFact("present", tree.present),
                              Notice("notice", tree.leftOut ? rs::kEntriesLeftOutText : std::string_view())});
    printer.beginList("types", {});
    for (const rs::Entry& type : tree.types()) WriteEntry(printer, input.image, tree, type, nullptr, nullptr);
    printer.endList();
    printer.endObject();
    return false;
}

}  // namespace korvane::dump
