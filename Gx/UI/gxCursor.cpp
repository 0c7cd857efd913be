// The mouse cursor cache: system cursors made from image files with a hot spot read from a companion ".hotspot" image, cached by path, and the application cursor set from them.
#include "Gx/UI/gxCursor.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Gx/Assets/gxImage.h"
#include "Gx/Assets/gxTextureConvert.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crDebug.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/Terminal/tmCursor.h"

namespace GX {

namespace {

// Turns image files into system cursors and applies them, keeping the result in a map by path so
// that a repeated request skips the file. LoadCursorFromFile drives the path: on a miss
// CreateCursorFromFile reads the hot spot from the companion image, then the picture itself
// through the same ReadImage32, and hands both to the terminal layer. InitCursors makes the cache
// and runs the first request on it. The cache also remembers the cursor applied last, which stands
// in for a file that fails.
const char* const kDefaultCursor = "CommonAssets/UI/cursor.tga";

// The image as 32-bit words 0xAARRGGBB, rows top to bottom; false when it cannot be read.
bool ReadImage32(const char* szPath, std::vector<uint32_t>& pixels, int32_t& nWidth, int32_t& nHeight)
{
    const void* pView = nullptr;
    void* pOwned = nullptr;
    uint32_t uSize = 0;
    if (TAV::FS::OpenReadBlock(szPath, pView, pOwned, uSize, false)) {
        TAV::MemFree(pOwned);
        return false;
    }
    ImageDesc image;
    // A zero result from the parser is success. The size and mip tests must come before
    // ConvertImage, which reads mip 0.
    bool bOk = !ParseImageHeader(pView, uSize, true, image) && image.m_nKind == kImage2D && image.m_nWidth > 0 &&
               image.m_nHeight > 0 && image.m_nMipCount > 0 && image.m_pMips[0].m_pData;
    if (bOk) {
        nWidth = image.m_nWidth;
        nHeight = image.m_nHeight;
        pixels.assign(size_t(nWidth) * size_t(nHeight), 0);
        ConvertImage(nWidth, nHeight, image.m_nFormat, image.m_pMips[0].m_nPitch, image.m_pMips[0].m_pData,
                     kFormatBGRA8, nWidth * 4, pixels.data(), 0);
    }
    // Freed only after the conversion, because the image description was parsed out of this block.
    TAV::MemFree(pOwned);
    return bOk;
}

bool EndsWith(const std::string& s, const char* szEnd)
{
    size_t uLen = std::strlen(szEnd);
    return s.size() >= uLen && s.compare(s.size() - uLen, uLen, szEnd) == 0;
}

}  // namespace

void ReadCursorHotspot(const char* szPath, int32_t& nX, int32_t& nY)
{
    nX = nY = 0;
    std::string sPath = szPath ? szPath : "";
    // "UI/hand.tga" reads "UI/hand.hotspot". The comparison is case-sensitive, so "UI/hand.TGA"
    // keeps its name and serves as its own mask.
    if (sPath.size() > 4 && EndsWith(sPath, ".tga"))
        sPath.replace(sPath.size() - 4, 4, ".hotspot");
    else if (EndsWith(sPath, ".dds"))
        sPath.replace(sPath.size() - 4, 4, ".hotspot");
    std::vector<uint32_t> pixels;
    int32_t nWidth = 0, nHeight = 0;
    if (!ReadImage32(sPath.c_str(), pixels, nWidth, nHeight))
        return;
    int64_t nSumX = 0, nSumY = 0, nCount = 0;
    for (int32_t y = 0; y < nHeight; ++y) {
        for (int32_t x = 0; x < nWidth; ++x) {
            // Alpha is masked off: opaque black does not count, while a transparent coloured pixel
            // does.
            if (pixels[size_t(y) * size_t(nWidth) + size_t(x)] & 0x00FFFFFFu) {
                nSumX += x;
                nSumY += y;
                ++nCount;
            }
        }
    }
    // An image without a marked pixel has no mean: the top-left pixel, as without a file.
    if (nCount > 0) {
        // The division truncates: marked columns 3, 4 and 4 give 11 / 3 = 3.
        nX = int32_t(nSumX / nCount);
        nY = int32_t(nSumY / nCount);
    }
}

TAV::Terminal::Cursor* CreateCursorFromFile(const char* szPath)
{
    int32_t nHotX = 0, nHotY = 0;
    ReadCursorHotspot(szPath, nHotX, nHotY);
    std::vector<uint32_t> pixels;
    int32_t nWidth = 0, nHeight = 0;
    if (!szPath || !ReadImage32(szPath, pixels, nWidth, nHeight))
        return nullptr;
    return TAV::Terminal::CreateCursor(nHotX, nHotY, nWidth, nHeight, uint32_t(nWidth) * 4, pixels.data());
}

void LoadCursorFromFile(CursorCache* pCache, const char* szPath)
{
    if (!pCache)
        return;
    TAV::StrID key(szPath ? szPath : "");
    // The map and m_pCurrent stay as they are here, so a later failing file still falls back to
    // the cursor applied before the empty request.
    if (key.IsEmpty()) {
        TAV::Terminal::SetApplicationCursor(nullptr);
        return;
    }
    pCache->m_Key = key;
    TAV::Terminal::Cursor* pCursor = nullptr;
    auto it = pCache->m_Cursors.find(key);
    if (it != pCache->m_Cursors.end()) {
        pCursor = it->second;
    } else {
        pCursor = CreateCursorFromFile(key.c_str());
        if (!pCursor) {
            if (TAV::g_LogDebug.m_bEnabled)
                TAV::g_LogDebug.Printf("Could not create cursor from file: %s", key.c_str());
            pCursor = pCache->m_pCurrent;
        }
        // Failures are stored too, which keeps a bad file from being read and logged again on the
        // next request. During the first load there is no current cursor, so the stored value is
        // then null.
        pCache->m_Cursors.emplace(key, pCursor);
    }
    pCache->m_pCurrent = pCursor;
    pCache->m_Key = TAV::StrID();
    TAV::Terminal::SetApplicationCursor(pCursor);
}

CursorCache* InitCursors()
{
    auto* pCache = new (std::nothrow) CursorCache;
    if (!pCache)
        return nullptr;
    LoadCursorFromFile(pCache, kDefaultCursor);
    return pCache;
}

}  // namespace GX
