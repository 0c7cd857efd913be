// The interface layer's image and text caches: entry creation from file headers and font measures, the keys, and atlas placement.
#include "Gx/UI/gxUILCaches.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <mutex>

#include "Gx/Assets/gxImage.h"
#include "Gx/Assets/gxTextureConvert.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/UI/gxFontFace.h"
#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUIL_Local.h"
#include "Tav/Core/crImageDecode.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"

namespace GX {

namespace {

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
    if (s.m_pPacker)
        s.m_pPacker->Reset();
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

void UILRequestImage(const char* szName)
{
    if (!szName || !*szName || !g_pTextureManager)
        return;
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    const TextureId nId = g_pTextureManager->GetTexture(szName, kResidencyAsync);
    if (nId == -1)
        return;
    std::vector<std::pair<std::string, TextureId>>& list = GetUILState().m_RequestedImages;
    if (std::none_of(list.begin(), list.end(), [&](const auto& r) { return r.first == szName; }))
        list.emplace_back(szName, nId);
}

void UILPollRequestedImages()
{
    std::vector<std::pair<std::string, TextureId>>& list = GetUILState().m_RequestedImages;
    if (list.empty())
        return;
    if (!g_pTextureManager) {
        list.clear();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
    std::erase_if(list, [](const auto& r) { return g_pTextureManager->GetLoadState(r.second) != kLoadReading; });
}

std::vector<uint32_t> UILRenderTextBitmap(const UILTextEntry& e, int32_t& nWidth, int32_t& nHeight)
{
    nWidth = std::clamp(e.width, 0, kUILMaxTextureSide);
    nHeight = std::clamp(e.height, 0, kUILMaxTextureSide);
    IFontFace* pFace = GetFontFaceById(e.font);
    if (!pFace || nWidth == 0 || nHeight == 0)
        return {};
    std::vector<uint32_t> out(size_t(nWidth) * size_t(nHeight), 0u);
    if (e.text == " ")
        return out;
    auto put = [&](int32_t x, int32_t y, uint32_t v) {
        if (x >= 0 && y >= 0 && x < nWidth && y < nHeight) {
            uint32_t& d = out[size_t(y) * size_t(nWidth) + size_t(x)];
            d = std::max(d, v);
        }
    };
    // The text alone, in a scratch bitmap of the entry's size less the effect's margins (itself
    // cut at the widest texture: what lies beyond is never uploaded).
    auto scratch = [&](int32_t nMarginX, int32_t nMarginY, int32_t& w, int32_t& h) {
        w = std::clamp(e.width - nMarginX, 0, kUILMaxTextureSide);
        h = std::clamp(e.height - nMarginY, 0, kUILMaxTextureSide);
        std::vector<uint32_t> px(size_t(w) * size_t(h), 0u);
        if (w > 0 && h > 0)
            pFace->RenderText(e.text.c_str(), px.data(), uint32_t(w) * 4, h);
        return px;
    };
    const int32_t B = e.size;
    if (e.kind == kUILTextOutline && B > 0) {
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> px = scratch(2 * B, 2 * B, w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (const uint32_t v = px[size_t(y) * size_t(w) + size_t(x)])
                    for (int32_t j = -B; j <= B; ++j)
                        for (int32_t i = -B; i <= B; ++i)
                            put(x + i + B, y + j + B, v);
    } else if (e.kind == kUILTextRenderedShadow && B > 0) {
        const int32_t ex = std::abs(e.directionX * B), ey = std::abs(e.directionY * B);
        const int32_t ox = e.directionX < 0 ? ex : 0, oy = e.directionY < 0 ? ey : 0;
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> px = scratch(ex, ey, w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (const uint32_t v = px[size_t(y) * size_t(w) + size_t(x)])
                    for (int32_t i = 1; i <= B; ++i)
                        put(x + e.directionX * i + ox, y + e.directionY * i + oy, v);
    } else {
        pFace->RenderText(e.text.c_str(), out.data(), uint32_t(nWidth) * 4, nHeight);
    }
    return out;
}

namespace {

constexpr int32_t kClearTile = 256;

// The current page cleared to transparent black tile by tile, bottom-right first, with the two
// by two opaque white texels at the top-left that solid shapes sample.
void ClearAtlasPage(RenderDevice& dev, int32_t hPage, int32_t nWidth, int32_t nHeight)
{
    if (hPage < 0)
        return;
    const std::vector<uint32_t> zero(size_t(kClearTile) * kClearTile, 0u);
    std::vector<uint32_t> corner = zero;
    corner[0] = corner[1] = corner[kClearTile] = corner[kClearTile + 1] = 0xFFFFFFFFu;
    for (int32_t ty = (nHeight - 1) / kClearTile; ty >= 0; --ty)
        for (int32_t tx = (nWidth - 1) / kClearTile; tx >= 0; --tx) {
            const int32_t x = tx * kClearTile, y = ty * kClearTile;
            const int32_t w = std::min(kClearTile, nWidth - x), h = std::min(kClearTile, nHeight - y);
            dev.UpdateTexture(hPage, 0, 0, x, y, w, h, kClearTile * 4, (tx || ty) ? zero.data() : corner.data());
        }
}

// The text bitmap into its nodes on the current page, or into its own texture.
void UploadTextEntry(RenderDevice& dev, UILState& s, const UILTextEntry& e)
{
    if (e.text == " " || (e.atlasNodes.empty() && e.ownTexture < 0))
        return;
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> bitmap = UILRenderTextBitmap(e, w, h);
    if (bitmap.empty())
        return;
    if (e.atlasNodes.empty()) {
        dev.UpdateTexture(e.ownTexture, 0, 0, 0, 0, w, h, w * 4, bitmap.data());
        return;
    }
    const int32_t hPage = UILAtlasPage();
    int32_t nColumn = 0;
    for (int32_t nNode : e.atlasNodes) {
        const AtlasPacker::Node& node = s.m_pPacker->GetNode(nNode);
        const int32_t nColumns = std::min(node.width - 1, w - nColumn);
        const int32_t nRows = std::min(node.height - 1, h);
        if (nColumns > 0 && nRows > 0 && hPage >= 0)
            dev.UpdateTexture(hPage, 0, 0, node.x, node.y, nColumns, nRows, w * 4, bitmap.data() + nColumn);
        nColumn += std::max(0, node.width - 1);
    }
}

// An image's texels into its node: decoded by format code, never more than the node's size (the
// file may have grown since its entry was made).
void UploadImageBytes(RenderDevice& dev, const UILImageEntry& e, const AtlasPacker::Node& node, int32_t hPage)
{
    ImageDesc desc;
    if (ParseImageHeader(e.fileData.data(), e.fileData.size(), true, desc) || desc.m_nMipCount < 1 ||
        !desc.m_pMips[0].m_pData)
        return;
    const MipEntry& mip = desc.m_pMips[0];
    const int32_t w = std::min({desc.m_nWidth, e.width, node.width - 1});
    const int32_t h = std::min({desc.m_nHeight, e.height, node.height - 1});
    if (w <= 0 || h <= 0 || hPage < 0)
        return;
    const TextureFormat nFormat = desc.m_nFormat;
    if (nFormat == kFormatBGRA8) {
        dev.UpdateTexture(hPage, 0, 0, node.x, node.y, w, h, mip.m_nPitch, mip.m_pData);
        return;
    }
    const bool bBlocks = nFormat >= kFormatDXT1 && nFormat <= kFormatDXT5;
    const bool bPlain = nFormat == kFormatB5G6R5 || nFormat == kFormatA1R5G5B5 || nFormat == kFormatBGR8 ||
                        nFormat == kFormatBGR24 || nFormat == kFormatR8;
    if (!bBlocks && !bPlain)
        return;  // the node keeps the cleared texels
    int32_t nPitch = 0;
    void* pTexels = nullptr;
    if (dev.LockTexture(hPage, 0, 0, node.x, node.y, w, h, kLockWrite, &nPitch, &pTexels) || !pTexels)
        return;
    if (bBlocks)
        DecodeDxtImage(w, h, nFormat, mip.m_nPitch, mip.m_pData, kFormatBGRA8, nPitch, pTexels, 0);
    else
        ConvertPixelsToBGRA8(w, h, nFormat, mip.m_nPitch, mip.m_pData, kFormatBGRA8, nPitch, pTexels);
    dev.UnlockTexture(hPage, 0, 0);
}

// Keeps the entries this frame's items use, in their order, renumbering the items; answers
// old index -> new index (-1 dropped).
template <class Entry, class Drop>
std::vector<int32_t> KeepUsed(std::vector<Entry>& entries, const std::vector<bool>& used, Drop drop)
{
    std::vector<int32_t> remap(entries.size(), -1);
    size_t nKept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!used[i]) {
            drop(entries[i]);
            continue;
        }
        remap[i] = int32_t(nKept);
        if (nKept != i)
            entries[nKept] = std::move(entries[i]);
        ++nKept;
    }
    entries.resize(nKept);
    return remap;
}

int32_t Remapped(const std::vector<int32_t>& remap, int32_t n)
{
    return n >= 0 && size_t(n) < remap.size() ? remap[size_t(n)] : -1;
}

// Entry indices from nFirst on, largest area first; equal areas keep their order.
std::vector<int32_t> LargestFirst(const std::vector<UILImageEntry>& entries, int32_t nFirst)
{
    std::vector<int32_t> order(entries.size() - size_t(nFirst));
    std::iota(order.begin(), order.end(), nFirst);
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return entries[size_t(a)].area > entries[size_t(b)].area; });
    return order;
}

// Where the kept entries lay on the page being left, by entry after the repack's renumbering, and
// by text run the own texture that still holds its bitmap (-1 none).
struct LeftPage {
    int32_t hPage = -1;  // -1: nothing to copy from
    std::vector<std::optional<TAV::Box>> imageRects;
    std::vector<std::vector<TAV::Box>> textRects;
    std::vector<int32_t> ownKept;
};

// Places the entries added since the last build on the current page, images largest first; false
// when one does not fit (the texts' partial placements undone): then everything is laid out again.
bool PlaceNewEntries(UILState& s)
{
    for (int32_t n : LargestFirst(s.m_ImageEntries, s.m_nImagesPlaced))
        if (!UILPlaceImageEntry(n, false))
            return false;
    std::vector<UILTextEntry>& texts = s.m_TextEntries;
    for (size_t n = size_t(s.m_nTextsPlaced); n < texts.size(); ++n)
        if (!UILPlaceTextEntry(int32_t(n), false)) {
            for (size_t k = size_t(s.m_nTextsPlaced); k < texts.size(); ++k)
                texts[k].atlasNodes.clear();
            return false;
        }
    return true;
}

// Where the entries placed before lie on the page being left (only their nodes: the packer may
// hold many more).
void RecordPlacedRects(const UILState& s, const AtlasPacker& packer, std::vector<std::optional<TAV::Box>>& images,
                       std::vector<std::vector<TAV::Box>>& texts)
{
    const auto oldRect = [&](int32_t nNode) -> std::optional<TAV::Box> {
        if (nNode < 0 || size_t(nNode) >= packer.Nodes().size())
            return std::nullopt;
        return packer.GetRect(nNode);
    };
    texts.assign(s.m_TextEntries.size(), {});
    for (size_t n = 0; n < s.m_TextEntries.size() && int32_t(n) < s.m_nTextsPlaced; ++n)
        for (int32_t nNode : s.m_TextEntries[n].atlasNodes)
            if (const std::optional<TAV::Box> r = oldRect(nNode))
                texts[n].push_back(*r);
    images.assign(s.m_ImageEntries.size(), std::nullopt);
    for (size_t n = 0; n < s.m_ImageEntries.size() && int32_t(n) < s.m_nImagesPlaced; ++n)
        images[n] = oldRect(s.m_ImageEntries[n].atlasNode);
}

// Keeps the images this frame's items and second textures use (the others' own textures
// released), renumbers their users and places them, largest first, on the emptied packer.
void RepackImages(UILState& s, RenderDevice& dev, const std::vector<std::optional<TAV::Box>>& before, LeftPage& left)
{
    std::vector<UILImageEntry>& images = s.m_ImageEntries;
    std::vector<bool> used(images.size(), false);
    for (const UILDrawItem& item : s.m_Items)
        if (item.type == kUILImage && item.entry >= 0 && size_t(item.entry) < used.size())
            used[size_t(item.entry)] = true;
    for (const UILSecondTexture& r : s.m_SecondTextures)
        if (r.kind == 0 && r.entry >= 0 && size_t(r.entry) < used.size())
            used[size_t(r.entry)] = true;
    const std::vector<int32_t> imageMap = KeepUsed(images, used, [&](UILImageEntry& e) {
        if (e.ownTexture >= 0)
            dev.ReleaseResource(e.ownTexture);
    });
    left.imageRects.assign(images.size(), std::nullopt);
    for (size_t n = 0; n < imageMap.size(); ++n)
        if (imageMap[n] >= 0)
            left.imageRects[size_t(imageMap[n])] = before[n];
    for (UILDrawItem& item : s.m_Items)
        if (item.type == kUILImage)
            item.entry = Remapped(imageMap, item.entry);
    for (UILSecondTexture& r : s.m_SecondTextures)
        if (r.kind == 0)
            r.entry = Remapped(imageMap, r.entry);
    s.m_ImageMap.clear();
    for (size_t n = 0; n < images.size(); ++n)
        s.m_ImageMap[images[n].name] = int32_t(n);
    for (int32_t n : LargestFirst(images, 0)) {
        UILImageEntry& e = images[size_t(n)];
        e.atlasNode = -1;
        if (e.ownTexture >= 0)
            dev.ReleaseResource(e.ownTexture);
        e.ownTexture = -1;
        UILPlaceImageEntry(n, true);
    }
}

// Keeps the text runs this frame's items use, renumbers the items and places the runs. A run drawn
// into its own texture before keeps it (and its bitmap) when it gets one again; a device reset or a
// purge lost them all.
void RepackTexts(UILState& s, RenderDevice& dev, bool bPlacedBefore, std::vector<std::vector<TAV::Box>>& before,
                 LeftPage& left)
{
    std::vector<UILTextEntry>& texts = s.m_TextEntries;
    std::vector<bool> usedText(texts.size(), false);
    for (const UILDrawItem& item : s.m_Items)
        if (item.type == kUILText && item.entry >= 0 && size_t(item.entry) < usedText.size())
            usedText[size_t(item.entry)] = true;
    std::vector<int32_t> ownBefore(texts.size(), -1);
    for (size_t n = 0; n < texts.size(); ++n) {
        UILTextEntry& e = texts[n];
        if (e.ownTexture >= 0 && bPlacedBefore && int32_t(n) < s.m_nTextsPlaced)
            ownBefore[n] = e.ownTexture;
        else if (e.ownTexture >= 0)
            dev.ReleaseResource(e.ownTexture);
        e.ownTexture = -1;
    }
    const std::vector<int32_t> textMap = KeepUsed(texts, usedText, [](UILTextEntry&) {});
    left.textRects.assign(texts.size(), {});
    left.ownKept.assign(texts.size(), -1);
    for (size_t n = 0; n < textMap.size(); ++n) {
        if (textMap[n] >= 0) {
            left.textRects[size_t(textMap[n])] = std::move(before[n]);
            left.ownKept[size_t(textMap[n])] = ownBefore[n];
        } else if (ownBefore[n] >= 0) {
            dev.ReleaseResource(ownBefore[n]);
        }
    }
    for (UILDrawItem& item : s.m_Items)
        if (item.type == kUILText)
            item.entry = Remapped(textMap, item.entry);
    s.m_TextMap.clear();
    for (size_t n = 0; n < texts.size(); ++n) {
        const UILTextEntry& e = texts[n];
        const bool bOutline = e.kind == kUILTextOutline;
        s.m_TextMap[UILTextKey(e.text.c_str(), e.font, e.kind, bOutline ? e.size : e.directionX * e.size,
                               bOutline ? e.size : e.directionY * e.size)] = int32_t(n);
    }
    for (size_t n = 0; n < texts.size(); ++n) {
        UILTextEntry& e = texts[n];
        e.ownTexture = left.ownKept[n];
        UILPlaceTextEntry(int32_t(n), true);
        if (left.ownKept[n] >= 0 && e.ownTexture != left.ownKept[n]) {
            dev.ReleaseResource(left.ownKept[n]);  // placed in the atlas this time
            left.ownKept[n] = -1;
        }
    }
}

// Lays every entry this frame uses out afresh, on the other page when something was placed before
// (so the kept entries can be copied over) and on a cleared page; answers where they lay.
LeftPage Repack(UILState& s, RenderDevice& dev, AtlasPacker& packer, bool bPlacedBefore)
{
    std::vector<std::optional<TAV::Box>> imagesBefore;
    std::vector<std::vector<TAV::Box>> textsBefore;
    RecordPlacedRects(s, packer, imagesBefore, textsBefore);
    packer.Reset();
    packer.Insert(3, 3, AtlasPacker::kReservedTag);  // over the white texels
    LeftPage left;
    RepackImages(s, dev, imagesBefore, left);
    RepackTexts(s, dev, bPlacedBefore, textsBefore, left);
    if (bPlacedBefore) {
        left.hPage = UILAtlasPage();
        s.m_nAtlasPage ^= 1;
    }
    ClearAtlasPage(dev, UILAtlasPage(), s.m_nAtlasWidth, s.m_nAtlasHeight);
    s.m_bAtlasBuilt = true;
    s.m_nImagesPlaced = s.m_nTextsPlaced = 0;
    return left;
}

// Draws the text runs placed since the last build onto the page: a run laid out in the same slices
// as on the page left is copied from it; a run whose own texture kept its bitmap needs nothing.
void UploadNewTexts(UILState& s, RenderDevice& dev, const AtlasPacker& packer, const LeftPage& left, int32_t hPage)
{
    const std::vector<UILTextEntry>& texts = s.m_TextEntries;
    for (size_t n = size_t(s.m_nTextsPlaced); n < texts.size(); ++n) {
        const UILTextEntry& e = texts[n];
        if (n < left.ownKept.size() && left.ownKept[n] >= 0 && e.atlasNodes.empty())
            continue;
        const std::vector<TAV::Box>* pOld = n < left.textRects.size() ? &left.textRects[n] : nullptr;
        bool bCopy = left.hPage >= 0 && pOld && !pOld->empty() && pOld->size() == e.atlasNodes.size();
        for (size_t k = 0; bCopy && k < e.atlasNodes.size(); ++k) {
            const AtlasPacker::Node& node = packer.GetNode(e.atlasNodes[k]);
            bCopy = (*pOld)[k].max.x - (*pOld)[k].min.x == node.width && (*pOld)[k].max.y - (*pOld)[k].min.y == node.height;
        }
        if (!bCopy) {
            UploadTextEntry(dev, s, e);
            continue;
        }
        for (size_t k = 0; k < e.atlasNodes.size(); ++k) {
            const AtlasPacker::Node& node = packer.GetNode(e.atlasNodes[k]);
            if (node.width > 1 && node.height > 1)
                dev.Blit(hPage, 0, 0, node.x, node.y, node.width - 1, node.height - 1, left.hPage, 0, 0,
                         (*pOld)[k].min.x, (*pOld)[k].min.y, node.width - 1, node.height - 1, kFilterPointNoMips);
        }
    }
}

// Draws the images placed since the last build onto the page: copied from the page left when kept
// there, else decoded from their files (read now when not held).
void UploadNewImages(UILState& s, RenderDevice& dev, const AtlasPacker& packer, const LeftPage& left, int32_t hPage)
{
    std::vector<UILImageEntry>& images = s.m_ImageEntries;
    for (size_t n = size_t(s.m_nImagesPlaced); n < images.size(); ++n) {
        UILImageEntry& e = images[n];
        if (e.atlasNode < 0)
            continue;
        const AtlasPacker::Node& node = packer.GetNode(e.atlasNode);
        const std::optional<TAV::Box> old = n < left.imageRects.size() ? left.imageRects[n] : std::nullopt;
        if (e.fileData.empty() && old && left.hPage >= 0) {
            const int32_t w = std::min(node.width - 1, old->max.x - old->min.x - 1);
            const int32_t h = std::min(node.height - 1, old->max.y - old->min.y - 1);
            if (w > 0 && h > 0)
                dev.Blit(hPage, 0, 0, node.x, node.y, w, h, left.hPage, 0, 0, old->min.x, old->min.y, w, h,
                         kFilterPointNoMips);
            continue;
        }
        if (e.fileData.empty() && !ReadWholeFile(e.name.c_str(), e.fileData))
            continue;  // the node shows the cleared page
        UploadImageBytes(dev, e, node, hPage);
        std::vector<uint8_t>().swap(e.fileData);
    }
}

}  // namespace

void UILUpdateCaches()
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    UILState& s = GetUILState();
    RenderDevice* pDevice = g_pRenderDevice;
    AtlasPacker* pPacker = s.m_pPacker.get();
    if (!s.m_bRebuild || !pDevice || !pPacker)
        return;
    s.m_nImagesPlaced = std::clamp(s.m_nImagesPlaced, 0, int32_t(s.m_ImageEntries.size()));
    s.m_nTextsPlaced = std::clamp(s.m_nTextsPlaced, 0, int32_t(s.m_TextEntries.size()));
    const bool bPlacedBefore = s.m_nImagesPlaced > 0 || s.m_nTextsPlaced > 0;
    // Nothing placed yet: a first build (or one after a purge or a device reset) lays it all out;
    // with no entries at all only a page never cleared needs it.
    const bool bLayOutAll =
        !bPlacedBefore && (!s.m_bAtlasBuilt || !s.m_ImageEntries.empty() || !s.m_TextEntries.empty());
    LeftPage left;
    if (bLayOutAll || !PlaceNewEntries(s))
        left = Repack(s, *pDevice, *pPacker, bPlacedBefore);
    const int32_t hPage = UILAtlasPage();
    UploadNewTexts(s, *pDevice, *pPacker, left, hPage);
    UploadNewImages(s, *pDevice, *pPacker, left, hPage);
    s.m_nImagesPlaced = int32_t(s.m_ImageEntries.size());
    s.m_nTextsPlaced = int32_t(s.m_TextEntries.size());
}

AtlasPacker* UILGetUIPacker() { return GetUILState().m_pPacker.get(); }

std::vector<UILImageEntry>& UILImageEntries() { return GetUILState().m_ImageEntries; }
std::vector<UILTextEntry>& UILTextEntries() { return GetUILState().m_TextEntries; }

}  // namespace GX
