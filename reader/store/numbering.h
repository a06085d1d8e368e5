#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace nt::reader {

// The texts of a query's rows as small numbers 0, 1, 2, ... in the order first seen,
// looked up without a copy: over a hundred thousand runs the store's questions are
// answered by reading each table through once and joining here by number.
class Numbering {
public:
    int of(QByteArrayView text)
    {
        const int known = find(text);
        if (known >= 0)
            return known;
        const int id = int(m_ids.size());
        m_ids.insert(text.toByteArray(), id);
        return id;
    }
    // -1 for a text not seen.
    int find(QByteArrayView text) const
    {
        return m_ids.value(QByteArray::fromRawData(text.data(), text.size()), -1);
    }
    int size() const { return int(m_ids.size()); }

private:
    QHash<QByteArray, int> m_ids;
};

// Runs numbered by their keys (64 hexadecimal digits, a SHA-256): found by the number
// their first 16 digits make, then compared whole; the few keys of another form, or
// sharing those digits with another, go through a Numbering.
class RunNumbers {
public:
    int of(QByteArrayView key)
    {
        const int known = find(key);
        if (known >= 0)
            return known;
        const int id = int(m_keys.size());
        m_keys.push_back(key.toByteArray());
        const std::optional<std::uint64_t> prefix = prefixOf(key);
        if (prefix && m_byPrefix.emplace(*prefix, id).second)
            return id;
        m_others.insert(key.toByteArray(), id);
        return id;
    }
    // -1 for a key not seen.
    int find(QByteArrayView key) const
    {
        if (const std::optional<std::uint64_t> prefix = prefixOf(key)) {
            const auto it = m_byPrefix.find(*prefix);
            if (it != m_byPrefix.end() && m_keys[size_t(it->second)] == key)
                return it->second;
        }
        return m_others.isEmpty()
                   ? -1
                   : m_others.value(QByteArray::fromRawData(key.data(), key.size()), -1);
    }

private:
    static std::optional<std::uint64_t> prefixOf(QByteArrayView key)
    {
        if (key.size() < 16)
            return std::nullopt;
        std::uint64_t v = 0;
        for (qsizetype i = 0; i < 16; ++i) {
            const char c = key[i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                return std::nullopt;
            v = v << 4 | std::uint64_t(d);
        }
        return v;
    }

    std::unordered_map<std::uint64_t, int> m_byPrefix;
    std::vector<QByteArray> m_keys;
    QHash<QByteArray, int> m_others;
};

// Distinct pairs of numbers (a router and a subscriber, say), counted by their first.
class DistinctPairs {
public:
    void add(int first, int second)
    {
        m_pairs.push_back(std::uint64_t(std::uint32_t(first)) << 32 | std::uint32_t(second));
    }
    // For each first number below `firsts`, how many distinct second numbers it has.
    std::vector<int> countByFirst(int firsts)
    {
        std::sort(m_pairs.begin(), m_pairs.end());
        m_pairs.erase(std::unique(m_pairs.begin(), m_pairs.end()), m_pairs.end());
        std::vector<int> counts(size_t(std::max(firsts, 0)), 0);
        for (const std::uint64_t p : m_pairs) {
            if (size_t(p >> 32) < counts.size())
                ++counts[size_t(p >> 32)];
        }
        return counts;
    }

private:
    std::vector<std::uint64_t> m_pairs;
};

} // namespace nt::reader
