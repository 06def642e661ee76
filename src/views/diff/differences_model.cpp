#include "views/diff/differences_model.h"

#include <unordered_map>

#include "diff/report.h"

namespace korvane::views {

namespace {

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// What the kind's word leaves out: the flags gained and lost, the bytes that differ.
std::string ChangeDetail(const diff::Difference& d) {
    if (d.data) return std::to_string(d.data->bytes) + " bytes in " + std::to_string(d.data->ranges) + " ranges";
    if (!d.flags) return {};
    std::string detail;
    if (!d.flagsSet.empty()) detail = "+ " + Joined(d.flagsSet);
    if (!d.flagsCleared.empty())
        detail += (detail.empty() ? "" : ", ") + std::string("\u2212 ") + Joined(d.flagsCleared);
    return detail;
}

}  // namespace

std::pair<std::string, std::string> SplitPath(const std::string& path) {
    std::size_t end = path.find(']');
    if (end != std::string::npos) ++end;
    else end = path.find('.');
    if (end == std::string::npos) return {path, {}};
    std::string rest = path.substr(end);
    if (!rest.empty() && rest[0] == '.') rest.erase(0, 1);
    return {path.substr(0, end), rest};
}

DifferencesModel::DifferencesModel(QObject* parent) : QAbstractItemModel(parent) {}

QString DifferencesModel::ChangeText(diff::Kind kind) {
    switch (kind) {
    case diff::Kind::Added:
        return QStringLiteral("+ added");
    case diff::Kind::Removed:
        return QStringLiteral("\u2212 removed");
    case diff::Kind::Changed:
        return QStringLiteral("~ changed");
    case diff::Kind::Moved:
        return QStringLiteral("\u2192 moved");
    }
    return {};
}

void DifferencesModel::setResult(diff::Result result) {
    beginResetModel();
    result_ = std::move(result);
    groups_.clear();
    entries_.clear();
    const std::vector<diff::Group> titles = diff::Groups();
    std::vector<std::unordered_map<std::string, std::uint32_t>> byName(titles.size());
    std::vector<std::int64_t> groupOf(titles.size(), -1);
    for (std::uint32_t i = 0; i < result_.differences.size(); ++i) {
        const diff::Difference& d = result_.differences[i];
        if (groupOf[d.group] < 0) {
            groupOf[d.group] = static_cast<std::int64_t>(groups_.size());
            groups_.push_back({QString::fromLatin1(titles[d.group].title.data(),
                                                   static_cast<qsizetype>(titles[d.group].title.size())),
                               {},
                               false});
        }
        const auto g = static_cast<std::uint32_t>(groupOf[d.group]);
        std::string name = SplitPath(d.path).first;
        const auto [it, added] = byName[d.group].try_emplace(name, static_cast<std::uint32_t>(entries_.size()));
        if (added) {
            entries_.push_back({std::move(name), g, static_cast<std::uint32_t>(groups_[g].entries.size()), {}});
            groups_[g].entries.push_back(it->second);
        }
        entries_[it->second].differences.push_back(i);
    }
    if (!result_.claims.empty()) {
        Group claims;
        claims.title = QStringLiteral("Byte claims (%1 differing bytes)").arg(result_.differingBytes);
        claims.claims = true;
        groups_.push_back(std::move(claims));
    }
    endResetModel();
}

void DifferencesModel::clear() { setResult({}); }

QModelIndex DifferencesModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kColumns) return {};
    const auto r = static_cast<std::size_t>(row);
    if (!parent.isValid()) return r < groups_.size() ? createIndex(row, column, quintptr{0}) : QModelIndex();
    const quintptr id = parent.internalId();
    if (Level(id) == 0) {
        const Group& g = groups_[static_cast<std::size_t>(parent.row())];
        const std::size_t count = g.claims ? result_.claims.size() : g.entries.size();
        if (r >= count) return {};
        return createIndex(row, column, (quintptr{1} << kLevelShift) | static_cast<quintptr>(parent.row()));
    }
    if (Level(id) == 1) {
        const Group& g = groups_[Below(id)];
        if (g.claims) return {};
        const std::uint32_t entry = g.entries[static_cast<std::size_t>(parent.row())];
        if (r >= entries_[entry].differences.size()) return {};
        return createIndex(row, column, (quintptr{2} << kLevelShift) | entry);
    }
    return {};
}

QModelIndex DifferencesModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const quintptr id = child.internalId();
    if (Level(id) == 1) return createIndex(static_cast<int>(Below(id)), 0, quintptr{0});
    if (Level(id) == 2) {
        const Entry& e = entries_[Below(id)];
        return createIndex(static_cast<int>(e.row), 0, (quintptr{1} << kLevelShift) | e.group);
    }
    return {};
}

int DifferencesModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(groups_.size());
    if (parent.column() != 0) return 0;
    const quintptr id = parent.internalId();
    if (Level(id) == 0) {
        const Group& g = groups_[static_cast<std::size_t>(parent.row())];
        return static_cast<int>(g.claims ? result_.claims.size() : g.entries.size());
    }
    if (Level(id) == 1) {
        const Group& g = groups_[Below(id)];
        if (g.claims) return 0;
        return static_cast<int>(entries_[g.entries[static_cast<std::size_t>(parent.row())]].differences.size());
    }
    return 0;
}

int DifferencesModel::columnCount(const QModelIndex&) const { return kColumns; }

bool DifferencesModel::isClaims(const QModelIndex& index) const {
    return index.isValid() && Level(index.internalId()) == 0 && groups_[static_cast<std::size_t>(index.row())].claims;
}

const diff::Difference* DifferencesModel::difference(const QModelIndex& index) const {
    if (!index.isValid() || Level(index.internalId()) != 2) return nullptr;
    return &result_.differences[entries_[Below(index.internalId())].differences[static_cast<std::size_t>(index.row())]];
}

QVariant DifferencesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const quintptr id = index.internalId();
    const int column = index.column();
    if (Level(id) == 0) {
        const Group& g = groups_[static_cast<std::size_t>(index.row())];
        return column == kStructure ? QVariant(g.title) : QVariant();
    }
    if (Level(id) == 1) {
        const Group& g = groups_[Below(id)];
        if (g.claims) {
            const diff::Claim& c = result_.claims[static_cast<std::size_t>(index.row())];
            switch (column) {
            case kStructure:
                return Utf8(c.name);
            case kChange:
                return Utf8(std::string(diff::ClaimKindWord(c.kind)));
            case kA:
                return QStringLiteral("%1 bytes in %2 ranges").arg(c.counts.bytes).arg(c.counts.ranges);
            default:
                return {};
            }
        }
        const Entry& e = entries_[g.entries[static_cast<std::size_t>(index.row())]];
        if (column == kStructure) return Utf8(e.name);
        if (column == kChange)
            return e.differences.size() == 1 ? QStringLiteral("1 difference")
                                             : QStringLiteral("%1 differences").arg(e.differences.size());
        return {};
    }
    const diff::Difference& d = *difference(index);
    switch (column) {
    case kStructure: {
        const std::string rest = SplitPath(d.path).second;
        return Utf8(rest.empty() ? d.path : rest);
    }
    case kChange: {
        const std::string detail = ChangeDetail(d);
        return ChangeText(d.kind) + (detail.empty() ? QString() : QStringLiteral(": ") + Utf8(detail));
    }
    case kA:
        return d.a ? Utf8(d.a->text) : QString();
    case kB:
        return d.b ? Utf8(d.b->text) : QString();
    case kWhere:
        return Utf8(diff::PlacesText(d));
    default:
        return {};
    }
}

QVariant DifferencesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case kStructure:
        return QStringLiteral("Structure");
    case kChange:
        return QStringLiteral("Change");
    case kA:
        return QStringLiteral("A");
    case kB:
        return QStringLiteral("B");
    case kWhere:
        return QStringLiteral("Offsets");
    default:
        return {};
    }
}

}  // namespace korvane::views
