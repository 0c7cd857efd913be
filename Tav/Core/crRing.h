// A FIFO ring of values: fixed capacity (the road search's work queue of 4096 road nodes) or growing on demand.
#pragma once
#include <cstdint>
#include <vector>

namespace TAV {

// Storage of uCapacity entries with a head index and a count; values are appended at
// (head + count) modulo the capacity and taken from the head. A full ring refuses an append
// instead of overwriting the oldest entry, so a search never loses queued work silently.
template <typename T>
class Ring
{
public:
    explicit Ring(uint32_t uCapacity) : m_Entries(uCapacity) {}

    // False when the ring is full (the value is not stored).
    bool Push(const T& value)
    {
        if (m_uCount == Capacity())
            return false;
        m_Entries[(m_uHead + m_uCount) % Capacity()] = value;
        ++m_uCount;
        return true;
    }
    // Appends always: a full ring first doubles its storage (at least one entry), the queued
    // values keeping their order. For queues whose peak size the caller cannot bound.
    void PushGrowing(const T& value)
    {
        if (m_uCount == Capacity()) {
            std::vector<T> grown(m_uCount ? size_t(m_uCount) * 2 : 1);
            for (uint32_t i = 0; i < m_uCount; ++i)
                grown[i] = m_Entries[(m_uHead + i) % Capacity()];
            m_Entries.swap(grown);
            m_uHead = 0;
        }
        Push(value);
    }
    // False when the ring is empty (out is untouched).
    bool Pop(T& out)
    {
        if (m_uCount == 0)
            return false;
        out = m_Entries[m_uHead];
        m_uHead = (m_uHead + 1) % Capacity();
        --m_uCount;
        return true;
    }
    void Clear()
    {
        m_uHead = 0;
        m_uCount = 0;
    }
    uint32_t Count() const { return m_uCount; }
    uint32_t Capacity() const { return uint32_t(m_Entries.size()); }
    bool IsEmpty() const { return m_uCount == 0; }

private:
    std::vector<T> m_Entries;
    uint32_t m_uHead = 0;
    uint32_t m_uCount = 0;
};

} // namespace TAV
