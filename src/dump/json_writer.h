#pragma once
// One JSON document per run: an array with one object per file, in the order
// given, or (NDJSON) the same objects one per line, each written once its
// file is done (docs/korvane-dump.md has the format, docs/korvane-dump.schema.json
// the schema). Every text is the viewer's;
// each number's text comes with its value. Bytes from the image are Latin-1
// characters, so the document is valid UTF-8 whatever the file holds.

#include <memory>
#include <string>

#include "dump/dump_writer.h"
#include "dump/output.h"

namespace korvane::dump {

class JsonWriter : public DumpWriter {
public:
    // Appends to `out`; the caller writes it out and empties it between files.
    enum class Framing { Array, Lines };
    explicit JsonWriter(Output& out, Framing framing = Framing::Array);
    ~JsonWriter() override;

    void beginFile(std::span<const Field> fileInfo) override;
    void group(std::string_view key, std::string_view title, std::span<const Field> fields) override;
    void table(std::string_view key, std::string_view title, std::span<const TableColumn> columns,
               std::span<const Field> cells) override;
    void sections(std::span<const pe::SectionHeader> headers) override;
    void beginImports() override;
    void beginDll(const DllItem& item) override;
    void function(std::string_view text) override;
    void descriptor(std::span<const Field> fields, const imports::ThunkList& rows, std::string_view notice) override;
    void endDll() override;
    void endImports(std::string_view notice) override;
    void exports(std::span<const Field> fields, const exports::ExportTable& table) override;
    void endFile(std::string_view error, std::string_view reason) override;
    void refused(std::string_view path, std::string_view message, std::string_view reason) override;
    void finish() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::dump
