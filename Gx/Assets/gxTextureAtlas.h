// The texture atlas managers (the interface atlas and the low-resolution fallback atlas) as the texture table sees them.
#pragma once
#include <cstdint>

#include "Gx/Shader/gxShaderHooks.h"
#include "Tav/Core/crGeomTypes.h"

namespace GX {

class CTextureLowLevel;

// Holds no entries until the atlas files are read by the interface renderer: every lookup
// answers "none" (device texture -1, identity remap, size 0 x 0). Called under the
// texture-manager lock.
class TextureAtlasMgr {
public:
    explicit TextureAtlasMgr(CTextureLowLevel* pTable) : m_pTable(pTable) {}
    virtual ~TextureAtlasMgr() = default;

    void Clear() { m_bLoaded = false; }
    // Loads the atlas pages of a folder (uFlags 2: the fallback atlas).
    void Load(const char* szFolder, uint32_t uFlags);
    bool HasEntry(int32_t nTexture) const;
    int32_t GetDeviceTexture(int32_t nTexture) const;
    TextureRemap GetRemap(int32_t nTexture) const;
    TAV::Point GetSize(int32_t nTexture) const;
    bool AllLoaded() const { return m_bLoaded; }

private:
    CTextureLowLevel* m_pTable;
    bool m_bLoaded = false;
};

}  // namespace GX
