// The sorted-hash name tables: opening a stored table in place and looking names up in it.
#include "Gx/Assets/gxSSVTable.h"

#include <cstring>

#include "Tav/Core/crEndian.h"
#include "Tav/Core/crHash.h"

namespace GX {

namespace {
// Reads a stored name table directly in the caller's memory, without copying it. Open checks the
// size once, and the other methods compute their offsets from the entry count it kept. Find
// searches the sorted hashes and then compares names, because different names can share a hash.
constexpr size_t kHeaderSize = 32;
}

bool SSVTable::Open(uint8_t* pData, size_t uSize)
{
    // Cleared first, so a failed Open leaves an empty view in which Find answers false.
    m_pData = nullptr;
    m_uSize = 0;
    m_uCount = 0;
    if (!pData || uSize < kHeaderSize || TAV::LoadLE32(pData) != kSSVMagic)
        return false;
    const uint32_t n = TAV::LoadLE32(pData + 8);
    // With n = 3 the hashes start at 32, the name offsets at 44, the values at 56 and the pool at
    // 68. The 64-bit sum keeps a huge n from wrapping past the check.
    const uint64_t uPool = kHeaderSize + 12 * uint64_t(n);
    if (uPool > uSize)
        return false;
    const uint32_t uOffsets[5] = {uint32_t(kHeaderSize), uint32_t(kHeaderSize + 4 * uint64_t(n)),
                                  uint32_t(kHeaderSize + 4 * uint64_t(n)), uint32_t(kHeaderSize + 8 * uint64_t(n)),
                                  uint32_t(uPool)};
    memcpy(pData + 12, uOffsets, sizeof(uOffsets));
    m_pData = pData;
    m_uSize = uSize;
    m_uCount = n;
    return true;
}

uint32_t SSVTable::Word(size_t uOffset) const
{
    return TAV::LoadLE32(m_pData + uOffset);
}

uint32_t SSVTable::GetValue(uint32_t i) const
{
    return Word(kHeaderSize + 8 * size_t(m_uCount) + 4 * size_t(i));
}

const char* SSVTable::GetName(uint32_t i) const
{
    const size_t uPool = kHeaderSize + 12 * size_t(m_uCount);
    const size_t uOffset = Word(kHeaderSize + 4 * size_t(m_uCount) + 4 * size_t(i));
    // Open made sure the pool starts within the data, so this subtraction cannot wrap.
    if (uOffset >= m_uSize - uPool)
        return nullptr;
    const char* sz = reinterpret_cast<const char*>(m_pData + uPool + uOffset);
    if (!memchr(sz, 0, m_uSize - uPool - uOffset))
        return nullptr;
    return sz;
}

bool SSVTable::Find(const char* szName, uint32_t& uValue) const
{
    if (!szName || !m_pData)
        return false;
    const uint32_t uHash = TAV::HashXX32(szName, strlen(szName), TAV::kHashSeed);
    uint32_t uLow = 0, uHigh = m_uCount;
    // Finds the first hash not below uHash: for 9 in 5, 9, 9, 12 it stops at index 1, and the loop
    // below then tries entries 1 and 2.
    while (uLow < uHigh) {
        const uint32_t uMid = uLow + (uHigh - uLow) / 2;
        if (Word(kHeaderSize + 4 * size_t(uMid)) < uHash)
            uLow = uMid + 1;
        else
            uHigh = uMid;
    }
    for (uint32_t i = uLow; i < m_uCount && Word(kHeaderSize + 4 * size_t(i)) == uHash; ++i) {
        const char* sz = GetName(i);
        if (sz && strcmp(sz, szName) == 0) {
            uValue = GetValue(i);
            return true;
        }
    }
    return false;
}

}  // namespace GX
