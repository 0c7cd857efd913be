// The interface layer's image and text caches: entry creation from file headers and font measures, the keys, and atlas placement.
#include "Gx/UI/gxUILCaches.h"

#include <cstdio>
#include <mutex>

#include "Gx/Assets/gxImage.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/UI/gxFontFace.h"
#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUIL_Local.h"
#include "Tav/Core/crImageDecode.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"

namespace GX {

namespace {

constexpr int32_t kFormatBGRA = 3;

// The whole file; false when it cannot be opened or read.
bool ReadWholeFile(const char* szName, std::vector<uint8_t>& out)
{
    out.clear();
    TAV::IBlock* pBlock = nullptr;
    if (!szName || !*szName || TAV::FS::OpenRead(szName, pBlock) || !pBlock)
        return false;
    const uint32_t uSize = pBlock->GetSize();
    out.resize(uSize);
    const char* szErr = uSize ? pBlock->Read(0, out.data(), uSize) : nullptr;
    pBlock->Release();
    if (szErr)
        out.clear();
    return !szErr;
}

// The size from the header: the generic decoder's reading first, then the texture headers.
bool ReadImageSize(const std::vector<uint8_t>& bytes, int32_t& w, int32_t& h)
{
    TAV::ImageInfo info;
    if (!TAV::ReadImageInfo(bytes.data(), bytes.size(), kUILMaxTextureSide, info)) {
        w = info.m_nWidth;
        h = info.m_nHeight;
    } else {
        ImageDesc desc;
        if (ParseImageHeader(bytes.data(), bytes.size(), false, desc))
            return false;
        w = desc.m_nWidth;
        h = desc.m_nHeight;
    }
    return w > 0 && h > 0 && w <= kUILMaxTextureSide && h <= kUILMaxTextureSide;
}

int32_t ImageTag(int32_t nEntry) { return int32_t(uint32_t(INT_MAX) + uint32_t(nEntry)); }

// The image's own device texture from its bytes, read again when they are gone.
void MakeOwnImageTexture(UILImageEntry& e)
{
    e.atlasNode = -1;
    if (e.ownTexture >= 0 || !g_pRenderDevice)
        return;
    if (e.fileData.empty())
        ReadWholeFile(e.name.c_str(), e.fileData);
    if (!e.fileData.empty())
        e.ownTexture = CreateTextureFromMemory(e.fileData.data(), e.fileData.size());
    std::vector<uint8_t>().swap(e.fileData);
}

}  // namespace

std::string UILTextKey(const char* szText, int32_t nFont, int32_t nKind, int32_t nExtentX, int32_t nExtentY)
{
    char szTail[64];
    if (nKind == kUILTextPlain)
        std::snprintf(szTail, sizeof(szTail), "_%d", nFont);
    else
        std::snprintf(szTail, sizeof(szTail), "_%d_%d_%d_%d", nFont, nExtentX, nExtentY, nKind);
    return std::string(szText ? szText : "") + szTail;
}

int32_t UILGetImageEntry(const char* szName)
{
    if (!szName || !*szName)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    if (const auto it = s.m_ImageMap.find(szName); it != s.m_ImageMap.end())
        return it->second;
    if (!TAV::FS::Exists(szName))
        return -1;
    UILImageEntry e;
    if (!ReadWholeFile(szName, e.fileData) || !ReadImageSize(e.fileData, e.width, e.height))
        return -1;
    e.name = szName;
    e.area = int64_t(e.width) * e.height;
    const int32_t n = int32_t(s.m_ImageEntries.size());
    s.m_ImageEntries.push_back(std::move(e));
    s.m_ImageMap.emplace(szName, n);
    return n;
}

TAV::Point UILMeasureImage(const char* szName)
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    const int32_t n = UILGetImageEntry(szName);
    if (n < 0)
        return {0, 0, INT_MAX};
    const UILImageEntry& e = GetUILState().m_ImageEntries[size_t(n)];
    return {e.width, e.height, INT_MAX};
}

int32_t UILGetTextEntry(const char* szText, int32_t nFont, int32_t nKind, int32_t nExtentX, int32_t nExtentY)
{
    if (!szText || !*szText)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    const std::string sKey = UILTextKey(szText, nFont, nKind, nExtentX, nExtentY);
    if (const auto it = s.m_TextMap.find(sKey); it != s.m_TextMap.end())
        return it->second;
    IFontFace* pFace = GetFontFaceById(nFont);
    if (!pFace)
        return -1;
    UILTextEntry e;
    e.text = szText;
    e.font = nFont;
    const TAV::Point size = pFace->MeasureText(szText, &e.leftOverhang, &e.rightOffset);
    e.width = size.x;
    e.height = size.y;
    if (nKind == kUILTextOutline) {
        nExtentX *= 2;
        nExtentY *= 2;
    }
    if (nKind == kUILTextOutline || nKind == kUILTextRenderedShadow) {
        e.width += std::abs(nExtentX);
        e.height += std::abs(nExtentY);
    }
    e.kind = nKind;
    const int32_t n = int32_t(s.m_TextEntries.size());
    s.m_TextEntries.push_back(std::move(e));
    s.m_TextMap.emplace(sKey, n);
    return n;
}

bool UILReloadTexture(const char* szName)
{
    if (!szName)
        return false;
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    return GetUILState().m_ImageMap.count(szName) != 0;
}

void UILRequestImageRelayout()
{
    // Both stores under the UI lock, so a replay never sees one without the other.
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    s.m_nImagesPlaced = 0;
    s.m_bRebuild = true;
}

void UILUnloadImage(const char* szName)
{
    if (!szName)
        return;
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    const auto it = s.m_ImageMap.find(szName);
    if (it == s.m_ImageMap.end())
        return;
    UILImageEntry& e = s.m_ImageEntries[size_t(it->second)];
    if (e.ownTexture >= 0) {
        UILQueueTextureRelease(e.ownTexture);
        e.ownTexture = -1;
        s.m_bRebuild = true;
    }
    std::vector<uint8_t>().swap(e.fileData);
    UILRequestPurge();
}

bool UILRefetchImage(const char* szName, const char* szNewName)
{
    if (!szName || !szNewName)
        return false;
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    const auto it = s.m_ImageMap.find(szName);
    if (it == s.m_ImageMap.end())
        return false;
    const int32_t n = it->second;
    UILImageEntry& e = s.m_ImageEntries[size_t(n)];
    std::vector<uint8_t> bytes;
    int32_t w = 0, h = 0;
    if (!ReadWholeFile(szNewName, bytes) || !ReadImageSize(bytes, w, h)) {
        bytes.clear();
        w = h = 0;
    }
    e.width = w;
    e.height = h;
    e.area = int64_t(w) * h;
    e.fileData = std::move(bytes);
    if (e.ownTexture >= 0)
        UILQueueTextureRelease(e.ownTexture);
    e.ownTexture = -1;
    e.name = szNewName;
    s.m_ImageMap.erase(it);
    s.m_ImageMap[szNewName] = n;
    s.m_nImagesPlaced = 0;
    s.m_bRebuild = true;
    return true;
}

void UILPurgeCaches()
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    for (const UILImageEntry& e : s.m_ImageEntries)
        if (e.ownTexture >= 0)
            UILQueueTextureRelease(e.ownTexture);
    for (const UILTextEntry& e : s.m_TextEntries)
        if (e.ownTexture >= 0)
            UILQueueTextureRelease(e.ownTexture);
    s.m_ImageEntries.clear();
    s.m_ImageMap.clear();
    s.m_TextEntries.clear();
    s.m_TextMap.clear();
    s.m_nImagesPlaced = s.m_nTextsPlaced = 0;
    s.m_bRebuild = true;
}

int32_t UILImageCacheUsage()
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    const AtlasPacker* pPacker = GetUILState().m_pPacker.get();
    if (!pPacker || pPacker->TotalArea() <= 0)
        return 0;
    return int32_t(int64_t(pPacker->UsedArea()) * 100 / pPacker->TotalArea());
}

bool UILPlaceImageEntry(int32_t nEntry, bool bForce)
{
    UILState& s = GetUILState();
    UILImageEntry& e = s.m_ImageEntries[size_t(nEntry)];
    if (e.width > s.m_LargestImage.x || e.height > s.m_LargestImage.y || e.indexed || !s.m_pPacker) {
        MakeOwnImageTexture(e);
        return true;
    }
    const int32_t nNode = s.m_pPacker->Insert(e.width + 1, e.height + 1, ImageTag(nEntry));
    if (nNode >= 0) {
        e.atlasNode = nNode;
        return true;
    }
    if (!bForce)
        return false;
    MakeOwnImageTexture(e);
    return true;
}

bool UILPlaceTextEntry(int32_t nEntry, bool bForce)
{
    UILState& s = GetUILState();
    UILTextEntry& e = s.m_TextEntries[size_t(nEntry)];
    e.atlasNodes.clear();
    AtlasPacker* pPacker = s.m_pPacker.get();
    // The bitmap is never wider than the widest texture; the run keeps its measured width.
    const int32_t nWidth = std::min(e.width, kUILMaxTextureSide);
    if (pPacker && nWidth <= kUILTextSlice) {
        const int32_t nNode = pPacker->Insert(nWidth + 1, e.height + 1, nEntry);
        if (nNode >= 0) {
            e.atlasNodes.push_back(nNode);
            e.ownTexture = -1;
            return true;
        }
    }
    if (pPacker) {
        std::vector<std::pair<int32_t, int32_t>> slices;
        for (int32_t x = 0; x < nWidth; x += kUILTextSlice)
            slices.emplace_back(std::min(kUILTextSlice, nWidth - x) + 1, e.height + 1);
        if (!slices.empty() && pPacker->FitsAll(slices)) {
            for (const auto& [w, h] : slices)
                e.atlasNodes.push_back(pPacker->Insert(w, h, nEntry));
            e.ownTexture = -1;
            return true;
        }
    }
    if (!bForce)
        return false;
    if (e.ownTexture < 0 && g_pRenderDevice && nWidth > 0 && e.height > 0)
        e.ownTexture = g_pRenderDevice->CreateTexture(nWidth, std::min(e.height, kUILMaxTextureSide), 1, kFormatBGRA, 0);
    return true;
}

AtlasPacker* UILGetUIPacker() { return GetUILState().m_pPacker.get(); }

std::vector<UILImageEntry>& UILImageEntries() { return GetUILState().m_ImageEntries; }
std::vector<UILTextEntry>& UILTextEntries() { return GetUILState().m_TextEntries; }

}  // namespace GX
