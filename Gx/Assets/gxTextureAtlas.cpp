// The texture atlas managers without entries: every texture they are asked about is absent.
#include "Gx/Assets/gxTextureAtlas.h"

namespace GX {

void TextureAtlasMgr::Load(const char*, uint32_t)
{
    (void)m_pTable;
    m_bLoaded = true;
}

bool TextureAtlasMgr::HasEntry(int32_t) const
{
    return false;
}

int32_t TextureAtlasMgr::GetDeviceTexture(int32_t) const
{
    return -1;
}

TextureRemap TextureAtlasMgr::GetRemap(int32_t) const
{
    return TextureRemap();
}

TAV::Point TextureAtlasMgr::GetSize(int32_t) const
{
    return TAV::Point(0, 0);
}

}  // namespace GX
