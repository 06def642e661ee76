#pragma once
// A printer that hands everything to another but hides the big tables'
// records and the packed lists, so that the other writes every table cell
// by cell and every list text by text: what its fast ways must match.

#include <string>

#include "dump/dump_walk.h"
#include "dump/json_printer.h"
#include "dump/output.h"
#include "dump/printer.h"
#include "dump/text_printer.h"

namespace korvane::test {

class GenericOnly : public dump::Printer {
public:
    explicit GenericOnly(dump::Printer& to) : to_(to) {}

    void beginFile(dump::ConstText title, std::span<const dump::Field> fields) override {
        to_.beginFile(title, fields);
    }
    void endFile() override { to_.endFile(); }
    void refused(std::span<const dump::Field> fields) override { to_.refused(fields); }
    void finish() override { to_.finish(); }
    void beginObject(dump::ConstText key, dump::ConstText title) override { to_.beginObject(key, title); }
    void endObject() override { to_.endObject(); }
    void beginList(dump::ConstText key, dump::ConstText title) override { to_.beginList(key, title); }
    void endList() override { to_.endList(); }
    void beginItem(std::string_view text) override { to_.beginItem(text); }
    void beginUtf8Item(std::string_view text) override { to_.beginUtf8Item(text); }
    void table(const dump::Table& t) override {
        CellByCell rows(t.rows);
        to_.table({t.key, t.title, t.columns, rows, t.noticeKey, t.noticeColumn, t.notice});
    }
    void list(dump::ConstText key, dump::ConstText title, const dump::Texts& items) override {
        to_.list(key, title, TextByText(items));
    }

protected:
    void writeFields(std::span<const dump::Field> list, dump::ConstText heading) override { to_.fields(list, heading); }

private:
    struct CellByCell : dump::Rows {
        dump::Rows& rows;
        explicit CellByCell(dump::Rows& r) : rows(r) {}
        std::size_t size() const override { return rows.size(); }
        void cells(std::size_t row, std::span<dump::Field> cells) override { rows.cells(row, cells); }
    };
    struct TextByText : dump::Texts {
        const dump::Texts& texts;
        explicit TextByText(const dump::Texts& t) : texts(t) {}
        std::size_t size() const override { return texts.size(); }
        std::string_view at(std::size_t i) const override { return texts.at(i); }
    };

    dump::Printer& to_;
};

// What korvane-dump prints for `paths` in one run, in the text format or
// JSON (NDJSON's lines when `lines`), the printers' fast ways hidden when `generic`.
inline std::string PrintedBy(const std::vector<std::string>& paths, bool json, bool generic,
                             unsigned parts = dump::AllParts(), bool lines = false) {
    dump::Output out;
    std::unique_ptr<dump::Printer> printer;
    if (json)
        printer = std::make_unique<dump::JsonPrinter>(
            out, lines ? dump::JsonPrinter::Framing::Lines : dump::JsonPrinter::Framing::Array);
    else printer = std::make_unique<dump::TextPrinter>(out);
    GenericOnly cellByCell(*printer);
    dump::Printer& used = generic ? static_cast<dump::Printer&>(cellByCell) : *printer;
    for (const std::string& path : paths) dump::DumpFile(path, parts, used);
    used.finish();
    return out.str();
}

}  // namespace korvane::test
