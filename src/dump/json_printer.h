#pragma once
// One JSON document per run: an array with one object per file, in the order
// given, or (NDJSON) the same objects one per line, each written once its
// file is done (docs/korvane-dump.md has the format, docs/korvane-dump.schema.json
// the schema). Every text is the viewer's; each number's text comes with its
// value. Bytes from the image are Latin-1 characters, so the document is
// valid UTF-8 whatever the file holds.

#include <memory>

#include "dump/output.h"
#include "dump/printer.h"

namespace korvane::dump {

class JsonPrinter : public Printer {
public:
    // Appends to `out`; the caller writes it out and empties it between files.
    enum class Framing { Array, Lines };
    explicit JsonPrinter(Output& out, Framing framing = Framing::Array);
    ~JsonPrinter() override;

    void beginFile(ConstText title, std::span<const Field> fields) override;
    void endFile() override;
    void refused(std::span<const Field> fields) override;
    void finish() override;
    void beginObject(ConstText key, ConstText title) override;
    void endObject() override;
    void beginList(ConstText key, ConstText title) override;
    void endList() override;
    void beginItem(std::string_view text) override;
    void table(const Table& table) override;
    void list(ConstText key, ConstText title, const Texts& items) override;

protected:
    void writeFields(std::span<const Field> list, ConstText heading) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::dump
