// Screenshot and pixel requests of the scripts, their completion, and Targa rotation in place.
#include "Orb/ScriptApi/Screenshots.h"

#include "Orb/Grid/GridFile.h"
#include "Orb/Script/luaArgs.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ShellServices.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"
#include "lua.h"

#include <algorithm>
#include <cstring>

namespace ORB {

ScreenshotRequest g_ScreenshotRequest;
PixelRequest g_PixelRequest;
LuaInt g_nInterfaceInScreenshot("gx.InterfaceInScreenshot", nullptr, 0, false);

namespace {

constexpr uint32_t kTgaHeader = 18;

uint32_t ReadU16(const std::vector<uint8_t>& file, size_t uAt)
{
    return uint32_t(file[uAt]) | uint32_t(file[uAt + 1]) << 8;
}

void WriteU16(std::vector<uint8_t>& file, size_t uAt, uint32_t u)
{
    file[uAt] = uint8_t(u);
    file[uAt + 1] = uint8_t(u >> 8);
}

struct TargaSteps {
    const char* szOperation;
    bool bReverseRows, bSwapRows, bTranspose;
};
constexpr TargaSteps kTargaSteps[] = {
    {"rot90", true, false, true},  {"rot270", false, true, true}, {"rot180", true, true, false},
    {"flipx", true, false, false}, {"flipy", false, true, false}, {"flipxy", true, true, false},
};

}  // namespace

void AnswerPixelRequest(uint32_t uValue)
{
    if (!g_PixelRequest.m_bPending.load(std::memory_order_acquire))
        return;
    g_PixelRequest.m_uResult = uValue;
    g_PixelRequest.m_bPending.store(false, std::memory_order_release);
}

const char* RotateTargaImage(std::vector<uint8_t>& file, const char* szOperation)
{
    TargaSteps steps{"", false, false, false};
    for (const TargaSteps& s : kTargaSteps)
        if (std::strcmp(s.szOperation, szOperation) == 0)
            steps = s;
    if (file.size() < kTgaHeader)
        return "the file is shorter than a Targa header";
    const uint32_t uIdLength = file[0];
    const uint32_t uWidth = ReadU16(file, 12), uHeight = ReadU16(file, 14);
    const uint32_t uPixelBytes = file[16] / 8u;
    if (file[1] != 0)
        return "colour-mapped Targa files are not supported";
    if (file[2] & 8)
        return "run-length encoded Targa files are not supported";
    const uint64_t uPixelsEnd = uint64_t(kTgaHeader) + uIdLength + uint64_t(uWidth) * uHeight * uPixelBytes;
    if (file.size() < uPixelsEnd)
        return "the file is shorter than its header says";
    const bool bWidePixels = uPixelBytes >= 2 && uPixelBytes <= 4;
    if (steps.bTranspose && !bWidePixels)
        return "only pixels of 2, 3 or 4 bytes can be turned by 90 degrees";

    uint8_t* pPixels = file.data() + kTgaHeader + uIdLength;
    const size_t uRow = size_t(uWidth) * uPixelBytes;
    if (steps.bReverseRows && bWidePixels)
        for (uint32_t y = 0; y < uHeight; ++y) {
            uint8_t* pRow = pPixels + y * uRow;
            for (uint32_t i = 0; i < uWidth / 2; ++i)
                std::swap_ranges(pRow + i * uPixelBytes, pRow + (i + 1) * uPixelBytes,
                                 pRow + (uWidth - 1 - i) * uPixelBytes);
        }
    if (steps.bSwapRows)
        for (uint32_t r = 0; r < uHeight / 2; ++r)
            std::swap_ranges(pPixels + r * uRow, pPixels + (r + 1) * uRow, pPixels + (uHeight - 1 - r) * uRow);
    if (steps.bTranspose) {
        std::vector<uint8_t> turned(kTgaHeader + size_t(uWidth) * uHeight * uPixelBytes);
        std::copy_n(file.begin(), kTgaHeader, turned.begin());
        turned[0] = 0;
        WriteU16(turned, 12, uHeight);
        WriteU16(turned, 14, uWidth);
        uint8_t* pOut = turned.data() + kTgaHeader;
        const size_t uOutRow = size_t(uHeight) * uPixelBytes;
        for (uint32_t y = 0; y < uHeight; ++y)
            for (uint32_t x = 0; x < uWidth; ++x)
                std::copy_n(pPixels + y * uRow + x * uPixelBytes, uPixelBytes, pOut + x * uOutRow + y * uPixelBytes);
        file.swap(turned);
    }
    return nullptr;
}

int l_WriteScreenshot(lua_State* L, const char* szLabel)
{
    const char* szPath = nullptr;
    int32_t nWidth = 0, nHeight = 0, nQuality = 100;
    TAV::Box rect(TAV::Point(0, 0), TAV::Point(0, 0));
    bool bRect = false, bAlpha = false;
    LuaArgs args{nullptr, L};
    switch (lua_gettop(L)) {
    case 1: args = ReadLuaArgs<const char*>(L, szPath); break;
    case 2:
        args = ReadLuaArgs<const char*, TAV::Box>(L, szPath, rect);
        bRect = true;
        break;
    case 3: args = ReadLuaArgs<const char*, int, int>(L, szPath, nWidth, nHeight); break;
    case 4:
        args = ReadLuaArgs<const char*, int, int, TAV::Box>(L, szPath, nWidth, nHeight, rect);
        bRect = true;
        break;
    case 5:
        args = ReadLuaArgs<const char*, int, int, TAV::Box, int>(L, szPath, nWidth, nHeight, rect, nQuality);
        bRect = true;
        break;
    case 6:
        args = ReadLuaArgs<const char*, int, int, TAV::Box, int, bool>(L, szPath, nWidth, nHeight, rect, nQuality,
                                                                       bAlpha);
        bRect = true;
        break;
    default: return LuaPushBool(L, false);
    }
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    IShellServices& shell = GetEngineServices().Shell();
    const char* szMode = shell.GetRenderModeName();
    const bool bModeAllows =
        std::strcmp(szMode, "scene") == 0 || (std::strcmp(szMode, "ui") == 0 && g_nInterfaceInScreenshot != 0);
    if (!szPath || !shell.HasRenderEngine() || !bModeAllows)
        return LuaPushBool(L, false);
    ScreenshotRequest& request = g_ScreenshotRequest;
    std::lock_guard<std::mutex> lock(request.m_Lock);
    request.m_nKind = 0;
    request.m_bWithInterface = g_nInterfaceInScreenshot != 0;
    request.m_sPath = szPath;
    request.m_nWidth = nWidth;
    request.m_nHeight = nHeight;
    request.m_Rect = bRect ? rect : TAV::Box(TAV::Point(0, 0), TAV::Point(0, 0));
    request.m_nQuality = nQuality;
    request.m_bAlpha = bAlpha;
    request.m_bPending.store(true, std::memory_order_release);
    return LuaPushBool(L, true);
}

int l_ScreenshotWritten(lua_State* L)
{
    IShellServices& shell = GetEngineServices().Shell();
    const bool bWritten = shell.HasRenderEngine() && !g_ScreenshotRequest.m_bPending.load(std::memory_order_acquire) &&
                          !shell.IsAccumulatingScreenshot();
    lua_pushboolean(L, bWritten);
    lua_pushboolean(L, false);
    return 2;
}

int l_RotateTarga(lua_State* L, const char* szLabel)
{
    if (lua_gettop(L) != 2)
        return 0;
    std::string sPath, sOperation;
    LuaArgs args = ReadLuaArgs<std::string, std::string>(L, sPath, sOperation);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nil);
    TAV::RefPtr<TAV::IBlock> pIn;
    if (TAV::FS::Open(pIn, sPath.c_str(), 0x11))
        return 0;
    std::vector<uint8_t> file(pIn->GetSize());
    const char* szRead = file.empty() ? nullptr : pIn->Read(0, file.data(), uint32_t(file.size()));
    pIn.Reset();
    if (szRead)
        return LuaFail(L, szLabel, szRead, LuaNeutral::Nothing);
    if (const char* szReason = RotateTargaImage(file, sOperation.c_str()))
        return LuaFail(L, szLabel, (sPath + ": " + szReason).c_str(), LuaNeutral::Nothing);
    // The new content replaces the old only once it is complete.
    const char* szErr = TAV::CheckChangeablePath(sPath.c_str());
    if (!szErr) {
        CReplacingFile out(sPath);
        TAV::RefPtr<TAV::IBlock> pOut;
        szErr = out.Open(pOut);
        if (!szErr)
            szErr = pOut->SetSize(uint32_t(file.size()));
        if (!szErr && !file.empty())
            szErr = pOut->Write(0, file.data(), uint32_t(file.size()));
        pOut.Reset();
        if (!szErr)
            szErr = out.Commit();
    }
    if (szErr) {
        const char* szDetail = TAV::GetThreadErrorText();
        return LuaFail(L, szLabel, (sPath + " not written: " + (szDetail ? szDetail : szErr)).c_str(),
                       LuaNeutral::Nothing);
    }
    return 0;
}

int l_RequestPixel(lua_State* L, const char* szLabel)
{
    int32_t x = 0, y = 0;
    LuaArgs args = ReadLuaArgs<int, int>(L, x, y);
    if (args.m_szError)
        return LuaFail(L, szLabel, args.m_szError, LuaNeutral::Nothing);
    g_PixelRequest.m_bPending.store(false, std::memory_order_release);
    g_PixelRequest.m_nX = x;
    g_PixelRequest.m_nY = y;
    g_PixelRequest.m_bPending.store(true, std::memory_order_release);
    return 0;
}

int l_ReturnPixel(lua_State* L)
{
    if (g_PixelRequest.m_bPending.load(std::memory_order_acquire))
        return 0;
    return LuaPushUInt(L, g_PixelRequest.m_uResult);
}

}  // namespace ORB
