#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <algorithm>
#include <cstdint>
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

// Runs by the numbers the store gave them (run.run_id), each found at its place in the
// order read. The numbers come in sequence, so a table indexed by the number finds a run
// at once; where many were passed over (a PostgreSQL sequence spends one on each run
// offered again), a hash of them does.
class RunIndex {
public:
    void add(std::int64_t id) { m_ids.push_back(id); }
    int size() const { return int(m_ids.size()); }
    // Makes find() ready, after the last add().
    void index()
    {
        m_direct.clear();
        m_others.clear();
        if (m_ids.empty())
            return;
        const auto [low, high] = std::minmax_element(m_ids.begin(), m_ids.end());
        m_base = *low;
        const std::uint64_t span = std::uint64_t(*high) - std::uint64_t(*low) + 1;
        if (span <= 4 * std::uint64_t(m_ids.size()) + 4096) {
            m_direct.assign(size_t(span), -1);
            for (size_t k = 0; k < m_ids.size(); ++k)
                m_direct[size_t(m_ids[k] - m_base)] = int(k);
            return;
        }
        m_others.reserve(m_ids.size());
        for (size_t k = 0; k < m_ids.size(); ++k)
            m_others.emplace(m_ids[k], int(k));
    }
    // -1 for a number not added.
    int find(std::int64_t id) const
    {
        if (id >= m_base && std::uint64_t(id - m_base) < m_direct.size())
            return m_direct[size_t(id - m_base)];
        if (m_others.empty())
            return -1;
        const auto it = m_others.find(id);
        return it == m_others.end() ? -1 : it->second;
    }

private:
    std::vector<std::int64_t> m_ids;
    std::int64_t m_base = 0;
    std::vector<int> m_direct;
    std::unordered_map<std::int64_t, int> m_others;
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
