// The state fields a back end caches: the last value sent to the graphics API, with the keep and reset rules every setter follows.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "Gx/Device/gxRenderDevice.h"

namespace GX {

// One integer field. Change answers whether the value must reach the API: never for the keep
// value or the value already sent. After Reset the cache holds a value no argument equals, so
// the next real value always goes through.
class CachedInt {
public:
    bool Change(int32_t nValue)
    {
        if (nValue == kKeep)
            return false;
        return ChangeValue(nValue);
    }
    // For fields where -1 is a value of its own (a binding to nothing): only equality skips.
    bool ChangeValue(int32_t nValue)
    {
        if (nValue == m_nValue)
            return false;
        m_nValue = nValue;
        return true;
    }
    // nUnknown -1 for a binding whose "nothing bound" the API is known to be in.
    void Reset(int32_t nUnknown = kStateReset) { m_nValue = nUnknown; }
    int32_t Get() const { return m_nValue; }

private:
    int32_t m_nValue = kStateReset;
};

// One float field; values compare by their bits, so the reset value (the keep float) never
// equals an argument that is sent.
class CachedFloat {
public:
    bool Change(float fValue)
    {
        const uint32_t uBits = std::bit_cast<uint32_t>(fValue);
        if (uBits == kKeepFloatBits || uBits == std::bit_cast<uint32_t>(m_fValue))
            return false;
        m_fValue = fValue;
        return true;
    }
    void Reset() { m_fValue = kKeepFloat; }
    float Get() const { return m_fValue; }

private:
    float m_fValue = kKeepFloat;
};

// The integer fields of one setter (depth: enable, compare, write). Change stores the fields
// that changed and answers them as a mask (bit i: field i), 0 when the call costs nothing.
template <size_t N>
class CachedFields {
public:
    static_assert(N <= 32);
    uint32_t Change(const std::array<int32_t, N>& values)
    {
        uint32_t uMask = 0;
        for (size_t i = 0; i < N; ++i)
            if (m_Fields[i].Change(values[i]))
                uMask |= 1u << i;
        return uMask;
    }
    void Reset()
    {
        for (CachedInt& field : m_Fields)
            field.Reset();
    }
    int32_t Get(size_t i) const { return m_Fields[i].Get(); }

private:
    std::array<CachedInt, N> m_Fields;
};

}  // namespace GX
