// Texture header records from file headers, the header manager and the loading of the header caches.
#include "Gx/Assets/gxTextureHeader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Gx/Assets/gxImage.h"
#include "Gx/Assets/gxSSVTable.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crDefaultedSlot.h"
#include "Tav/Core/crEndian.h"
#include "Tav/FS/fsFileOps.h"

namespace GX {

// Turns the first bytes of a texture file into a fixed-size record and keeps such records by
// interned name. ReadTextureHeader picks the layout from the leading bytes and falls back to TGA,
// which has no signature to test. LoadTextureHeaderCaches fills a manager in bulk: a name table
// gives each name an index into a companion record file, and CheckTextureHeader screens each
// record before Add stores it. The reserver runs last, once the records are in the manager.
void ITextureTableReserver::Reserve() {}

// Constant-initialised, so a reserver can be set even from another file's static constructors.
static constinit TAV::DefaultedSlot<ITextureTableReserver> g_TextureTableReserver;

void SetTextureTableReserver(ITextureTableReserver* pReserver) { g_TextureTableReserver.Set(pReserver); }

namespace {

constexpr uint32_t kHeadersMagic = 0x54484452;  // "RDHT"
// The magic and a second word that must be zero come first; the records follow without gaps.
constexpr size_t kHeadersStart = 8;
constexpr int32_t kLargestSide = 16384;

// The block handed over by OpenReadBlock goes back through TAV::MemFree, so the default delete of
// unique_ptr would not match it.
struct FreeMem {
    void operator()(void* p) const { TAV::MemFree(p); }
};
using OwnedBytes = std::unique_ptr<uint8_t, FreeMem>;

// A private copy of the whole file; false when it cannot be read.
bool ReadWhole(const char* szPath, OwnedBytes& out, size_t& uSize)
{
    const void* pData = nullptr;
    void* pOwned = nullptr;
    uint32_t uBytes = 0;
    // A true result means failure; out and uSize then keep their former values.
    if (TAV::FS::OpenReadBlock(szPath, pData, pOwned, uBytes, true))
        return false;
    out.reset(static_cast<uint8_t*>(pOwned));
    uSize = uBytes;
    return true;
}

}  // namespace

bool ReadTextureHeader(const void* pData, size_t uSize, TextureHeader& out)
{
    // Four bytes are enough for every signature test below; each branch then checks the length its
    // own fields need.
    if (!pData || uSize < 4) {
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(pData);
    const uint32_t uMagic = TAV::LoadLE32(p);
    if (uMagic == 0x20534444) {
        DdsHeader h;
        if (!IsDdsHeader(p, uSize, h))
            return false;
        out.m_nHeight = int32_t(h.m_uHeight);
        out.m_nWidth = int32_t(h.m_uWidth);
        // The count field holds a value only when the mip-count flag is set; without it the file
        // has its one top level.
        out.m_nMipCount = (h.m_uFlags & 0x20000) ? int32_t(h.m_uMipCount) : 1;
        out.m_nFormat = DdsPixelFormatToTextureFormat(h);
        // The 4-byte magic and the 124-byte DDS header; pixels start right behind them.
        out.m_nDataOffset = 128;
        out.m_uFlags = (h.m_uCaps2 & 0x200) ? kTextureHeaderCubeMap : 0;
        return true;
    }
    // Succeeds with out untouched, so a caller sees its own earlier values and must not take them
    // for the image's size.
    if ((p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && p[3] == 0xE0) || (p[0] == 'B' && p[1] == 'M'))
        return true;
    if (uMagic == 0x03525650) {
        if (uSize < 52)
            return false;
        out.m_nHeight = int32_t(TAV::LoadLE32(p + 24));
        out.m_nWidth = int32_t(TAV::LoadLE32(p + 28));
        out.m_nMipCount = int32_t(TAV::LoadLE32(p + 44));
        static const TextureFormat s_Codes[4] = {kFormatPVRTC2RGB, kFormatPVRTC2RGBA, kFormatPVRTC4RGB, kFormatPVRTC4RGBA};
        const uint32_t uLow = TAV::LoadLE32(p + 8);
        // A zero high word means the low word is a format number rather than a channel layout.
        // Other formats leave m_nFormat as the caller had it.
        if (TAV::LoadLE32(p + 12) == 0 && uLow < 4)
            out.m_nFormat = s_Codes[uLow];
        // Metadata of variable length lies between the 52-byte header and the pixels.
        out.m_nDataOffset = int32_t(52 + TAV::LoadLE32(p + 48));
        out.m_uFlags = TAV::LoadLE32(p + 40) > 1 ? kTextureHeaderCubeMap : 0;
        return true;
    }
    if (memcmp(p, kXtexTag, 4) == 0) {
        if (uSize < 40)
            return false;
        memcpy(&out, p + 16, sizeof(out));
        return true;
    }
    // Whatever matched no signature is read as TGA, so arbitrary data of 18 bytes or more also
    // returns true, with whatever values its bytes give.
    if (uSize < 18)
        return false;
    out.m_nHeight = TAV::LoadLE16(p + 14);
    out.m_nWidth = TAV::LoadLE16(p + 12);
    // Zero levels, so GetTextureFileEnd yields just the data offset for a TGA record.
    out.m_nMipCount = 0;
    switch (p[16]) {
    case 8: out.m_nFormat = kFormatR8; break;
    // The low four descriptor bits count the alpha bits; none means the sixteenth bit is unused.
    case 16: out.m_nFormat = (p[17] & 0xF) ? kFormatA1R5G5B5 : kFormatX1R5G5B5; break;
    case 24: out.m_nFormat = kFormatBGR24; break;
    case 32: out.m_nFormat = kFormatBGRA8; break;
    default: out.m_nFormat = -1; break;
    }
    out.m_nDataOffset = 18 + p[0];
    return true;
}

const char* CheckTextureHeader(const TextureHeader& h)
{
    if (h.m_nWidth < 0 || h.m_nHeight < 0 || h.m_nWidth > kLargestSide || h.m_nHeight > kLargestSide)
        return "side out of range";
    // Counts the halvings of the larger side down to 1, plus the top level: 256 x 64 gives 9
    // levels, 16384 gives 15.
    int32_t nFullChain = 1;
    for (int32_t nSide = std::max(h.m_nWidth, h.m_nHeight); nSide > 1; nSide >>= 1)
        ++nFullChain;
    if (h.m_nMipCount < 0 || h.m_nMipCount > nFullChain)
        return "mip count beyond the full chain";
    if (h.m_nDataOffset < 0)
        return "negative data offset";
    // Comes last because the sum relies on the sides, mip count and offset already being in range.
    if (GetTextureFileEnd(h) > UINT32_MAX)
        return "levels beyond 4 GB";
    return nullptr;
}

uint64_t GetTextureFileEnd(const TextureHeader& h)
{
    uint64_t uBytes = 0;
    // The clamp keeps the shifts below at 31 or less, where they are defined for a 32-bit side,
    // even for a record that was not checked. The shorter side stops at 1: level 7 of 256 x 64 is
    // 2 x 1.
    const int32_t nMips = std::clamp(h.m_nMipCount, 0, 32);
    for (int32_t i = 0; i < nMips; ++i)
        uBytes += GetMipByteSize(std::max(1, h.m_nWidth >> i), std::max(1, h.m_nHeight >> i), h.m_nFormat);
    // Done before the offset is added, since the file header occurs once and not per face.
    if ((h.m_uFlags & kTextureHeaderCubeMap) != 0)
        uBytes *= 6;
    return uBytes + uint64_t(std::max(h.m_nDataOffset, 0));
}

void CTextureHeaderManager::Add(const char* szName, const TextureHeader* pHeader)
{
    if (!szName || !pHeader)
        return;
    m_Headers[TAV::StrID(szName)] = *pHeader;
}

bool CTextureHeaderManager::Find(TAV::StrID name, TextureHeader& out) const
{
    auto it = m_Headers.find(name);
    if (it == m_Headers.end())
        return false;
    out = it->second;
    return true;
}

bool CTextureHeaderManager::FindOrReport(TAV::StrID name, TextureHeader& out) const
{
    if (Find(name, out))
        return true;
    if (TAV::g_LogDebug.m_bEnabled)
        TAV::g_LogDebug.Printf("[THM ] Missing header for  file '%s'", name.c_str());
    return false;
}

bool CTextureHeaderManager::FindByText(const char* szName, TextureHeader& out) const
{
    return Find(TAV::StrID(szName), out);
}

void LoadTextureHeaderCaches(const char* szFolder, CTextureHeaderManager& manager)
{
    std::vector<std::string> names;
    TAV::FS::FindFiles(szFolder, names, "*.hdrbin", false);
    for (const std::string& sPath : names) {
        // Declared ahead of the table opened on its bytes, so the buffer is destroyed after it.
        OwnedBytes pTable, pRecords;
        size_t uTableSize = 0, uRecordsSize = 0;
        SSVTable table;
        if (!ReadWhole(sPath.c_str(), pTable, uTableSize) || !table.Open(pTable.get(), uTableSize))
            continue;
        if (!ReadWhole((sPath + ".headers").c_str(), pRecords, uRecordsSize) || uRecordsSize < kHeadersStart ||
            TAV::LoadLE32(pRecords.get()) != kHeadersMagic || TAV::LoadLE32(pRecords.get() + 4) != 0)
            continue;
        // Whole records only; a trailing fragment is ignored. An 80-byte file holds (80 - 8) / 24
        // = 3 records, so values 0 to 2 are valid.
        const size_t uCount = (uRecordsSize - kHeadersStart) / sizeof(TextureHeader);
        for (uint32_t i = 0; i < table.GetCount(); ++i) {
            const uint32_t v = table.GetValue(i);
            const char* szName = table.GetName(i);
            if (!szName || v >= uCount)
                continue;
            TextureHeader h;
            memcpy(&h, pRecords.get() + kHeadersStart + sizeof(TextureHeader) * size_t(v), sizeof(h));
            if (const char* szWhy = CheckTextureHeader(h)) {
                g_LogGX.Printf("ERROR: Texture header of '%s' in %s dropped: %s (%d x %d, %d mips, format %d)", szName,
                               sPath.c_str(), szWhy, h.m_nWidth, h.m_nHeight, h.m_nMipCount, int(h.m_nFormat));
                continue;
            }
            manager.Add(szName, &h);
        }
    }
    // Runs once after all pairs, also when none was found or all were skipped.
    g_TextureTableReserver.Get().Reserve();
}

}  // namespace GX
