// Texture header records: derived from a texture file's first bytes, kept per interned file name, and loaded from the header caches.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "Gx/Assets/gxTextureFormat.h"
#include "Tav/Core/crStrID.h"

namespace GX {

constexpr uint32_t kTextureHeaderCubeMap = 2;

// The 24-byte header record, six little-endian 32-bit integers, the same in the cache files.
struct TextureHeader {
    int32_t m_nHeight = 0;
    int32_t m_nWidth = 0;
    int32_t m_nMipCount = 0;     // levels stored in the file
    TextureFormat m_nFormat = -1;
    int32_t m_nDataOffset = 0;   // of the first level's pixels in the file
    uint32_t m_uFlags = 0;       // kTextureHeaderCubeMap
};
static_assert(sizeof(TextureHeader) == 24);

// The four bytes that begin an xtex container, whose record lies as stored at offset 16.
constexpr char kXtexTag[4] = {'x', 't', 'e', 'x'};

// Derives a record from the first bytes of a DDS, PVR version 3, xtex or TGA file; JPEG and BMP
// are accepted without filling anything. TGA keeps the caller's flags. False when the data is
// shorter than its kind's header.
bool ReadTextureHeader(const void* pData, size_t uSize, TextureHeader& out);

// Null when a record's counts are what its size and format allow: sides from 0 to 16384 (no
// back end creates more), a mip count from 0 to the full chain of the larger side, a data offset
// from 0 and, for a format with level sizes, every level of every face (six for a cube map)
// inside a file of 4 GB. Else the reason.
const char* CheckTextureHeader(const TextureHeader& header);
// Where the record's last level ends in its file: the data offset and every level of every face
// (up to 32 levels). Meaningful for formats with level sizes only.
uint64_t GetTextureFileEnd(const TextureHeader& header);

// Header records by interned file name; adding a name again replaces its record. Not locked:
// filled at start-up and on reloads by the render thread, read by it afterwards.
class CTextureHeaderManager {
public:
    virtual ~CTextureHeaderManager() = default;

    // Interns the name; a null header or name is ignored.
    void Add(const char* szName, const TextureHeader* pHeader);
    bool Find(TAV::StrID name, TextureHeader& out) const;
    // As Find; a miss is reported through the "Debug" log category while it is enabled.
    bool FindOrReport(TAV::StrID name, TextureHeader& out) const;
    bool FindByText(const char* szName, TextureHeader& out) const;
    size_t GetCount() const { return m_Headers.size(); }

private:
    std::unordered_map<TAV::StrID, TextureHeader> m_Headers;
};

// Loads every cache pair of the folder (not recursive): a "*.hdrbin" name table and the record
// file named by appending ".headers" to it. A pair that cannot be read or is malformed is
// skipped whole; a name whose value indexes no record is skipped alone, as is a name whose
// record CheckTextureHeader refuses (with a "GX" log line). Then the texture table reserver below
// reserves.
void LoadTextureHeaderCaches(const char* szFolder, CTextureHeaderManager& manager);

// The texture table's step once header caches are in: it reserves its records. The default
// stands for a process without the table: nothing to reserve.
class ITextureTableReserver {
public:
    virtual ~ITextureTableReserver() = default;
    virtual void Reserve();
};
// The reserver in use; null puts the default back. Whoever sets it must outlive the setting.
void SetTextureTableReserver(ITextureTableReserver* pReserver);

}  // namespace GX
