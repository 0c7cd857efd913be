// A fixed-capacity FIFO ring of values (the road search's work queue of 4096 road nodes).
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
