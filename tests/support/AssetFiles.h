// Writers of small renderer asset files for tests and fuzz seeds: DDS, TGA, PVR images, SSV name tables, header caches and material libraries.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Tav/Core/crHash.h"

namespace TEST {

using Bytes = std::vector<uint8_t>;

inline void PutLE32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void PutLE16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void SetLE32(Bytes& b, size_t uAt, uint32_t v)
{
    memcpy(&b[uAt], &v, 4);
}
inline void Append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}
inline std::string AsString(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}
// Byte i of a level's fill: distinct per level and face so misplaced uploads show.
inline Bytes Pattern(size_t uBytes, uint8_t uSeed)
{
    Bytes b(uBytes);
    for (size_t i = 0; i < uBytes; ++i)
        b[i] = uint8_t(uSeed * 31 + i * 7);
    return b;
}

// A DDS pixel format: flags, FourCC, bit count and the four masks.
struct DdsFormat {
    uint32_t m_uFlags, m_uFourCC, m_uBits, m_uRed, m_uGreen, m_uBlue, m_uAlpha;
};
inline constexpr uint32_t FourCC(const char (&sz)[5])
{
    return uint32_t(uint8_t(sz[0])) | uint32_t(uint8_t(sz[1])) << 8 | uint32_t(uint8_t(sz[2])) << 16 |
           uint32_t(uint8_t(sz[3])) << 24;
}
inline constexpr DdsFormat kDdsDXT1{4, FourCC("DXT1"), 0, 0, 0, 0, 0};
inline constexpr DdsFormat kDdsDXT5{4, FourCC("DXT5"), 0, 0, 0, 0, 0};
inline constexpr DdsFormat kDdsBGRA8{0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
inline constexpr DdsFormat kDdsBGR24{0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};

// The 128-byte DDS header; bMipFlag sets the mip-count flag.
inline Bytes DdsHeaderBytes(uint32_t w, uint32_t h, uint32_t uMips, const DdsFormat& f, uint32_t uCaps2 = 0,
                            bool bMipFlag = true)
{
    Bytes b;
    PutLE32(b, 0x20534444);
    PutLE32(b, 124);
    PutLE32(b, 0x1007 | (bMipFlag ? 0x20000 : 0));
    PutLE32(b, h);
    PutLE32(b, w);
    PutLE32(b, 0);
    PutLE32(b, 0);
    PutLE32(b, uMips);
    b.resize(76);
    PutLE32(b, 32);
    PutLE32(b, f.m_uFlags);
    PutLE32(b, f.m_uFourCC);
    PutLE32(b, f.m_uBits);
    PutLE32(b, f.m_uRed);
    PutLE32(b, f.m_uGreen);
    PutLE32(b, f.m_uBlue);
    PutLE32(b, f.m_uAlpha);
    PutLE32(b, 0x1000);
    PutLE32(b, uCaps2);
    b.resize(128);
    return b;
}

// Bytes of one DDS level (block formats round each side up to 4).
inline size_t DdsLevelBytes(uint32_t w, uint32_t h, const DdsFormat& f)
{
    if (f.m_uFlags & 4) {
        const size_t uBlocks = size_t((w + 3) / 4) * ((h + 3) / 4);
        return uBlocks * (f.m_uFourCC == FourCC("DXT1") ? 8 : 16);
    }
    return size_t(w) * h * f.m_uBits / 8;
}

// A 2-D DDS with every level filled by Pattern(level).
inline Bytes MakeDds(uint32_t w, uint32_t h, uint32_t uMips, const DdsFormat& f)
{
    Bytes b = DdsHeaderBytes(w, h, uMips, f);
    for (uint32_t i = 0; i < uMips; ++i)
        Append(b, Pattern(DdsLevelBytes(std::max(w >> i, 1u), std::max(h >> i, 1u), f), uint8_t(i)));
    return b;
}

// A cube DDS holding the faces whose bits are in uFaceMask (bit f = face f).
inline Bytes MakeDdsCube(uint32_t uSide, uint32_t uMips, const DdsFormat& f, uint32_t uFaceMask)
{
    Bytes b = DdsHeaderBytes(uSide, uSide, uMips, f, 0x200 | (uFaceMask << 10));
    for (uint32_t face = 0; face < 6; ++face)
        if (uFaceMask & (1u << face))
            for (uint32_t i = 0; i < uMips; ++i)
                Append(b, Pattern(DdsLevelBytes(std::max(uSide >> i, 1u), std::max(uSide >> i, 1u), f),
                                  uint8_t(16 * face + i)));
    return b;
}

// The 18-byte TGA header.
inline Bytes TgaHeader(uint16_t w, uint16_t h, uint8_t uBits, uint8_t uType, uint8_t uDescriptor, uint8_t uIdLength = 0)
{
    Bytes b = {uIdLength, 0, uType, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutLE16(b, w);
    PutLE16(b, h);
    b.push_back(uBits);
    b.push_back(uDescriptor);
    b.resize(b.size() + uIdLength, 'i');
    return b;
}
// An uncompressed TGA with the given stored pixel rows.
inline Bytes MakeTga(uint16_t w, uint16_t h, uint8_t uBits, uint8_t uDescriptor, const Bytes& pixels, uint8_t uType = 2)
{
    Bytes b = TgaHeader(w, h, uBits, uType, uDescriptor);
    Append(b, pixels);
    return b;
}

// The 52-byte PVR version 3 header.
inline Bytes PvrHeader(uint32_t w, uint32_t h, uint32_t uMips, uint32_t uFormatLow, uint32_t uFaces = 1, uint32_t uMeta = 0,
                       uint32_t uFormatHigh = 0)
{
    Bytes b;
    PutLE32(b, 0x03525650);
    PutLE32(b, 0);
    PutLE32(b, uFormatLow);
    PutLE32(b, uFormatHigh);
    PutLE32(b, 0);
    PutLE32(b, 0);
    PutLE32(b, h);
    PutLE32(b, w);
    PutLE32(b, 1);
    PutLE32(b, 1);
    PutLE32(b, uFaces);
    PutLE32(b, uMips);
    PutLE32(b, uMeta);
    b.resize(b.size() + uMeta, 0xEE);
    return b;
}
// Bytes of one PVRTC level as the PVR parser lays them out.
inline size_t PvrLevelBytes(uint32_t w, uint32_t h, bool bTwoBits)
{
    const uint32_t uRoundW = bTwoBits ? 16 : 8, bits = bTwoBits ? 2 : 4;
    const size_t uPitch = size_t(bits) * ((std::max(w, 1u) + uRoundW - 1) / uRoundW * uRoundW) / 8;
    return (std::max(h, 1u) + 7) / 8 * 8 * uPitch;
}
inline Bytes MakePvr(uint32_t w, uint32_t h, uint32_t uMips, uint32_t uFormatLow, uint32_t uFaces = 1, uint32_t uMeta = 0)
{
    Bytes b = PvrHeader(w, h, uMips, uFormatLow, uFaces, uMeta);
    for (uint32_t i = 0; i < uMips; ++i)
        for (uint32_t f = 0; f < uFaces; ++f)
            Append(b, Pattern(PvrLevelBytes(w >> i, h >> i, uFormatLow < 2), uint8_t(16 * f + i)));
    return b;
}

// An SSV name table: entries sorted by hash, names pooled in the given order.
inline Bytes MakeSSV(const std::vector<std::pair<std::string, uint32_t>>& entries)
{
    struct E {
        uint32_t uHash, uOffset, uValue;
    };
    std::vector<E> sorted;
    std::string sPool;
    for (const auto& e : entries) {
        sorted.push_back({TAV::HashXX32(e.first.data(), e.first.size(), 0x12345678), uint32_t(sPool.size()), e.second});
        sPool += e.first;
        sPool += '\0';
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const E& a, const E& b) { return a.uHash < b.uHash; });
    Bytes b;
    PutLE32(b, 0x53535620);
    PutLE32(b, 0);
    PutLE32(b, uint32_t(entries.size()));
    b.resize(32);
    for (const E& e : sorted)
        PutLE32(b, e.uHash);
    for (const E& e : sorted)
        PutLE32(b, e.uOffset);
    for (const E& e : sorted)
        PutLE32(b, e.uValue);
    b.insert(b.end(), sPool.begin(), sPool.end());
    return b;
}

// A ".headers" file of 24-byte records.
inline Bytes MakeHeaders(const std::vector<std::vector<int32_t>>& records, uint32_t uVersion = 0)
{
    Bytes b;
    PutLE32(b, 0x54484452);
    PutLE32(b, uVersion);
    for (const auto& r : records)
        for (int32_t v : r)
            PutLE32(b, uint32_t(v));
    return b;
}

// One 168-byte material record: every slot, name and kind are string offsets (-1 none); the
// rest as stored. Callers patch single fields with SetLE32.
inline Bytes MaterialRecord(int32_t nName, int32_t nKind = -1, std::vector<int32_t> textures = {})
{
    Bytes b;
    textures.resize(10, -1);
    for (int32_t t : textures)
        PutLE32(b, uint32_t(t));
    b.resize(64);
    PutLE32(b, uint32_t(nName));
    PutLE32(b, uint32_t(nKind));
    b.resize(168);
    return b;
}
inline Bytes MakeMaterials(const std::vector<Bytes>& records, uint32_t uVersion = 2)
{
    Bytes b = {'S', 'L', 'T', 'M'};
    PutLE32(b, uVersion);
    for (const Bytes& r : records)
        Append(b, r);
    return b;
}
// A ".strings" file; offsets of the texts (from byte 8) are returned in order.
inline Bytes MakeStrings(const std::vector<std::string>& texts, std::vector<int32_t>* pOffsets = nullptr,
                         uint32_t uVersion = 0)
{
    Bytes b = {'S', 'R', 'T', 'S'};
    PutLE32(b, uVersion);
    for (const std::string& s : texts) {
        if (pOffsets)
            pOffsets->push_back(int32_t(b.size() - 8));
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    return b;
}

// The three files of a material library whose record i is named names[i]: the name table (the
// library file itself), its ".materials" records and its ".strings" texts.
struct MaterialLibraryFiles {
    Bytes table, materials, strings;
};
inline MaterialLibraryFiles MakeMaterialLibrary(const std::vector<std::string>& names)
{
    std::vector<int32_t> offsets;
    MaterialLibraryFiles files;
    files.strings = MakeStrings(names, &offsets);
    std::vector<std::pair<std::string, uint32_t>> entries;
    std::vector<Bytes> records;
    for (size_t i = 0; i < names.size(); ++i) {
        entries.push_back({names[i], uint32_t(i)});
        records.push_back(MaterialRecord(offsets[i]));
    }
    files.table = MakeSSV(entries);
    files.materials = MakeMaterials(records);
    return files;
}

}  // namespace TEST
