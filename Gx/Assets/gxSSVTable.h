// The sorted-hash name tables ('SSV ') of the material libraries and the texture header caches.
#pragma once
#include <cstddef>
#include <cstdint>

namespace GX {

constexpr uint32_t kSSVMagic = 0x53535620;

// A view of a whole name-table file held by its owner: n entries of hash, name offset and value
// in three parallel arrays from offset 32, then the pool of zero-terminated names. Hashes are
// XXH32 of the name's bytes with seed 0x12345678, sorted ascending.
class SSVTable {
public:
    // Checks the magic and that the n entries fit the data (32 + 12n bytes), then writes the five
    // array offsets into bytes 12 to 31 of the block, as stored tables expect. False on a bad table.
    bool Open(uint8_t* pData, size_t uSize);

    uint32_t GetCount() const { return m_uCount; }
    uint32_t GetValue(uint32_t i) const;
    // The name of entry i; null when its offset leaves the pool or its terminator is missing.
    const char* GetName(uint32_t i) const;
    // True and the value of the entry whose name equals szName byte for byte; null is never found.
    bool Find(const char* szName, uint32_t& uValue) const;

private:
    uint32_t Word(size_t uOffset) const;

    const uint8_t* m_pData = nullptr;
    size_t m_uSize = 0;
    uint32_t m_uCount = 0;
};

}  // namespace GX
