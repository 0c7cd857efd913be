// The bindings that move grids in and out of the engine: grid files, saved script state, raw payload strings, Base64, Targa export and image import.
#include "Orb/Grid/GridLua.h"
#include "Orb/Grid/GridLua_Local.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Orb/Grid/GridFile.h"
#include "Orb/Grid/GridImage.h"
#include "Orb/Grid/GridKernels.h"
#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaPersist.h"
#include "Orb/ScriptLib/Base64.h"
#include "Orb/ScriptLib/TgaWriter.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crEndian.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Carries grids between scripts and the outside: files, the save stream, raw strings, Base64 text
// and images. The importing side checks sizes and packings, creates a grid, fills it and passes it
// to Lua; where a holder guards the grid, an early return frees it and release() hands it on. The
// stream pair __write and __read must agree on the order of the record, the packing word first and
// then the grid's own data. Failures surface in several ways: a reported neutral value, false with
// a text, no result at all, or a Lua error that stops the load.
constexpr uint32_t kModeRead = 0x11;

const char s_szPersistSide[] = "size >= 0 && size <= 32767";

// Gives the script two results, false and a reason; a null text is replaced by the general failure
// text.
int PushFalseAndText(lua_State* L, const char* szErr)
{
    lua_pushboolean(L, 0);
    lua_pushstring(L, szErr ? szErr : TAV::g_szErrFailed);
    return 2;
}

int l_SaveGrid(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    std::string sPath;
    LuaArgs args = ReadLuaArgsOpt<BaseGrid*, std::string>(L, 2, pGrid, sPath);
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_SaveGrid", args.m_szError, LuaNeutral::Zero);
    // A null text means success throughout, so the file is written only when the path check
    // returned null.
    const char* szErr = TAV::CheckChangeablePath(sPath.c_str());
    if (!szErr)
        szErr = WriteGridFile(pGrid, sPath);
    if (szErr)
        return PushFalseAndText(L, szErr);
    return LuaPushBool(L, true);
}

int l_LoadGrid(lua_State* L)
{
    std::string sPath;
    int32_t nBits = 0;
    LuaArgs args = ReadLuaArgsOpt<std::string, int>(L, 2, sPath, nBits);
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_LoadGrid", args.m_szError, LuaNeutral::False);
    // The holder owns whatever ReadGridFile creates, so the error return below frees it; release()
    // gives it up once the grid goes to Lua.
    GridHolder pGrid;
    const char* szErr = CheckScriptPath(sPath);
    if (!szErr)
        szErr = ReadGridFile(sPath, nBits, pGrid);
    if (szErr)
        return PushFalseAndText(L, szErr);
    return PushGrid(L, pGrid.release());
}

// The stream argument of __write and __read: only the stream that the persistence of script
// values is passing right now, never an address a script made up.
TAV::IPersistStream* StreamArg(lua_State* L, int nIndex)
{
    if (lua_type(L, nIndex) != LUA_TLIGHTUSERDATA)
        return nullptr;
    void* p = lua_touserdata(L, nIndex);
    // The pointer is compared with the active stream before the cast, so nothing behind an unknown
    // address is touched.
    return IsScriptPersistStream(p) ? static_cast<TAV::IPersistStream*>(p) : nullptr;
}

int l_GridWrite(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    TAV::IPersistStream* pStream = StreamArg(L, 2);
    if (CheckGridArg(L, 1, pGrid) || !pStream)
        return LuaFail(L, "ORB::lua_GridWrite", "grid && stream", LuaNeutral::False);
    // The packing is written ahead of the grid because the reader needs it to create a grid of the
    // right type before it can read the rest.
    uint32_t uPacking = uint32_t(pGrid->m_packing);
    // A write error stays in the stream, whose owner reports it for the whole save.
    if (!pStream->Persist(uPacking))
        pGrid->Persist(pStream);
    return 0;
}

int l_GridRead(lua_State* L)
{
    TAV::IPersistStream* pStream = StreamArg(L, 1);
    if (!pStream)
        return LuaFail(L, "ORB::lua_GridRead", "stream", LuaNeutral::False);
    uint32_t uPacking = 0;
    if (const char* szErr = pStream->Persist(uPacking))
        return luaL_error(L, "grid record: %s", szErr);
    // A load must fail as a whole rather than put false in place of a grid.
    if (uPacking > 3) {
        // This reports the failure under the binding's name and pushes nothing; the Lua error
        // after it ends the load.
        LuaFail(L, "ORB::lua_GridRead", "grid", LuaNeutral::Nothing);
        return luaL_error(L, "grid record: packing %u", uPacking);
    }
    // The side of 1 is only a start: the grid has to exist before its own Persist can read the
    // rest of the record.
    GridHolder pGrid(CreateGrid(int32_t(uPacking), 1));
    if (!pGrid)
        return luaL_error(L, "grid record: %s", g_szGridNoMemory);
    if (const char* szErr = pGrid->Persist(pStream)) {
        // luaL_error does not return and may jump past destructors, so the grid is freed by hand
        // first.
        pGrid.reset();
        return luaL_error(L, "grid record: %s", szErr);
    }
    return PushGrid(L, pGrid.release());
}

int l_GridGetData(lua_State* L)
{
    BaseGrid* pGrid = nullptr;
    LuaArgs args = ReadLuaArgs<BaseGrid*>(L, pGrid);
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_GridGetData", args.m_szError, LuaNeutral::Nil);
    // The results are packing, side and payload, in the order SetGridData takes them, so they can
    // be passed straight back.
    LuaPushInt(L, int32_t(pGrid->m_packing));
    LuaPushInt(L, int32_t(pGrid->m_uSize));
    // The explicit length matters: the payload is binary and may contain zero bytes, which would
    // end a plain C string early.
    lua_pushlstring(L, static_cast<const char*>(pGrid->m_pData), pGrid->m_uBufferSize);
    return 3;
}

int l_GridSetData(lua_State* L)
{
    int32_t nPacking = 0, nSide = 0;
    LuaArgs args = ReadLuaArgsOpt<int, int>(L, 2, nPacking, nSide);
    if (args.m_szError)
        return LuaFail(L, "ORB::lua_GridSetData", args.m_szError, LuaNeutral::Nil);
    // The type is tested first because lua_tolstring returns null for other types. A number is
    // allowed, as Lua converts it to its text.
    int nType = lua_type(L, 3);
    if (nType != LUA_TSTRING && nType != LUA_TNUMBER)
        return LuaFail(L, "ORB::lua_GridSetData", "lua_isstring(L, 3)", LuaNeutral::Nil);
    size_t uLength = 0;
    const char* pData = lua_tolstring(L, 3, &uLength);
    // An unknown packing ends the call with no result and no report, unlike the side and length
    // checks after it.
    if (nPacking < 0 || nPacking > 3)
        return 0;
    // This has to precede the payload size, which is computed from the side as an unsigned number.
    if (nSide < 0 || nSide > kGridMaxSide)
        return LuaFail(L, "ORB::lua_GridSetData", s_szPersistSide, LuaNeutral::Nil);
    // Data of another length is refused: a silent zero grid would hide the caller's mistake.
    if (uLength != GridPayloadSize(TAV::EPacking(nPacking), uint32_t(nSide)))
        return LuaFail(L, "ORB::lua_GridSetData", "len == grid->m_uBufferSize", LuaNeutral::Nil);
    BaseGrid* pGrid = CreateGrid(nPacking, nSide);
    if (!pGrid)
        return LuaFail(L, "ORB::lua_GridSetData", g_szGridNoMemory, LuaNeutral::Nil);
    // An empty grid has no bytes to copy. No return lies between creating the grid and pushing it,
    // so the raw pointer cannot leak here.
    if (uLength)
        std::memcpy(pGrid->m_pData, pData, uLength);
    return PushGrid(L, pGrid);
}

int l_GridFromBase64(lua_State* L)
{
    int nType = lua_type(L, 1);
    if (nType != LUA_TSTRING && nType != LUA_TNUMBER)
        return LuaFail(L, "ORB::lua_GridFromBase64", "data", LuaNeutral::Nil);
    size_t uLength = 0;
    const char* pText = lua_tolstring(L, 1, &uLength);
    if (uLength == 0)
        return LuaFail(L, "ORB::lua_GridFromBase64", "len", LuaNeutral::Nil);
    // A missing or non-numeric side counts as 0, which asks for a side derived from the text.
    int32_t nSide = lua_isnumber(L, 2) ? int32_t(lua_tointeger(L, 2)) : 0;
    // A side of 0, or one not below the text length, becomes that length: for 16 characters both 0
    // and 20 give 16, while 4 stays 4. Negative sides pass through and are refused further down.
    if (nSide == 0 || (nSide > 0 && size_t(nSide) >= uLength))
        nSide = uLength > size_t(INT32_MAX) ? INT32_MAX : int32_t(uLength);
    int32_t nBits = lua_isnumber(L, 3) ? int32_t(lua_tointeger(L, 3)) : 0;
    if (nBits == 0)
        nBits = 32;
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 24 & 23 is 16, so 24
    // is refused.
    if ((uint32_t(nBits) & (uint32_t(nBits) - 1)) != 0)
        return LuaFail(L, "ORB::lua_GridFromBase64", "IsPowerOf2(bitsPerElement)", LuaNeutral::Nil);
    if (nSide < 0 || nSide > kGridMaxSide)
        return LuaFail(L, "ORB::lua_GridFromBase64", s_szPersistSide, LuaNeutral::Nil);
    BaseGrid* pGrid = CreateGridByBits(nBits, nSide);
    if (!pGrid)
        return LuaFail(L, "ORB::lua_GridFromBase64", g_szGridNoMemory, LuaNeutral::Nil);
    // Unlike SetGridData, this makes no demand that the text match the payload size; the decoder
    // receives the buffer's size as well as the text.
    Base64Decode(std::string_view(pText, uLength), pGrid->m_pData, pGrid->m_uBufferSize);
    return PushGrid(L, pGrid);
}

// The cells from nStart on, nCount at the most, scaled and as base64 text of little-endian words.
LuaResult<std::string> GridGetBinData(BaseGrid* pGrid, std::optional<int32_t> nStartArg,
                                      std::optional<int32_t> nCountArg, std::optional<int32_t> nScaleArg)
{
    const int32_t nStart = nStartArg.value_or(0), nCount = nCountArg.value_or(2147483647);
    const int32_t nScale = nScaleArg.value_or(1000);
    if (nStart < 0)
        return LuaFailure{"start >= 0"};
    int64_t nCells = int64_t(pGrid->m_uSize) * pGrid->m_uSize;
    // The sum is taken in 64 bits, since the default count of 2147483647 would overflow with any
    // start above 0. On a 4 × 4 grid, start 10 gives cells 10 to 15; a start past the end or a
    // count of 0 or less leaves the text empty.
    int64_t nEnd = std::min<int64_t>(int64_t(nStart) + nCount, nCells);
    std::vector<int32_t> values;
    if (nEnd > nStart) {
        values.resize(size_t(nEnd - nStart));
        GridExportRange(pGrid->m_packing, pGrid->m_pData, uint32_t(nStart), uint32_t(nEnd), nScale, values.data());
        // Rewrites the words in place as little-endian, so the text is the same whatever the
        // machine's byte order.
        for (int32_t& v : values)
            TAV::StoreLE32(&v, uint32_t(v));
    }
    std::string sText;
    Base64Encode(sText, values.data(), uint32_t(values.size() * 4), false);
    return sText;
}

// The channel byte of a Float32 cell: the low 8 bits of the cell / 100, truncated.
uint8_t CellByte(const BaseGrid* pGrid, uint32_t i)
{
    // A cell of 12850 gives 128; 25650 gives 256, whose low 8 bits are 0, so large values wrap
    // rather than saturate.
    return uint8_t(GridTruncate(static_cast<const float*>(pGrid->m_pData)[i] * 0.01f));
}

int l_GridsToTarga(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridsToTarga";
    int nChannels = lua_gettop(L) - 1;
    std::string sPath;
    BaseGrid* apGrids[4] = {};
    // Starting from the mismatch error means that a call with two grids, none or more than four
    // fails without a branch of its own.
    LuaArgs args{g_szLuaArgMismatch, L};
    if (nChannels == 1)
        args = ReadLuaArgs<std::string, BaseGrid*>(L, sPath, apGrids[0]);
    else if (nChannels == 3)
        args = ReadLuaArgs<std::string, BaseGrid*, BaseGrid*, BaseGrid*>(L, sPath, apGrids[0], apGrids[1], apGrids[2]);
    else if (nChannels == 4)
        args = ReadLuaArgs<std::string, BaseGrid*, BaseGrid*, BaseGrid*, BaseGrid*>(L, sPath, apGrids[0], apGrids[1],
                                                                                   apGrids[2], apGrids[3]);
    if (args.m_szError)
        return LuaFail(L, szBinding, args.m_szError, LuaNeutral::Nil);
    // The first grid sets the image size. Others may be larger, and then only their first n
    // columns and rows are used; a smaller one would be read past its end.
    uint32_t n = apGrids[0]->m_uSize;
    for (int k = 0; k < nChannels; ++k) {
        if (apGrids[k]->m_packing != TAV::Float32)
            return LuaFail(L, szBinding, "grid->m_packing == Float32", LuaNeutral::Nil);
        if (apGrids[k]->m_uSize < n)
            return LuaFail(L, szBinding, "grid->m_uSize >= size", LuaNeutral::Nil);
    }
    if (TAV::CheckChangeablePath(sPath.c_str()))
        return LuaPushBool(L, false);
    // Blue, green, red (and alpha) from grids 3, 2, 1 (and 4).
    static constexpr int kOrder[4] = {2, 1, 0, 3};
    std::vector<uint8_t> pixels(size_t(n) * n * size_t(nChannels));
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            uint8_t* pPixel = &pixels[(size_t(y) * n + x) * size_t(nChannels)];
            for (int k = 0; k < nChannels; ++k) {
                // A single channel must bypass the order table, whose first entry points at the
                // third grid, null in that case.
                const BaseGrid* pGrid = apGrids[nChannels == 1 ? 0 : kOrder[k]];
                // The row step is the grid's own side, not n: with side 8, pixel (1, 2) is cell 17
                // even if the image is 4 wide.
                pPixel[k] = CellByte(pGrid, x + y * pGrid->m_uSize);
            }
        }
    // Open, encode and commit must follow in this order. A failure in either of the first two
    // returns false without reaching Commit.
    CReplacingFile file(sPath);
    TAV::RefPtr<TAV::IBlock> pFile;
    if (file.Open(pFile))
        return LuaPushBool(L, false);
    // EncodeTga releases the block it is handed, so the file is closed before the move.
    if (EncodeTga(8 * nChannels, nChannels == 4, std::move(pFile), pixels.data(), int32_t(n), int32_t(n),
                  int32_t(n) * nChannels))
        return LuaPushBool(L, false);
    return LuaPushBool(L, file.Commit() == nullptr);
}

int l_GridsFromImage(lua_State* L)
{
    const char* szBinding = "ORB::lua_GridsFromImage";
    // Exactly one argument is accepted, and it must be a real string; a number is not converted
    // here.
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING)
        return LuaFail(L, szBinding, "", LuaNeutral::Nil);
    std::string sPath(lua_tostring(L, 1));
    if (CheckScriptPath(sPath))
        return 0;
    TAV::RefPtr<TAV::IBlock> pFile;
    if (TAV::FS::Open(pFile, sPath.c_str(), kModeRead))
        return 0;
    std::vector<uint8_t> file;
    if (const char* szErr = TAV::ReadBlockGrowing(pFile.Get(), 0, pFile->GetSize(), file)) {
        // Decoding what a failed read left would give an image that is not the file's.
        TAV::Debug::OutputDebugText((std::string("GridsFromImage: ") + sPath + ": " + szErr + "\n").c_str());
        return 0;
    }
    // The bytes are in memory now, so the file is let go before the decoding starts.
    pFile = nullptr;
    GridHolder apGrids[4];
    int nChannels = 0, nWidth = 0;
    if (const char* szErr = ImageToGrids(file, apGrids, nChannels, nWidth)) {
        // The error is recognised by the address of its text, not by its characters, so
        // ImageToGrids must return this very constant.
        if (szErr == TAV::g_szErrAllocation)
            return LuaFail(L, szBinding, g_szGridNoMemory, LuaNeutral::Nil);
        // The thread's error text is preferred when there is one; otherwise the text returned by
        // the decoder is logged.
        const char* szWhy = TAV::GetThreadErrorText();
        TAV::Debug::OutputDebugText(
            (std::string("GridsFromImage: ") + sPath + ": " + (szWhy && *szWhy ? szWhy : szErr) + "\n").c_str());
        return 0;
    }
    // Four values are pushed whatever the channel count, nil for an empty slot, so the format
    // string stays the fifth result.
    for (int k = 0; k < 4; ++k) {
        if (apGrids[k])
            PushGrid(L, apGrids[k].release());
        else
            lua_pushnil(L);
    }
    lua_pushstring(L, nChannels == 1 ? "r" : nChannels == 3 ? "rgb" : "rgba");
    // The grids are square, so one number serves as both width and height; with four grids and the
    // format that makes seven results.
    LuaPushInt(L, nWidth);
    LuaPushInt(L, nWidth);
    return 7;
}

}  // namespace

// These entries belong to the grid type itself, whereas the table below lists library functions.
const luaL_Reg g_GridPersistMethods[] = {
    {"__write", l_GridWrite},
    {"__read", l_GridRead},
    LuaBind<"GetBinData", GridGetBinData, "ORB::lua_GridGetBinData", LuaNeutral::Nil>,
    {nullptr, nullptr}};

// Some script names differ from those in error reports: GetGridData reports as lua_GridGetData and
// SetGridData as lua_GridSetData.
const luaL_Reg g_GridPersistLib[] = {
    {"SaveGrid", l_SaveGrid},
    {"LoadGrid", l_LoadGrid},
    {"GetGridData", l_GridGetData},
    {"SetGridData", l_GridSetData},
    {"GridFromBase64", l_GridFromBase64},
    {"GridsToTarga", l_GridsToTarga},
    {"GridsFromImage", l_GridsFromImage},
    {nullptr, nullptr}};

}  // namespace ORB
