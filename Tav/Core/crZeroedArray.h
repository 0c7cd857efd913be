// A fixed-size array that starts zeroed without writing: large arrays get their pages from the system on first touch.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace TAV {

// calloc's large blocks are fresh pages the system hands over zeroed and unmapped until first
// touched: an array of a million entries costs nothing until its entries are used, where filling
// a vector would fault every page in at once. For types whose zero bytes are a valid value.
template <class T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable_v<T>, "entries are zero bytes and copied as bytes");

public:
    ZeroedArray() = default;
    explicit ZeroedArray(size_t uCount) { Reset(uCount); }

    // uCount zeroed entries in place of the current ones; throws std::bad_alloc when the system has
    // no room.
    void Reset(size_t uCount)
    {
        m_p.reset();
        m_uCount = 0;
        if (uCount == 0)
            return;
        m_p.reset(static_cast<T*>(std::calloc(uCount, sizeof(T))));
        if (!m_p)
            throw std::bad_alloc();
        m_uCount = uCount;
    }
    // Every entry back to zero (this one touches every page).
    void Clear()
    {
        if (m_p)
            std::memset(static_cast<void*>(m_p.get()), 0, m_uCount * sizeof(T));
    }

    size_t size() const { return m_uCount; }
    T& operator[](size_t i) { return m_p.get()[i]; }
    const T& operator[](size_t i) const { return m_p.get()[i]; }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> m_p;
    size_t m_uCount = 0;
};

}  // namespace TAV
