#include "model/exports/export_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>

#include "model/exports/export_walk.h"

namespace korvane::exports {

namespace {

// Moves each of `n` items to the next place of its key, `place` holding
// each key's next place: a counting sort's pass. Four items at a time, each
// place read before any is written back: items of one key often come in a
// row, and one place stored and loaded again per item would chain them all.
template <typename Item, typename KeyOf>
void ScatterByKey(const Item* items, std::size_t n, const KeyOf& keyOf, std::uint32_t* place, Item* out) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const Item x0 = items[i], x1 = items[i + 1], x2 = items[i + 2], x3 = items[i + 3];
        const std::size_t k0 = keyOf(x0), k1 = keyOf(x1), k2 = keyOf(x2), k3 = keyOf(x3);
        const std::uint32_t p0 = place[k0];
        const std::uint32_t p1 = place[k1] + (k1 == k0);
        const std::uint32_t p2 = place[k2] + (k2 == k0) + (k2 == k1);
        const std::uint32_t p3 = place[k3] + (k3 == k0) + (k3 == k1) + (k3 == k2);
        out[p0] = x0;
        out[p1] = x1;
        out[p2] = x2;
        out[p3] = x3;
        // In order, so a key's last item leaves its place.
        place[k0] = p0 + 1;
        place[k1] = p1 + 1;
        place[k2] = p2 + 1;
        place[k3] = p3 + 1;
    }
    for (; i < n; ++i) out[place[keyOf(items[i])]++] = items[i];
}

// A stable sort of `v` by key. Large lists go by radix, a byte a pass,
// skipping the passes in which every key has the same digit: linear time,
// so a million rows sort in a few passes over memory.
void StableSortByKey(SortRoom<Keyed>& v, SortRoom<Keyed>& moved) {
    if (v.size() <= 16) {
        // The short runs of equal text prefixes, by insertion: no buffer to allocate.
        for (std::size_t i = 1; i < v.size(); ++i)
            for (std::size_t k = i; k > 0 && v[k].first < v[k - 1].first; --k) std::swap(v[k], v[k - 1]);
        return;
    }
    if (v.size() < 4096) {
        std::stable_sort(v.begin(), v.end(), [](const Keyed& a, const Keyed& b) { return a.first < b.first; });
        return;
    }
    // Every pass's digit counts in one read: a permutation keeps them.
    std::array<std::array<std::uint32_t, 0x100>, 8> counts{};
    for (const Keyed& x : v)
        for (std::size_t b = 0; b < 8; ++b) ++counts[b][(x.first >> (8 * b)) & 0xFF];
    bool movedReady = false;
    for (std::size_t b = 0; b < 8; ++b) {
        const int shift = static_cast<int>(8 * b);
        const auto digit = [shift](const Keyed& x) { return static_cast<std::size_t>((x.first >> shift) & 0xFF); };
        std::array<std::uint32_t, 0x100>& start = counts[b];
        if (start[digit(v.front())] == v.size()) continue;
        if (!movedReady) moved.resize(v.size());
        movedReady = true;
        std::uint32_t sum = 0;
        for (std::uint32_t& n : start) sum += std::exchange(n, sum);
        ScatterByKey(v.data(), v.size(), digit, start.data(), moved.data());
        v.swap(moved);
    }
}

// Number keys share a word with a place: the key above bit kPlaceBits, the
// place below it.
constexpr int kPlaceBits = 31;
constexpr std::uint64_t kPlaces = (std::uint64_t{1} << kPlaceBits) - 1;

// Sorts words by their keys, stably: the places below keep their order.
// The keys lie in [lo, hi]; a pass takes 11 bits of their distance from
// `lo`, so a range of 2^22 (RVAs across a few megabytes) takes two passes.
void SortWords(SortRoom<std::uint64_t>& v, SortRoom<std::uint64_t>& spare, std::uint64_t lo, std::uint64_t hi) {
    if (v.size() < 4096) {
        std::sort(v.begin(), v.end());
        return;
    }
    constexpr int kDigitBits = 11;
    constexpr std::uint64_t kDigits = std::uint64_t{1} << kDigitBits;
    const int bits = std::bit_width(hi - lo);
    const int passes = (bits + kDigitBits - 1) / kDigitBits;  // at most 3 for 33-bit keys
    const auto digit = [lo](std::uint64_t x, int pass) {
        return static_cast<std::size_t>((((x >> kPlaceBits) - lo) >> (kDigitBits * pass)) & (kDigits - 1));
    };
    std::array<std::array<std::uint32_t, kDigits>, 3> counts{};
    // Each pass's digit counts in one read: a permutation keeps them.
    for (const std::uint64_t x : v) {
        ++counts[0][digit(x, 0)];
        if (passes > 1) ++counts[1][digit(x, 1)];
        if (passes > 2) ++counts[2][digit(x, 2)];
    }
    for (int p = 0; p < passes; ++p) {
        std::array<std::uint32_t, kDigits>& start = counts[static_cast<std::size_t>(p)];
        if (start[digit(v.front(), p)] == v.size()) continue;
        spare.resize(v.size());
        std::uint32_t sum = 0;
        for (std::uint32_t& n : start) sum += std::exchange(n, sum);
        ScatterByKey(
            v.data(), v.size(), [&digit, p](std::uint64_t x) { return digit(x, p); }, start.data(), spare.data());
        v.swap(spare);
    }
}

// An RVA's sort key: no RVA (an orphaned name) sorts first.
std::uint64_t RvaKey(const Export& e) { return e.orphaned() ? 0 : std::uint64_t{e.rva} + 1; }

// A text's key: eight of its bytes from `from`, big-endian, padded with
// zeros (a name or forwarder holds none), complemented when descending.
std::uint64_t TextKey(std::string_view text, std::size_t from, bool descending) {
    std::uint64_t k = 0;
    for (std::size_t i = from; i < from + 8; ++i)
        k = (k << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return descending ? ~k : k;
}

// A stable sort of `keyed` by the texts its ids stand for, each key being
// its text's first TextKey. Ids whose first eight bytes agree are sorted by
// the next eight, and so on, so each text is read once per eight bytes, not
// once per comparison.
template <typename TextOf, typename LengthOf>
void SortByText(SortRoom<Keyed>& keyed, SortRoom<Keyed>& moved, bool descending, const TextOf& textOf,
                const LengthOf& lengthOf) {
    StableSortByKey(keyed, moved);
    // Runs of equal keys whose texts go on past the bytes compared so far;
    // each round sorts them by their next eight bytes.
    std::vector<std::pair<std::size_t, std::size_t>> runs, next;
    const auto findRuns = [&](std::size_t from, std::size_t to, std::size_t compared) {
        for (std::size_t i = from; i < to;) {
            std::size_t j = i + 1;
            while (j < to && keyed[j].first == keyed[i].first) ++j;
            for (std::size_t k = i; j - i > 1 && k < j; ++k)
                if (lengthOf(keyed[k].second) > compared) {
                    next.emplace_back(i, j);
                    break;
                }
            i = j;
        }
    };
    findRuns(0, keyed.size(), 8);
    SortRoom<Keyed> run, runMoved;
    for (std::size_t compared = 8; !next.empty(); compared += 8) {
        runs.swap(next);
        next.clear();
        for (const auto& [from, to] : runs) {
            run.assign(keyed.begin() + static_cast<std::ptrdiff_t>(from),
                       keyed.begin() + static_cast<std::ptrdiff_t>(to));
            for (Keyed& k : run) k.first = TextKey(textOf(k.second), compared, descending);
            StableSortByKey(run, runMoved);
            std::copy(run.begin(), run.end(), keyed.begin() + static_cast<std::ptrdiff_t>(from));
            findRuns(from, to, compared + 8);
        }
    }
}

// The ranks of rows in ordinal order, as BuildExportTable makes them: a
// row's rank is that of its ordinal among the distinct ones, and a rank's
// rows begin at its first. When no two rows tie, the rows' own order
// instead. False when the rows are not in that order.
bool OrdinalRanks(const ExportTable& table, SortMemory::Ranks& ranks) {
    const std::size_t n = table.rowCount();
    SortRoom<std::uint32_t>& rank = ranks.rank;
    std::vector<std::uint32_t>& start = ranks.start;
    rank.resize(n);
    start.clear();
    std::uint64_t before = 0;
    for (std::uint32_t r = 0; r < n; ++r) {
        const std::uint64_t here = table.row(r).ordinal();
        if (r > 0 && here < before) return false;
        if (r == 0 || here != before) start.push_back(r);
        rank[r] = static_cast<std::uint32_t>(start.size() - 1);
        before = here;
    }
    start.push_back(static_cast<std::uint32_t>(n));
    if (start.size() - 1 < n) return true;
    ranks.distinct.resize(n);
    std::iota(ranks.distinct.begin(), ranks.distinct.end(), 0u);
    SortRoom<std::uint32_t>().swap(rank);
    std::vector<std::uint32_t>().swap(start);
    return true;
}

// The name ranks when the name table is in name order, as loaders need it
// for their binary search: found in one pass along the name table. Rank 0
// is the empty text, that of rows without a name. When every row has a
// name and no two names tie, the rows in name order are all a sort needs,
// and no ranks are made. False when the names are out of order.
bool NameRanks(const ExportTable& table, SortMemory::Ranks& ranks, SortRoom<std::uint32_t>& room) {
    const std::size_t n = table.rowCount();
    // Rows already in name order, each named and no two alike: linkers
    // often give ordinals in name order. Then the rows' own order is the
    // answer, found in one pass along them.
    {
        std::size_t r = 0;
        for (std::string_view before; r < n; ++r) {
            const Export& e = table.row(r);
            if (e.nameIndex == Export::kNoName) break;
            const std::string_view here = table.name(e);
            if (r > 0 && !(before < here)) break;
            before = here;
        }
        if (n > 0 && r == n) {
            ranks.distinct.resize(n);
            std::iota(ranks.distinct.begin(), ranks.distinct.end(), 0u);
            return true;
        }
    }
    // Each name-table entry's row (each gives one row at most), gathered
    // in one pass over the rows in room later sorts use; then the named
    // rows in name order.
    SortRoom<std::uint32_t>& rows = room;
    rows.assign(table.nameEntries(), Export::kNoName);
    std::size_t unnamed = 0;
    for (std::uint32_t r = 0; r < n; ++r) {
        const Export& e = table.row(r);
        if (e.nameIndex == Export::kNoName) ++unnamed;
        else if (e.nameIndex < rows.size()) rows[e.nameIndex] = r;
        else return false;
    }
    std::string_view before;
    bool tie = false;  // an empty name ties with no name
    std::size_t named = 0;
    for (const std::uint32_t r : rows) {
        if (r == Export::kNoName) continue;
        const std::string_view here = table.name(table.row(r));
        const int c = here.compare(before);
        if (c < 0) return false;
        tie = tie || c == 0;
        rows[named++] = r;
        before = here;
    }
    rows.resize(named);
    if (!tie && unnamed == 0 && n > 0) {
        ranks.distinct.swap(rows);
        return true;
    }
    SortRoom<std::uint32_t>& rank = ranks.rank;
    rank.resize(n);
    for (std::uint32_t r = 0; r < n; ++r)
        if (table.row(r).nameIndex == Export::kNoName) rank[r] = 0;
    before = {};
    std::uint32_t last = 0;
    for (std::size_t k = 0; k < named; ++k) {
        // Without ties each name is a rank of its own.
        if (tie) {
            const std::string_view here = table.name(table.row(rows[k]));
            last += here != before;
            before = here;
        } else {
            last = static_cast<std::uint32_t>(k + 1);
        }
        rank[rows[k]] = last;
    }
    return true;
}

// A stable sort of `order` by ordinal or RVA, 33 bits each: every key goes
// above its row's place in `order` in one word, so that words that sort
// stand for a stable sort, and a radix pass moves 8 bytes a row, not 16.
void SortByNumber(const ExportTable& table, std::vector<std::uint32_t>& order, SortColumn column, bool descending,
                  SortMemory& memory) {
    constexpr std::uint64_t kKeys = (std::uint64_t{1} << 33) - 1;
    const std::size_t n = order.size();
    // Descending is ascending by the complement, so that ties keep their order either way.
    const std::uint64_t flip = descending ? kKeys : 0;
    SortRoom<std::uint64_t>& words = memory.keys;
    words.resize(n);
    std::uint64_t lo = kKeys, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Export& e = table.row(order[i]);
        const std::uint64_t key = (column == SortColumn::Ordinal ? e.ordinal() : RvaKey(e)) ^ flip;
        lo = std::min(lo, key);
        hi = std::max(hi, key);
        words[i] = (key << kPlaceBits) | i;
    }
    SortWords(words, memory.spare, lo, hi);
    // The rows in their new order, in the room a sort by rank fills.
    std::vector<std::uint32_t>& sorted = memory.sorted;
    sorted.resize(n);
    for (std::size_t i = 0; i < n; ++i) sorted[i] = order[words[i] & kPlaces];
    order.swap(sorted);
}

// A stable sort of `order` by forwarder. Most rows have none: they are set
// aside in one pass over `order`, and only the others' texts are looked up,
// once for each run of rows sharing one.
void SortByForwarder(const ExportTable& table, std::vector<std::uint32_t>& order, bool descending, SortMemory& memory) {
    SortRoom<Keyed>& keyed = memory.keyed;
    SortRoom<std::pair<TextAt, std::uint32_t>>& texts = memory.texts;
    keyed.clear();
    texts.clear();
    std::size_t empty = 0;
    TextAt last;
    std::uint64_t lastKey = 0;
    bool looked = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint32_t r = order[i];
        if (table.forwards(r)) {
            const Export& e = table.row(r);
            const TextAt at = e.forwarderStart();
            if (!looked || at.at != last.at || at.made != last.made) {
                const std::string_view text = table.forwarder(e);
                last = {at.at, static_cast<std::uint32_t>(text.size()), at.made};
                lastKey = TextKey(text, 0, descending);
                looked = true;
            }
            if (last.length > 0) {
                keyed.push_back({lastKey, static_cast<std::uint32_t>(texts.size())});
                texts.push_back({last, r});
                continue;
            }
        }
        // No text, or an empty one: first as they stand, or last when descending.
        order[empty++] = r;  // never ahead of the place read
    }
    SortByText(
        keyed, memory.moved, descending, [&](std::uint32_t k) { return table.text(texts[k].first); },
        [&](std::uint32_t k) { return texts[k].first.length; });
    if (descending) std::copy_backward(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(empty), order.end());
    const std::size_t first = descending ? 0 : empty;
    for (std::size_t i = 0; i < keyed.size(); ++i) order[first + i] = texts[keyed[i].second].second;
}

// A stable sort of `order` by the column's keys, made afresh from the rows.
void SortByKeys(const ExportTable& table, std::vector<std::uint32_t>& order, SortColumn column, bool descending,
                SortMemory& memory) {
    if (column == SortColumn::Forwarder) return SortByForwarder(table, order, descending, memory);
    const bool text = column == SortColumn::Name;
    // A place and a key share a word only while the places fit in 31 bits.
    if (!text && order.size() < (std::size_t{1} << 31)) return SortByNumber(table, order, column, descending, memory);
    // Each row's key in one number, sorted as pairs that lie together. The
    // keys are made in row order, where rows and their names lie in memory,
    // then taken in the order shown.
    SortRoom<std::uint64_t>& keys = memory.keys;
    keys.resize(table.rowCount());
    for (std::uint32_t r = 0; r < keys.size(); ++r) {
        const Export& e = table.row(r);
        switch (column) {
        // Descending is ascending by the complement, so that ties keep their order either way.
        case SortColumn::Ordinal:
            keys[r] = descending ? ~e.ordinal() : e.ordinal();
            break;
        case SortColumn::Rva:
            keys[r] = descending ? ~RvaKey(e) : RvaKey(e);
            break;
        default:
            keys[r] = TextKey(table.name(e), 0, descending);
        }
    }
    // Rows without a name come first as they stand, or last when
    // descending: only the others are sorted. A name holds no zero byte,
    // so its first key is never an empty one's.
    const std::uint64_t none = text ? (descending ? ~std::uint64_t{0} : 0) : ~std::uint64_t{0};
    SortRoom<Keyed>& keyed = memory.keyed;
    keyed.resize(order.size());
    std::size_t empty = 0, some = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint32_t r = order[i];
        if (text && keys[r] == none) order[empty++] = r;  // never ahead of the place read
        else keyed[some++] = {keys[r], r};
    }
    keyed.resize(some);
    if (text)
        SortByText(
            keyed, memory.moved, descending, [&](std::uint32_t r) { return table.name(table.row(r)); },
            [&](std::uint32_t r) { return table.row(r).name().length; });
    else StableSortByKey(keyed, memory.moved);
    if (descending) std::copy_backward(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(empty), order.end());
    const std::size_t first = descending ? 0 : empty;
    for (std::size_t i = 0; i < some; ++i) order[first + i] = keyed[i].second;
}

}  // namespace

class TableSorter {
public:
    // Rows an entry, on average, from which the RVA and forwarder columns rank entries.
    static constexpr std::size_t kRowsAnEntry = 4;

    static void sort(const ExportTable& table, std::vector<std::uint32_t>& order, SortColumn column, bool descending) {
        const std::size_t n = table.rowCount();
        // Ranks count rows, so they stand for an order that holds each row once.
        if (order.size() != n) return SortByKeys(table, order, column, descending, table.sortMemory_);
        if (n == 0) return;
        SortMemory::Ranks& ranks = columnRanks(table, column);
        if (!ranks.made) MakeRanks(table, column, ranks);
        // Names out of name order, and RVAs and forwarders where entries
        // have few names each, have no quick ranks: they are sorted by their
        // keys each time, in the room kept.
        if (ranks.byKeys) return SortByKeys(table, order, column, descending, table.sortMemory_);
        if (!ranks.distinct.empty()) {
            const std::uint32_t* rows = ranks.distinct.data();
            if (descending)
                for (std::size_t i = 0; i < n; ++i) order[i] = rows[n - 1 - i];
            else std::memcpy(order.data(), rows, n * sizeof *rows);
            return;
        }
        if (!ranks.byEntry) {
            const std::uint32_t* rank = ranks.rank.data();
            return ByRank(table.sortMemory_, ranks, order, descending, [rank](std::uint32_t r) { return rank[r]; });
        }
        const std::uint32_t *rank = ranks.rank.data(), *entry = columnRanks(table, SortColumn::Ordinal).rank.data();
        ByRank(table.sortMemory_, ranks, order, descending, [rank, entry](std::uint32_t r) { return rank[entry[r]]; });
    }

private:
    static SortMemory::Ranks& columnRanks(const ExportTable& table, SortColumn column) {
        return table.sortMemory_.columns[static_cast<std::size_t>(column)];
    }

    // A column's first sort of a whole order; out of the way of the later ones.
    [[gnu::noinline]] static void MakeRanks(const ExportTable& table, SortColumn column, SortMemory::Ranks& ranks) {
        ranks.made = true;
        ranks.byKeys =
            !(column == SortColumn::Ordinal && OrdinalRanks(table, ranks)) &&
            !(column == SortColumn::Name && NameRanks(table, ranks, table.sortMemory_.cursor)) &&
            !((column == SortColumn::Rva || column == SortColumn::Forwarder) && EntryRanks(table, column, ranks));
        if (ranks.byKeys) SortRoom<std::uint32_t>().swap(ranks.rank);
        // The ordinal's and the entries' ranks come with their starts.
        else if (column == SortColumn::Name && ranks.distinct.empty()) CountRanks(ranks);
    }

    // The RVA's or the forwarder's ranks, per entry, from each entry's
    // first row; each rank's rows counted by entry. The entries are the
    // ordinal's ranks. Only where entries have several names each is this
    // less work than sorting the rows by their keys.
    static bool EntryRanks(const ExportTable& table, SortColumn column, SortMemory::Ranks& ranks) {
        SortMemory& memory = table.sortMemory_;
        SortMemory::Ranks& ordinals = columnRanks(table, SortColumn::Ordinal);
        if (!ordinals.made) MakeRanks(table, SortColumn::Ordinal, ordinals);
        const std::size_t n = table.rowCount();
        // No ties (`distinct`) means one row an entry. An entry's place rides
        // below its key in one word, in 31 bits.
        if (ordinals.byKeys || !ordinals.distinct.empty() || n >= (std::size_t{1} << 31)) return false;
        const std::vector<std::uint32_t>& first = ordinals.start;
        const std::size_t entries = first.size() - 1;
        if (n < kRowsAnEntry * entries) return false;
        const auto firstRow = [&](std::size_t g) -> const Export& { return table.row(first[g]); };
        SortRoom<std::uint32_t>& rank = ranks.rank;
        rank.resize(entries);
        std::uint32_t last = 0;
        if (column == SortColumn::Rva) {
            SortRoom<std::uint64_t>& words = memory.keys;
            words.resize(entries);
            std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
            for (std::size_t g = 0; g < entries; ++g) {
                const std::uint64_t key = RvaKey(firstRow(g));
                lo = std::min(lo, key);
                hi = std::max(hi, key);
                words[g] = (key << kPlaceBits) | g;
            }
            SortWords(words, memory.spare, lo, hi);
            for (std::size_t k = 0; k < entries; ++k) {
                last += k > 0 && (words[k] >> kPlaceBits) != (words[k - 1] >> kPlaceBits);
                rank[words[k] & kPlaces] = last;
            }
        } else {
            // Rank 0 is the empty text: entries that are no forwarder, or whose forwarder is empty.
            SortRoom<std::uint32_t>& lengths = memory.lengths;
            lengths.resize(entries);
            SortRoom<Keyed>& keyed = memory.keyed;
            keyed.clear();
            for (std::uint32_t g = 0; g < entries; ++g) {
                const std::string_view text = table.forwards(first[g]) ? table.forwarder(firstRow(g)) : "";
                lengths[g] = static_cast<std::uint32_t>(text.size());
                rank[g] = 0;
                if (!text.empty()) keyed.push_back({TextKey(text, 0, false), g});
            }
            const auto textOf = [&](std::uint32_t g) {
                TextAt at = firstRow(g).forwarderStart();
                at.length = lengths[g];
                return table.text(at);
            };
            SortByText(keyed, memory.moved, false, textOf, [&](std::uint32_t g) { return lengths[g]; });
            std::string_view before;
            for (const Keyed& k : keyed) {
                const std::string_view here = textOf(k.second);
                last += here != before;
                rank[k.second] = last;
                before = here;
            }
        }
        ranks.byEntry = true;
        std::vector<std::uint32_t>& start = ranks.start;
        start.assign(std::size_t{last} + 2, 0);
        for (std::size_t g = 0; g < entries; ++g) start[rank[g] + 1] += first[g + 1] - first[g];
        for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
        return true;
    }

    // A stable counting sort by rank, the counts known: each row goes
    // straight to the next place of its rank.
    template <typename RankOf>
    static void ByRank(SortMemory& memory, const SortMemory::Ranks& ranks, std::vector<std::uint32_t>& order,
                       bool descending, const RankOf& rank) {
        const std::size_t n = order.size();
        const std::vector<std::uint32_t>& start = ranks.start;
        const std::size_t last = start.size() - 2;
        SortRoom<std::uint32_t>& cursor = memory.cursor;
        cursor.resize(last + 1);
        for (std::size_t k = 0; k <= last; ++k)
            cursor[k] = descending ? static_cast<std::uint32_t>(n) - start[k + 1] : start[k];
        std::vector<std::uint32_t>& sorted = memory.sorted;
        sorted.resize(n);
        ScatterByKey(order.data(), n, rank, cursor.data(), sorted.data());
        order.swap(sorted);
    }

    // Where each rank's rows begin, from the ranks; and when no two rows
    // tie, the rows in order instead.
    static void CountRanks(SortMemory::Ranks& ranks) {
        const std::size_t n = ranks.rank.size();
        std::uint32_t last = 0;
        for (const std::uint32_t k : ranks.rank) last = std::max(last, k);
        std::vector<std::uint32_t>& start = ranks.start;
        start.assign(std::size_t{last} + 2, 0);
        for (const std::uint32_t k : ranks.rank) ++start[k + 1];
        bool tie = false;
        for (std::size_t k = 1; k < start.size(); ++k) {
            tie = tie || start[k] > 1;
            start[k] += start[k - 1];
        }
        if (tie || n == 0) return;
        // One row a rank (some ranks may have none): each row's place is its rank's start.
        ranks.distinct.resize(n);
        for (std::uint32_t r = 0; r < n; ++r) ranks.distinct[start[ranks.rank[r]]] = r;
        SortRoom<std::uint32_t>().swap(ranks.rank);
        std::vector<std::uint32_t>().swap(ranks.start);
    }
};

void SortRows(const ExportTable& table, std::vector<std::uint32_t>& order, SortColumn column, bool descending) {
    TableSorter::sort(table, order, column, descending);
}

}  // namespace korvane::exports
