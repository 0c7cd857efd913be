// The centre rectangles of nine-slice images: name resolution, the cache, the marker scan and the read-error line.
#include "Gx/UI/gxUILCenterRect.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/UI/gxUILayer.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crImageDecode.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"

namespace GX {

namespace {

constexpr TAV::Box kDefaultBox{{0, 0}, {-1, -1}};
// The source location a failed read reports.
constexpr const char* kErrorSource = "..\\GX\\gxUIL_Common";
constexpr int32_t kErrorLine = 786;
// Largest side decoded; larger images keep the default box.
constexpr int32_t kMaxSide = 16384;

// The map is created on the first call and lives until the program ends. Both callers below hold
// UILLock() while they use the reference.
std::unordered_map<std::string, TAV::Box>& CenterRects()
{
    static std::unordered_map<std::string, TAV::Box> s_Map;
    return s_Map;
}

void ReportReadError()
{
    // With no debugger output the line is not even formatted.
    if (!TAV::Debug::IsDebuggerOutputOn())
        return;
    const char* szText = TAV::GetThreadErrorText();
    char szLine[5120];
    // The + 2 skips the two leading dots of kErrorSource, so "\GX\gxUIL_Common" joins directly
    // onto the base folder. Lines longer than the buffer are cut.
    std::snprintf(szLine, sizeof(szLine), "%s%s(%d) :[ERROR] %s\n", TAV::GetErrorBaseFolder(), kErrorSource + 2,
        kErrorLine, szText ? szText : "");
    TAV::Debug::OutputDebugText(szLine);
}

// Column (or row) of the first two markers along a line of n pixels nStep apart.
void ScanMarkers(const uint32_t* p, int32_t n, size_t uStep, int32_t& n0, int32_t& n1)
{
    // These defaults stand where a marker is missing. Of 16 pixels, markers at 3 and 12 give 3 and
    // 12, one marker at 3 gives 3 and 15, and none gives 0 and 15.
    n0 = 0;
    n1 = n - 1;
    int32_t nFound = 0;
    for (int32_t i = 0; i < n && nFound < 2; ++i)
        if (p[size_t(i) * uStep] & 0x00FFFFFFu)
            (nFound++ == 0 ? n0 : n1) = i;
}

}  // namespace

TAV::Box UILGetCenterRectangle(const char* szName)
{
    if (!szName || !*szName)
        return kDefaultBox;
    std::string sResolved;
    {
        // The texture manager's lock is released before the UI lock is taken below, so this
        // function does not hold both at once.
        std::lock_guard<std::recursive_mutex> lock(g_TextureManagerLock);
        if (g_pTextureManager) {
            const TAV::StrID id = g_pTextureManager->Table().ResolveFileName(szName);
            if (!id.IsEmpty())
                sResolved = id.c_str();
        }
    }
    if (sResolved.empty())
        sResolved = szName;

    std::lock_guard<std::recursive_mutex> lock(UILLock());
    std::unordered_map<std::string, TAV::Box>& map = CenterRects();
    // The cache is asked before g_bUIRectsLoaded, so boxes read during start-up still answer once
    // the flag is set.
    if (const auto it = map.find(sResolved); it != map.end())
        return it->second;
    if (g_bUIRectsLoaded)
        return kDefaultBox;

    TAV::IBlock* pBlock = nullptr;
    if (TAV::FS::OpenRead(sResolved.c_str(), pBlock) || !pBlock)
        return kDefaultBox;
    const uint32_t uSize = pBlock->GetSize();
    std::vector<uint8_t> bytes(uSize);
    // An empty file skips the read and is left for the decoder to reject.
    const char* szErr = uSize ? pBlock->Read(0, bytes.data(), uSize) : nullptr;
    pBlock->Release();
    if (szErr) {
        ReportReadError();
        return kDefaultBox;
    }
    TAV::DecodedImage image;
    if (TAV::DecodeImage(bytes.data(), bytes.size(), kMaxSide, 4, image))
        return kDefaultBox;
    const int32_t w = image.m_Info.m_nWidth, h = image.m_Info.m_nHeight;
    const uint32_t* pPixels = reinterpret_cast<const uint32_t*>(image.m_pPixels.get());
    TAV::Box box;
    ScanMarkers(pPixels, w, 1, box.min.x, box.max.x);
    // A step of one row's width walks down the first column.
    ScanMarkers(pPixels, h, size_t(w), box.min.y, box.max.y);
    // Failures return earlier and are not cached, so until g_bUIRectsLoaded is set such a name is
    // tried again on its next request.
    map[sResolved] = box;
    return box;
}

void UILClearCenterRectangles()
{
    std::lock_guard<std::recursive_mutex> lock(UILLock());
    CenterRects().clear();
}

}  // namespace GX
