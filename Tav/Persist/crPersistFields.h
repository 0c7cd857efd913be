// Reading a run of fixed-width persisted fields with one block read instead of a call per field.
#pragma once

#include "Tav/Core/crEndian.h"
#include "Tav/Persist/crPersist.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace TAV {

// Hands out, in order, the fields of a run a reader took with one PersistRaw call: what a Persist
// call per field would read (little-endian, 2-, 4- and 8-byte values swapped for a swapping
// stream, a bool true for any non-zero byte), without a virtual call per field.
class PersistFieldReader
{
public:
    PersistFieldReader(const void* pBytes, const IPersistStream* pStream)
        : m_p(static_cast<const uint8_t*>(pBytes)), m_bSwapped(pStream->IsSwapped())
    {
    }
    template <class T>
    PersistFieldReader& operator>>(T& v)
    {
        static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 8);
        if constexpr (sizeof(T) == 1) {
            std::memcpy(&v, m_p, 1);
        } else {
            using U = std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
            U u;
            std::memcpy(&u, m_p, sizeof(U));
            if (m_bSwapped)
                u = SwapBytes(u);
            std::memcpy(&v, &u, sizeof(U));
        }
        m_p += sizeof(T);
        return *this;
    }
    PersistFieldReader& operator>>(bool& v)
    {
        v = *m_p++ != 0;
        return *this;
    }
    template <class T, size_t N>
    PersistFieldReader& operator>>(T (&a)[N])
    {
        for (T& v : a)
            *this >> v;
        return *this;
    }

private:
    const uint8_t* m_p;
    bool m_bSwapped;
};

}  // namespace TAV
