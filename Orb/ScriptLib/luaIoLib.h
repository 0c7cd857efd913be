// The engine's script io library over the global file system, its file-handle methods, and the opener shared with the os library.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Tav/FS/fsBlock.h"

struct lua_State;

namespace ORB {

// Reads lines of a block as the io library does: a line ends at the first occurrence, in a
// chunk of up to kLineChunk bytes from the position, of the first of the kinds "\r\n", "\n\r",
// "\n" and "\r" that occurs anywhere in that chunk. Keeps the bytes and the terminator positions
// it has found, so that consecutive lines read each byte and scan it once.
class LuaLineReader {
public:
    static constexpr uint32_t kLineChunk = 32767;

    // Reads the line at uPos into sLine and advances uPos past its terminator. False (nothing
    // read, uPos kept) at or beyond the end. A block read error ends the line with what was read.
    bool ReadLine(TAV::IBlock* pBlock, uint32_t& uPos, std::string& sLine);
    // Forgets the kept bytes (the block may have changed) and lets the block go.
    void Reset();
    // Whether the kept bytes are those of pBlock.
    bool Holds(const TAV::IBlock* pBlock) const { return pBlock && m_pBlock.Get() == pBlock; }
    // A string for the callers' lines, kept so that its memory serves line after line.
    std::string& LineScratch() { return m_sLine; }

private:
    // Makes m_pBuffer hold the bytes [uPos, uEnd), reading ahead up to kReadAhead bytes (not
    // past uSize) so that short lines do not cost a block read each; false on a read error.
    bool Cover(TAV::IBlock* pBlock, uint32_t uPos, uint32_t uEnd, uint32_t uSize);
    static constexpr uint32_t kReadAhead = 65536;
    // The file offset of the first occurrence of terminator kind k at or after uPos that ends
    // by uEnd, or UINT32_MAX.
    uint32_t Find(int k, uint32_t uPos, uint32_t uEnd);

    // Held so that its address cannot come back as another block's while the bytes are kept.
    TAV::RefPtr<TAV::IBlock> m_pBlock;
    uint32_t m_uBlockSize = 0;
    uint64_t m_uGeneration = 0;
    // The kept bytes: m_uLength of them from file offset m_uStart, in a buffer of m_uCapacity
    // that is kept (not zero-filled) from line to line.
    std::unique_ptr<char[]> m_pBuffer;
    uint32_t m_uCapacity = 0;
    uint32_t m_uLength = 0;
    std::string m_sLine;
    uint32_t m_uStart = 0;
    // Per kind: the region [m_uFrom, m_uTo) was searched; m_uHit is the first occurrence in it
    // (UINT32_MAX: none).
    struct Scan {
        uint32_t m_uFrom = 0, m_uTo = 0, m_uHit = UINT32_MAX;
    } m_scan[4];
};


// The opener run at state creation, inside a C function of its own whose environment keeps the
// default files: the metatable "TFileHandle" with its methods, and the global tables "os" and
// "io".
void OpenOsIoLib(lua_State* L);

}  // namespace ORB
