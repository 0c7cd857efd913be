// An MSB-first bit writer over a caller's byte buffer, shared by the page codecs.
#pragma once

#include <cstdint>

namespace TAV {

// Fills bytes from their top bit. A byte counts as written as soon as one bit lands in it, so the
// written length includes a partly filled last byte, whose unused low bits are 0. Writing past
// the capacity is remembered, never performed.
class CBitWriter {
public:
    CBitWriter(uint8_t* pDst, uint32_t uCapacity) : m_pDst(pDst), m_uCapacity(uCapacity) {}

    // uBits is at most 32; uValue holds no bits above them.
    void Put(uint32_t uValue, unsigned uBits)
    {
        m_uAcc = (m_uAcc << uBits) | uValue;
        m_uAccBits += uBits;
        while (m_uAccBits >= 8) {
            m_uAccBits -= 8;
            PutByte(uint8_t(m_uAcc >> m_uAccBits));
        }
    }

    bool Overflowed() const { return m_bOverflow; }

    // Flushes the partial byte; false when any byte fell beyond the capacity.
    bool Finish(uint32_t& uLength)
    {
        if (m_uAccBits)
            PutByte(uint8_t(m_uAcc << (8 - m_uAccBits)));
        m_uAccBits = 0;
        uLength = m_uPos;
        return !m_bOverflow;
    }

private:
    void PutByte(uint8_t uByte)
    {
        if (m_uPos < m_uCapacity)
            m_pDst[m_uPos++] = uByte;
        else
            m_bOverflow = true;
    }

    uint8_t* m_pDst;
    uint32_t m_uCapacity;
    uint32_t m_uPos = 0;
    uint64_t m_uAcc = 0;
    unsigned m_uAccBits = 0;
    bool m_bOverflow = false;
};

}  // namespace TAV
