#pragma once
// The differences of two images as a tree: the structure's group (in the
// pages' order), the table entry (a section, a DLL, a resource), then each
// difference with its kind, both values side by side and where each lies;
// last, the byte claims. Texts are made only for the rows a view asks about.

#include <QAbstractItemModel>

#include <cstdint>
#include <string>
#include <vector>

#include "diff/diff.h"

namespace korvane::views {

class DifferencesModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { kStructure, kChange, kA, kB, kWhere, kColumns };

    explicit DifferencesModel(QObject* parent = nullptr);

    // Shows `result`, kept here until the next or clear().
    void setResult(diff::Result result);
    void clear();
    const diff::Result& result() const { return result_; }

    // True for the group row of the byte claims.
    bool isClaims(const QModelIndex& index) const;
    // The difference a leaf row stands for, or none.
    const diff::Difference* difference(const QModelIndex& index) const;
    // "+ added", "− removed", "~ changed", "→ moved": a sign and a word, so no colour is needed.
    static QString ChangeText(diff::Kind kind);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // A table entry: the differences whose paths start with its name.
    struct Entry {
        std::string name;
        std::uint32_t group = 0;
        std::uint32_t row = 0;  // among its group's entries
        std::vector<std::uint32_t> differences;
    };
    struct Group {
        QString title;
        std::vector<std::uint32_t> entries;  // into entries_
        bool claims = false;                 // the byte claims: one row a claim, no level below
    };
    // What an index's internal id says: its level and which parent it has.
    static constexpr quintptr kLevelShift = sizeof(quintptr) * 8 - 2;
    static quintptr Level(quintptr id) { return id >> kLevelShift; }
    static quintptr Below(quintptr id) { return id & ((quintptr{1} << kLevelShift) - 1); }

    diff::Result result_;
    std::vector<Group> groups_;
    std::vector<Entry> entries_;
};

// The entry a path belongs to: up to its first "]" ("sections[.text]",
// "imports[KERNEL32.dll]"), else up to its first "." ("fileHeader"), else
// the whole path; and the rest after it, without its leading ".".
std::pair<std::string, std::string> SplitPath(const std::string& path);

}  // namespace korvane::views
