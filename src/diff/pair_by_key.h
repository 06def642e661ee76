#pragma once
// PairByKey's body (context.h declares it).

#include <unordered_map>

namespace korvane::diff {

template <class Key, class Hash, class KeyA, class KeyB>
Pairing PairByKey(std::size_t na, std::size_t nb, KeyA&& keyA, KeyB&& keyB) {
    Pairing p;
    p.partnerOfA.assign(na, Pairing::kNone);
    p.partnerOfB.assign(nb, Pairing::kNone);
    const auto pair = [&p](std::size_t i, std::size_t j) {
        p.partnerOfA[i] = static_cast<std::uint32_t>(j);
        p.partnerOfB[j] = static_cast<std::uint32_t>(i);
    };
    // The equal start: its entries are the same keys in the same order, so
    // each has the same place among its equals on both sides.
    std::size_t head = 0;
    for (; head < na && head < nb && Key(keyA(head)) == Key(keyB(head)); ++head) pair(head, head);
    if (head == na || head == nb) return p;
    // The equal end pairs the same way, unless a key that occurs more often
    // in one middle than in the other also occurs there: then its places
    // among equals differ, and the end is paired by key with the rest.
    std::size_t tail = 0;
    while (tail < na - head && tail < nb - head && Key(keyA(na - 1 - tail)) == Key(keyB(nb - 1 - tail))) ++tail;
    if (tail != 0) {
        std::unordered_map<Key, long long, Hash> balance;
        for (std::size_t i = head; i < na - tail; ++i) ++balance[Key(keyA(i))];
        for (std::size_t j = head; j < nb - tail; ++j) --balance[Key(keyB(j))];
        std::erase_if(balance, [](const auto& kv) { return kv.second == 0; });
        if (!balance.empty())
            for (std::size_t t = 0; t < tail; ++t)
                if (balance.count(Key(keyA(na - 1 - t)))) {
                    tail = 0;
                    break;
                }
        for (std::size_t t = 0; t < tail; ++t) pair(na - 1 - t, nb - 1 - t);
    }
    // The middle by key: each key's entries of b, in order, as a list threaded through `next`.
    const std::size_t endA = na - tail, endB = nb - tail;
    std::unordered_map<Key, std::uint32_t, Hash> first;
    first.reserve(endB - head);
    std::vector<std::uint32_t> next(endB - head, Pairing::kNone);
    for (std::size_t j = endB; j-- > head;) {
        const auto [it, added] = first.try_emplace(Key(keyB(j)), static_cast<std::uint32_t>(j));
        if (!added) {
            next[j - head] = it->second;
            it->second = static_cast<std::uint32_t>(j);
        }
    }
    for (std::size_t i = head; i < endA; ++i) {
        const auto it = first.find(Key(keyA(i)));
        if (it == first.end() || it->second == Pairing::kNone) continue;
        const std::uint32_t j = it->second;
        it->second = next[j - head];
        pair(i, j);
    }
    return p;
}

}  // namespace korvane::diff
