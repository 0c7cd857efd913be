// The texture atlas managers (the interface atlas and the low-resolution fallback atlas): the "index.bin" reader, the sub-textures' pages and remaps, and the page reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Gx/Shader/gxShaderHooks.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

class CTextureLowLevel;

// One sub-texture of an atlas, indexed by its texture id; ids that are no sub-texture of the
// atlas hold the default (page -1, identity remap).
struct AtlasEntry {
    int32_t m_nPage = -1;  // texture id of the page
    TextureRemap m_Remap;  // where the sub-texture lies in the page
    int32_t m_nPendingRead = -1;  // the page read started for this entry
    int32_t m_nReadState = 0;  // the last PollRead answer for it
};

// One record of an "index.bin": the sub-texture's name, its page's name and its remap.
struct AtlasIndexRecord {
    std::string m_sName;
    std::string m_sPage;
    TextureRemap m_Remap;
};
// Longest sub-texture or page name an index may hold.
constexpr int32_t kMaxAtlasName = 1023;
// Reads an index ("SLTA", version 1, then records to the end, little-endian). False, with no
// records, for another magic or version; otherwise the records up to the first one that is cut
// short or names a length below 0 or above kMaxAtlasName, which ends the reading.
bool ReadAtlasIndex(const uint8_t* p, size_t uSize, std::vector<AtlasIndexRecord>& out);
// The index of the records, as ReadAtlasIndex reads it (names longer than kMaxAtlasName are cut).
std::vector<uint8_t> WriteAtlasIndex(const std::vector<AtlasIndexRecord>& records);

// The atlas of one folder, registering its sub-textures and pages in the texture table. Load,
// the page reads and the release run under the texture-manager lock during loading; lookups do
// not lock, as the entries change only then.
class TextureAtlasMgr {
public:
    explicit TextureAtlasMgr(CTextureLowLevel* pTable) : m_pTable(pTable) {}
    virtual ~TextureAtlasMgr() = default;

    // Empties the entries.
    void Clear() { m_Entries.clear(); }
    // Reads szFolder + "index.bin" (szFolder ends with '/'): each sub-texture is registered with
    // residency uResidency, each page ("@name" is "CommonAssets/System/name", any other name is
    // relative to the folder) with residency 0. A page without a file is logged in "Debug"; its
    // entry stays. A missing index or a wrong header loads nothing.
    void Load(const char* szFolder, uint32_t uResidency);
    // Whether the id has an entry with a page.
    bool HasEntry(int32_t nTexture) const;
    // The page's device texture as the table holds it (no load); -1 without entry.
    int32_t GetDeviceTexture(int32_t nTexture) const;
    // The entry's remap; the identity without entry.
    TextureRemap GetRemap(int32_t nTexture) const;
    // The size cached in the sub-texture's record, else the page's size times the remap's scale
    // (truncated, then cached); (0, 0) without entry.
    TAV::Point GetSize(int32_t nTexture);
    // Starts one read of every page the entries name, in entry order, kept by the page's first
    // entry. A page the table cannot read by levels is loaded at once.
    void StartPageReads();
    // Polls the pending reads; true when none is still reading.
    bool PollPageReads();
    // Marks every page unread and releases its device texture.
    void ReleasePageTextures();
    // Whether every page read has ended.
    bool AllLoaded() const;
    const std::vector<AtlasEntry>& GetEntries() const { return m_Entries; }

private:
    const AtlasEntry* FindEntry(int32_t nTexture) const;

    CTextureLowLevel* m_pTable;
    std::vector<AtlasEntry> m_Entries;
};

}  // namespace GX
