// The terrain's map folder: mapdata.lua, typed grid files with deltas and resampling, bit-grid files, saves and height imports.
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainTypes.h"

#include "Orb/Script/luaConfigVars.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsCodecZLIB.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"

#include "lua.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ORB {

// Moves a terrain's maps between its buffers and the files of a map folder. Loading takes the map
// size from a Lua script, sizes the buffers, and then reads heights, water, types and bit grids,
// where a failed file is logged and its map gets a fallback. Height maps may be stored as 16-bit
// differences from a base map, which loading adds back and saving subtracts. Saves share one
// compressed, replacing writer. Height imports write straight into the vertex buffer. Code that
// changes a map must invalidate what was derived from it, as the loaders and imports here do.
TAV::LogCategory g_LogTerrain("ORB_Terrain", 0xFFFFFFF);

namespace {

constexpr uint32_t kGridPageSize = 1u << 20;
constexpr int32_t kGridZlibLevel = 9;
constexpr uint32_t kOpenRead = 0x11;
constexpr uint32_t kOpenWriteGrid = 0x3F;
constexpr uint32_t kBitGridFileTag = TAV::ClassTag("tgrd");
// The largest resampling source: a 513 x 513 water map.
constexpr int kMaxResampleSide = 513;
// The largest valid bit-grid file, decoded: a 4096 x 4096 pass map whose every block is explicit.
constexpr uint32_t kMaxBitGridFileBytes = 12 + 4 + 5 * 4 + 64 * 64 * (4 + PassGrid::kBlockBytes);

struct FreeOnExit {
    void operator()(void* p) const { TAV::MemFree(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeOnExit>;

// A request for 0 bytes allocates 1, so a null result can be treated as a failed allocation
// whatever the size. The buffer frees itself on every return path.
Buffer AllocBuffer(size_t uBytes)
{
    return Buffer(static_cast<uint8_t*>(TAV::MemAlloc(uBytes ? uBytes : 1)));
}

// One error-log line with the failing line, the file when one is given, and the thread's error
// text (which need not name the file: a codec's or a stream's error does not).
const char* LogFailure(const char* szErr, int nLine, const char* szPath = nullptr)
{
    // The error comes back unchanged, whether or not logging is enabled, and null passes through
    // silently. That lets callers wrap a load or save call directly and still test its result.
    if (szErr && g_LogTerrain.m_bEnabled) {
        TAV::Debug::SetSourceLine(__FILE__, nLine);
        const char* szText = TAV::GetThreadErrorText();
        if (szPath)
            g_LogTerrain.Printf("%s: %s", szPath, szText ? szText : szErr);
        else
            g_LogTerrain.Printf("%s", szText ? szText : szErr);
    }
    return szErr;
}

// The folder part of a path, without its trailing '/'; "" for a path without one.
std::string FolderOf(const char* szPath)
{
    // "maps/a/height.raw" gives "maps/a". Only '/' separates folders here, and a null path is
    // treated like an empty one.
    const std::string path(szPath ? szPath : "");
    const size_t uSlash = path.find_last_of('/');
    return uSlash == std::string::npos ? std::string() : path.substr(0, uSlash);
}

const char* CheckPath(const char* szPath)
{
    if (!szPath || !*szPath)
        return TAV::FormatError(g_szErrTerrainFile, "no grid file path");
    return nullptr;
}

// A replacing write (TAV::FS::WriteReplacingFile), so a failure never leaves a half-written map
// file and a save over an existing one replaces it. fnWrite fills the (already codec-wrapped) block.
template <class Fn>
const char* WriteFileAtomically(const char* szPath, Fn fnWrite)
{
    if (const char* szErr = CheckPath(szPath))
        return szErr;
    // The target is checked before the temporary file is opened, so a refused path leaves nothing
    // behind.
    if (const char* szErr = TAV::CheckChangeablePath(szPath))
        return szErr;
    return TAV::FS::WriteReplacingFile(szPath, [&](const char* szTemp) -> const char* {
        TAV::RefPtr<TAV::IBlock> pFile;
        if (const char* szErr = TAV::FS::Open(pFile, szTemp, kOpenWriteGrid))
            return szErr;
        TAV::RefPtr<TAV::IBlock> pZlib;
        const char* szErr = TAV::CreateZlibBlock(pZlib, pFile, kGridPageSize, kGridZlibLevel);
        if (!szErr)
            szErr = fnWrite(pZlib);
        if (!szErr)
            szErr = pZlib->Flush();
        // The order matters: the codec is flushed and its reference dropped before the file below
        // it is flushed, so that compressed data still held by the codec reaches the file first.
        // The first error skips the remaining flushes and is what the replacing write gets back.
        pZlib = nullptr;
        if (!szErr)
            szErr = pFile->Flush();
        return szErr;
    });
}

} // namespace

void ApplyHeightDelta(uint16_t* pDst, int nCount, const uint16_t* pBase)
{
    // pDst holds differences on entry and heights on return. Base 1000 with 65036 (-500) wraps to
    // 500. Base 100 with 65236 (-300) wraps to 65336, while the signed sum is -200, so it becomes
    // 0. Base 41000 with 500 gives 41500, which is kept because its signed sum is positive.
    for (int i = 0; i < nCount; ++i) {
        const uint16_t uValue = uint16_t(pBase[i] + pDst[i]);
        // A value above 40000 is how a difference that went below 0 shows; it reads as 0. A high
        // value whose difference is a small non-negative (or small negative) step from its base
        // is a real height and stays.
        const int32_t nSigned = int32_t(pBase[i]) + int16_t(pDst[i]);
        pDst[i] = uValue > 40000 && nSigned < 0 ? 0 : uValue;
    }
}

void ResampleMax16(uint16_t* pDst, const uint16_t* pSrc, int nDstMaxX, int nDstMaxY, int nSrcMaxX, int nSrcMaxY)
{
    // The four size arguments are last indices, not counts, and the destination ones must be at
    // least 1 because they divide. Each destination vertex takes the highest source sample between
    // the positions of its two neighbours, so a peak is not lost when shrinking. From 512 to 256,
    // row 1 scans source rows 0 to 4; from 512 to 1024, row 3 scans rows 1 to 2.
    for (int i = 0; i <= nDstMaxY; ++i) {
        const int y0 = std::max(((i - 1) * nSrcMaxY) / nDstMaxY, 0);
        const int y1 = std::min(((i + 1) * nSrcMaxY) / nDstMaxY, nSrcMaxY);
        for (int j = 0; j <= nDstMaxX; ++j) {
            const int x0 = std::max(((j - 1) * nSrcMaxX) / nDstMaxX, 0);
            const int x1 = std::min(((j + 1) * nSrcMaxX) / nDstMaxX, nSrcMaxX);
            uint16_t uMax = 0;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    uMax = std::max(uMax, pSrc[y * (nSrcMaxX + 1) + x]);
            pDst[i * (nDstMaxX + 1) + j] = uMax;
        }
    }
}

// Sets m_nBaseLayer and hands back a usable size in every case: a missing script, a failed run or
// a bad value ends in the default side, not in an error for the caller.
void Terrain::ReadMapData(const char* szAnyPathInFolder, int* pW, int* pH)
{
    int32_t nW = kDefaultSide, nH = kDefaultSide;
    std::string baseLayer;
    m_nBaseLayer = 0;
    if (szAnyPathInFolder && g_pLuaState) {
        const std::string script = FolderOf(szAnyPathInFolder) + "/mapdata.lua";
        // The lock covers the whole use of the shared Lua stack, from reading its top to restoring
        // it. Being recursive, it may already be held by the calling thread.
        std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
        lua_State* L = g_pLuaState;
        const int nTop = lua_gettop(L);
        if (!RunScriptFile(script.c_str(), false)) {
            // A file that cannot be opened leaves no message, only the file system's error.
            const char* szMessage = lua_gettop(L) > nTop ? lua_tostring(L, -1) : nullptr;
            const char* szText = TAV::GetThreadErrorText();
            TAV::FormatError(TAV::g_szErrFailed, "%s", szMessage ? szMessage : szText ? szText : "cannot be read");
            LogFailure(TAV::g_szErrFailed, __LINE__, script.c_str());
        } else {
            lua_getfield(L, LUA_GLOBALSINDEX, "mapdata");
            if (lua_istable(L, -1)) {
                lua_getfield(L, -1, "Width");
                LuaParseInt(L, -1, nW);
                // Each value read stays on the stack, so the table sinks by one slot per field:
                // index -1 for Width, -2 here and -3 for BaseLayer.
                lua_getfield(L, -2, "Height");
                LuaParseInt(L, -1, nH);
                lua_getfield(L, -3, "BaseLayer");
                // Only a real string is taken, not a number that Lua would convert. It is copied
                // into baseLayer because the pointer may not outlive the value's removal from the
                // stack below.
                if (lua_type(L, -1) == LUA_TSTRING)
                    baseLayer = lua_tostring(L, -1);
            }
        }
        lua_settop(L, nTop);
    }
    if (!baseLayer.empty()) {
        const int n = GetTerrainTypeCount();
        // The search does not stop at a match, so of several types with the same name the last one
        // wins. An unknown name leaves the base layer at 0.
        for (int i = 0; i < n; ++i)
            if (TAV::EqualNoCaseAscii(GetTerrainTypeDef(i).name.c_str(), baseLayer.c_str()))
                m_nBaseLayer = i;
    }
    // Two positive sides of which one is invalid are logged, and both fall back to the default. A
    // zero or negative side skips this report and takes the default silently below.
    if (nW > 0 && nH > 0 && (!IsValidSide(nW) || !IsValidSide(nH))) {
        LogFailure(TAV::FormatError(g_szErrTerrainSize, "mapdata.lua asks for %d x %d vertices", nW, nH), __LINE__);
        nW = nH = kDefaultSide;
    }
    if (nW > 0 && nH > 0) {
        *pW = nW;
        *pH = nH;
    } else {
        *pW = *pH = kDefaultSide;
    }
}

const char* Terrain::ReadGridFile(const char* szPath, bool* pResampled, int nSize, void* pDst, bool bAllowResample,
                                  int nW, int nH)
{
    if (const char* szErr = CheckPath(szPath))
        return szErr;
    TAV::RefPtr<TAV::IBlock> pFile;
    if (const char* szErr = TAV::FS::Open(pFile, szPath, kOpenRead))
        return szErr;
    return ReadGridBlock(pFile.Get(), szPath, pResampled, nSize, pDst, bAllowResample, nW, nH);
}

// Reads a map of exactly nSize bytes straight into pDst. With resampling allowed, a file of
// another size is taken as 16-bit samples of a map with the same proportions, and its sides are
// worked out from the sample count alone.
const char* Terrain::ReadGridBlock(TAV::IBlock* pFile, const char* szName, bool* pResampled, int nSize, void* pDst,
                                   bool bAllowResample, int nW, int nH)
{
    const uint32_t uBytes = pFile->GetSize();
    if (uBytes == uint32_t(nSize))
        return pFile->Read(0, pDst, uBytes);
    if (!bAllowResample || nW < 2 || nH < 2)
        return TAV::FormatError(g_szErrTerrainSize, "%s holds %u bytes, %d expected", szName, uBytes, nSize);
    const uint32_t n = uBytes / 2;
    // This limit comes before the size arithmetic and the allocation, so the products and the byte
    // count below stay far inside 32 bits.
    if (n > uint32_t(kMaxResampleSide) * kMaxResampleSide)
        return TAV::FormatError(g_szErrTerrainSize, "%s holds %u bytes", szName, uBytes);
    // x is the target's ratio of width to height, counted in cells. Solving w × h = n with (w - 1)
    // = x × (h - 1) gives w = (sqrt(4xn + (x - 1)²) + 1 - x) / 2, and the extra 0.5 in the code
    // rounds it. For a square target and n = 263169, the root is 1026, the value 513.5 and the
    // width 513; the height is then n / 513 = 513.
    const double x = double(nW - 1) / double(nH - 1);
    const int nSrcW = int(std::floor((std::sqrt(4.0 * x * n + (x - 1) * (x - 1)) + 2.0 - x) * 0.5));
    const int nSrcH = nSrcW > 0 ? int(n / uint32_t(nSrcW)) : 0;
    if (nSrcW < 2 || nSrcH < 2 || nSrcW > kMaxResampleSide || nSrcH > kMaxResampleSide ||
        uint32_t(nSrcW) * uint32_t(nSrcH) > n)
        return TAV::FormatError(g_szErrTerrainSize, "%s: %u samples make no %d x %d source", szName, n, nSrcW, nSrcH);
    Buffer tmp = AllocBuffer(size_t(n) * 2);
    if (!tmp)
        return TAV::FormatError(TAV::g_szErrAllocation, "resampling %s", szName);
    if (const char* szErr = pFile->Read(0, tmp.get(), n * 2))
        return szErr;
    ResampleMax16(static_cast<uint16_t*>(pDst), reinterpret_cast<const uint16_t*>(tmp.get()), nW - 1, nH - 1,
                  nSrcW - 1, nSrcH - 1);
    // The flag is only ever raised here, so the caller has to start it at false.
    if (pResampled)
        *pResampled = true;
    return nullptr;
}

const char* Terrain::WriteGridFile(const char* szPath, const void* pData, int nSize)
{
    return WriteFileAtomically(szPath, [&](TAV::RefPtr<TAV::IBlock>& pBlock) -> const char* {
        if (const char* szErr = pBlock->SetSize(uint32_t(nSize)))
            return szErr;
        return pBlock->Write(0, pData, uint32_t(nSize));
    });
}

// Turns the differences in pMap into heights. Without a base path pMap already holds heights, and
// the caller's error passes through. The base must have exactly the map's size, as resampling is
// off for it. It is read and its failure logged even when the map itself failed, and its error
// then replaces the earlier one.
const char* Terrain::ReadDeltaBase(const char* szBasePath, uint16_t* pMap, int nCount, const char* szErr)
{
    if (!szBasePath)
        return szErr;
    Buffer base = AllocBuffer(size_t(nCount) * 2);
    if (!base)
        return TAV::FormatError(TAV::g_szErrAllocation, "base map %s", szBasePath);
    const char* szBaseErr =
        LogFailure(ReadGridFile(szBasePath, nullptr, nCount * 2, base.get(), false, 0, 0), __LINE__, szBasePath);
    // A delta that could not be read must not be added to a stale buffer: either failure fails
    // the load.
    if (szBaseErr)
        return szBaseErr;
    if (!szErr)
        ApplyHeightDelta(pMap, nCount, reinterpret_cast<const uint16_t*>(base.get()));
    return szErr;
}

// On any failure the whole map becomes a flat 2000, so a partly read buffer or bare differences
// are never left as heights. The caches are invalidated either way, because the buffer has changed
// in both cases.
const char* Terrain::LoadHeightMap(const char* szPath, const char* szBasePath)
{
    const int nCount = m_nHMapWidth * m_nHMapHeight;
    const char* szErr =
        LogFailure(ReadGridFile(szPath, nullptr, nCount * 2, m_pHeightMap, false, 0, 0), __LINE__, szPath);
    szErr = ReadDeltaBase(szBasePath, m_pHeightMap, nCount, szErr);
    if (szErr)
        std::fill(m_pHeightMap, m_pHeightMap + nCount, uint16_t(2000));
    InvalidateAllHeights();
    return szErr;
}

const char* Terrain::LoadWaterHeightMap(const char* szPath, const char* szBasePath)
{
    const int nCount = m_nWMapWidth * m_nWMapHeight;
    bool bResampled = false;
    // Water may come from a file of another resolution, unlike the height map, and its fallback is
    // 0 instead of 2000.
    const char* szErr = LogFailure(
        ReadGridFile(szPath, &bResampled, nCount * 2, m_pWaterHeightMap, true, m_nWMapWidth, m_nWMapHeight), __LINE__,
        szPath);
    szErr = ReadDeltaBase(szBasePath, m_pWaterHeightMap, nCount, szErr);
    if (szErr)
        std::fill(m_pWaterHeightMap, m_pWaterHeightMap + nCount, uint16_t(0));
    InvalidateAllHeights();
    return szErr;
}

const char* Terrain::LoadTypeMap(const char* szPath)
{
    const size_t uCount = size_t(m_nTMapWidth) * m_nTMapHeight;
    const char* szErr = nullptr;
    // With this switch set the file is not opened at all: both maps are cleared to type 0 and the
    // load counts as a success.
    if (g_nNoTerrainTypes != 0) {
        memset(m_pTypeMap, 0, uCount);
        memset(m_pEffectiveTypeMap, 0, uCount);
    } else if ((szErr = LogFailure(ReadGridFile(szPath, nullptr, int(uCount), m_pTypeMap, false, 0, 0), __LINE__,
                                   szPath))) {
        memset(m_pTypeMap, 0, uCount);
        memset(m_pEffectiveTypeMap, 0, uCount);
    } else {
        memcpy(m_pEffectiveTypeMap, m_pTypeMap, uCount);
    }
    InvalidateAllTypes();
    return szErr;
}

// The counterpart of ReadDeltaBase: with a base path it stores differences, without one the plain
// map. The map in memory is not modified.
const char* Terrain::SaveDeltaMap(const char* szPath, const char* szBasePath, const uint16_t* pMap, int nCount)
{
    if (!szBasePath)
        return LogFailure(WriteGridFile(szPath, pMap, nCount * 2), __LINE__, szPath);
    Buffer delta = AllocBuffer(size_t(nCount) * 2);
    if (!delta)
        return LogFailure(TAV::FormatError(TAV::g_szErrAllocation, "delta of %s", szPath), __LINE__, szPath);
    uint16_t* pDelta = reinterpret_cast<uint16_t*>(delta.get());
    // Without its base a delta means nothing: the save fails and writes nothing.
    if (const char* szErr = ReadGridFile(szBasePath, nullptr, nCount * 2, pDelta, false, 0, 0))
        return LogFailure(szErr, __LINE__, szBasePath);
    // The buffer holds the base on entry and is overwritten with differences in place. They wrap
    // modulo 65536: height 500 over base 1000 is stored as 65036, and adding the base again gives
    // 500.
    for (int i = 0; i < nCount; ++i)
        pDelta[i] = uint16_t(pMap[i] - pDelta[i]);
    return LogFailure(WriteGridFile(szPath, pDelta, nCount * 2), __LINE__, szPath);
}

const char* Terrain::SaveHeightMap(const char* szPath, const char* szBasePath)
{
    return SaveDeltaMap(szPath, szBasePath, m_pHeightMap, m_nHMapWidth * m_nHMapHeight);
}

const char* Terrain::SaveWaterHeightMap(const char* szPath, const char* szBasePath)
{
    return SaveDeltaMap(szPath, szBasePath, m_pWaterHeightMap, m_nWMapWidth * m_nWMapHeight);
}

const char* Terrain::SaveTypeMap(const char* szPath)
{
    return LogFailure(WriteGridFile(szPath, m_pTypeMap, m_nTMapWidth * m_nTMapHeight), __LINE__, szPath);
}

const char* Terrain::LoadBitGridFile(const char* szPath, Terrain* pTerrain, PassGrid*& pGrid)
{
    if (const char* szErr = CheckPath(szPath))
        return szErr;
    TAV::RefPtr<TAV::IBlock> pFile;
    if (const char* szErr = TAV::FS::Open(pFile, szPath, kOpenRead))
        return szErr;
    return LoadBitGridBlock(pFile.Get(), szPath, pTerrain, pGrid);
}

// Replaces pGrid only after the new grid has been read and has passed each check; an earlier
// failure leaves the old grid in place. With a null pTerrain the size check and the invalidation
// are both skipped.
const char* Terrain::LoadBitGridBlock(TAV::IBlock* pFile, const char* szName, Terrain* pTerrain, PassGrid*& pGrid)
{
    // The size is tested before the content is copied into memory, which bounds that copy by the
    // largest valid grid.
    if (pFile->GetSize() > kMaxBitGridFileBytes)
        return TAV::FormatError(g_szErrTerrainSize, "%s decodes to %u bytes", szName, pFile->GetSize());
    TAV::RefPtr<TAV::IBlock> pMem;
    TAV::CreateMemBlock(pMem, 0x40000);
    if (const char* szErr = TAV::CopyBlock(TAV::RefPtr<TAV::IBlock>(pFile), pMem))
        return szErr;
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (const char* szErr = TAV::OpenPersistReadStream(pStream, pMem, kBitGridFileTag))
        return szErr;
    if (!(pStream->m_uFlags & TAV::IPersistStream::kFlagWritten))
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "%s is no bit-grid file", szName);
    PassGrid* pRead = nullptr;
    if (const char* szErr = TAV::PersistBitGridRef(pStream.Get(), pRead))
        return szErr;
    if (!pRead)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "%s holds no bit grid", szName);
    // Span fills later trust the grid to have the map's size.
    if (pTerrain &&
        (pRead->m_nWidth != uint32_t(pTerrain->m_nPMapWidth) || pRead->m_nHeight != uint32_t(pTerrain->m_nPMapHeight))) {
        const char* szErr = TAV::FormatError(g_szErrTerrainSize, "%s holds a %u x %u grid, the map has %d x %d", szName,
                                             pRead->m_nWidth, pRead->m_nHeight, pTerrain->m_nPMapWidth,
                                             pTerrain->m_nPMapHeight);
        // The rejected grid belongs to this function until it is handed over, so it has to be
        // deleted here.
        TAV::DeletePersistent(pRead);
        return szErr;
    }
    // The name is carried over first, because the old grid is deleted next. Other copies of the
    // old pointer are invalid from then on.
    if (pGrid)
        pRead->m_szName = pGrid->m_szName;
    TAV::DeletePersistent(pGrid);
    pGrid = pRead;
    if (pTerrain)
        pTerrain->InvalidateAllPassability();
    return nullptr;
}

const char* Terrain::SaveBitGridFile(const char* szPath, PassGrid* pGrid)
{
    return WriteFileAtomically(szPath, [&](TAV::RefPtr<TAV::IBlock>& pBlock) -> const char* {
        // The stream is local to this callback, so its reference is gone before the writer flushes
        // the codec block it writes to.
        TAV::RefPtr<TAV::IPersistStream> pStream;
        if (const char* szErr = TAV::OpenPersistWriteStream(pStream, pBlock, kBitGridFileTag, 0))
            return szErr;
        return TAV::PersistBitGridRef(pStream.Get(), pGrid);
    });
}

const char* Terrain::LoadNamedBitGrid(const char* szPath, PassGrid*& pGrid, bool bHeights)
{
    const char* szErr = LogFailure(LoadBitGridFile(szPath, this, pGrid), __LINE__, szPath);
    // This runs after a failed load too. The deep-water map refreshes the heights as well; for the
    // others the whole map area is marked for passability.
    if (bHeights)
        InvalidateAllHeights();
    else
        InvalidatePassability(TAV::Box{{0, 0}, {m_nMapWidth, m_nMapHeight}});
    return szErr;
}

const char* Terrain::LoadForcedPassableMap(const char* szPath)
{
    return LoadNamedBitGrid(szPath, m_pForcePassMap, false);
}

const char* Terrain::LoadForcedImpassableMap(const char* szPath)
{
    return LoadNamedBitGrid(szPath, m_pForceImpassMap, false);
}

const char* Terrain::LoadDeepWaterMap(const char* szPath)
{
    return LoadNamedBitGrid(szPath, m_pDeepWaterPassMap, true);
}

const char* Terrain::SaveForcedPassableMap(const char* szPath)
{
    return LogFailure(SaveBitGridFile(szPath, m_pForcePassMap), __LINE__, szPath);
}

const char* Terrain::SaveForcedImpassableMap(const char* szPath)
{
    return LogFailure(SaveBitGridFile(szPath, m_pForceImpassMap), __LINE__, szPath);
}

const char* Terrain::SaveDeepWaterMap(const char* szPath)
{
    return LogFailure(SaveBitGridFile(szPath, m_pDeepWaterPassMap), __LINE__, szPath);
}

namespace {

// A null path, an empty one and a file that does not exist all count as not given, which keeps
// them out of the log.
bool IsGiven(const char* szPath)
{
    return szPath && *szPath && TAV::FS::Exists(szPath);
}

}  // namespace

// Fails only for a missing folder or a failed Init. The results of the individual loaders are
// dropped on purpose, so null does not mean that each file was read. A height path without a
// folder part skips the folder check.
const char* Terrain::Load(const TerrainPaths& paths)
{
    // A folder that is not there is a wrong name, not a map; a folder that is there is a map,
    // however few of its files read (a new map starts as a folder holding only mapdata.lua).
    const std::string folder = FolderOf(paths.m_szHeight);
    if (!folder.empty() && !TAV::FS::Exists(folder.c_str()))
        return TAV::FormatError(TAV::g_szErrPathNotFound, "no map folder %s", folder.c_str());
    int nW = kDefaultSide, nH = kDefaultSide;
    ReadMapData(paths.m_szHeight, &nW, &nH);
    // Init must come before the loaders, which write into the map buffers and take their expected
    // file sizes from the map's dimensions.
    if (const char* szErr = LogFailure(Init(nW, nH), __LINE__))
        return szErr;
    // Each file that fails is logged by its loader and leaves its map at the fill value.
    LoadHeightMap(paths.m_szHeight, paths.m_szBaseHeight);
    LoadWaterHeightMap(paths.m_szWaterHeight, paths.m_szBaseWaterHeight);
    LoadTypeMap(paths.m_szType);
    // The pass maps are cleared before the bit grids are read, so an absent file means an empty
    // map and not the previous terrain's data.
    ClearPassMaps();
    // A missing bit grid is the usual case (most maps force nothing): not logged. One that is
    // there but does not read leaves its map as cleared above.
    const std::pair<const char*, PassGrid**> bitGrids[] = {{paths.m_szPassableWater, &m_pWaterPassMap},
                                                           {paths.m_szPassable, &m_pForcePassMap},
                                                           {paths.m_szImpassable, &m_pForceImpassMap}};
    for (const auto& [szPath, ppGrid] : bitGrids)
        if (IsGiven(szPath))
            LogFailure(LoadBitGridFile(szPath, this, *ppGrid), __LINE__, szPath);
    return nullptr;
}

// The vertex grid has one more column and one more row than the tile grid, and both repeat their
// neighbour: tiles a b / c d become a b b / c d d / c d d. At least one tile each way is needed,
// since the last column and row are copied from the ones before.
const char* Terrain::ExpandTileHeights(const uint16_t* pTiles)
{
    const int nTW = m_nTMapWidth, nTH = m_nTMapHeight, nW = m_nHMapWidth;
    for (int j = 0; j < nTH; ++j) {
        for (int i = 0; i < nTW; ++i)
            m_pHeightMap[j * nW + i] = pTiles[j * nTW + i];
        m_pHeightMap[j * nW + nTW] = m_pHeightMap[j * nW + nTW - 1];
    }
    memcpy(m_pHeightMap + size_t(nTH) * nW, m_pHeightMap + size_t(nTH - 1) * nW, size_t(nW) * 2);
    InvalidateAllHeights();
    return nullptr;
}

const char* Terrain::ImportHeightMapFile(const char* szPath, int nLow, int nHigh)
{
    TAV::RefPtr<TAV::IBlock> pFile;
    if (const char* szErr = TAV::FS::Open(pFile, szPath ? szPath : "", kOpenRead))
        return szErr;
    const uint32_t n = uint32_t(m_nTMapWidth) * m_nTMapHeight;
    const uint32_t uBytes = pFile->GetSize();
    // The size alone tells the format: one byte per tile or two. Zero tiles are refused because
    // the expansion needs a last row to copy.
    if (n == 0 || (uBytes != n && uBytes != 2 * n))
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "%s holds %u bytes", szPath, uBytes);
    Buffer raw = AllocBuffer(uBytes);
    Buffer tiles = AllocBuffer(size_t(n) * 2);
    if (!raw || !tiles)
        return TAV::FormatError(TAV::g_szErrAllocation, "importing %s", szPath);
    if (const char* szErr = pFile->Read(0, raw.get(), uBytes))
        return szErr;
    const uint16_t uLow = uint16_t(nLow), uHigh = uint16_t(nHigh);
    // The range may be negative, in which case the ramp is reversed: with low 2000 and high 1000,
    // byte 128 gives 1499.
    const float fRange = float(int(uHigh) - int(uLow));
    uint16_t* pTiles = reinterpret_cast<uint16_t*>(tiles.get());
    for (uint32_t i = 0; i < n; ++i) {
        int nValue;
        // 0.003921569 is 1 / 255, so byte 255 stands for the high end. With 1000 to 2000, byte 128
        // gives 501.96, cut to 501, and the height 1501.
        if (uBytes == n)
            nValue = int(uLow) + int(float(raw.get()[i]) * (fRange * 0.003921569f));
        else {
            // The sample is put together low byte first, so the result does not depend on the
            // machine's byte order. 65537 / 2^32 is very nearly 1 / 65535, which maps 65535 to the
            // high end.
            const uint16_t s = uint16_t(raw.get()[2 * i] | raw.get()[2 * i + 1] << 8);
            nValue = int(uLow) + int(float(s) * (fRange * float(65537.0 / 4294967296.0)));
        }
        pTiles[i] = uint16_t(std::clamp(nValue, 0, 65535));
    }
    return ExpandTileHeights(pTiles);
}

namespace {

// Writes one vertex from a value per vertex or per tile (expanded as the file import does).
template <class T, class Convert, class Counts>
const char* ImportHeights(Terrain& t, const T* pValues, int nCount, const T* pMask, bool bOtherTarget, Convert fnConvert,
                          Counts fnCounts)
{
    const int nW = t.m_nHMapWidth, nH = t.m_nHMapHeight;
    const int nTW = t.m_nTMapWidth, nTH = t.m_nTMapHeight;
    // The number of values decides how they are indexed, and pMask has to hold just as many, since
    // it shares the index.
    const bool bPerVertex = nCount == nW * nH;
    if (!bPerVertex && nCount != nTW * nTH)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "%d import values for a %d x %d map", nCount, nW, nH);
    // The count is validated first, so a wrong count is still an error here; otherwise the call
    // succeeds without touching the heights.
    if (bOtherTarget)
        return nullptr;
    for (int y = 0; y < nH; ++y) {
        for (int x = 0; x < nW; ++x) {
            // The extra vertex column and row reuse the last tile, which gives the same layout as
            // ExpandTileHeights.
            const int i = bPerVertex ? y * nW + x : std::min(y, nTH - 1) * nTW + std::min(x, nTW - 1);
            // A vertex that is masked out keeps its present height.
            if (pMask && !fnCounts(pMask[i]))
                continue;
            t.m_pHeightMap[y * nW + x] = uint16_t(std::clamp<int64_t>(fnConvert(pValues[i]), 0, 65535));
        }
    }
    t.InvalidateAllHeights();
    return nullptr;
}

} // namespace

const char* Terrain::ImportHeightsInt16(int nHigh, int nLow, const int16_t* pValues, int nCount, const int16_t* pMask,
                                        bool bOtherTarget, int nDivisor)
{
    // Both ends are cut to 16 bits before they are compared, so -1 counts as 65535. A value v maps
    // to low + v × range / divisor: with 1000 to 3000 and divisor 32768, 16384 gives 2000.
    const int nRange = int(uint16_t(nHigh)) - int(uint16_t(nLow));
    if (nDivisor <= 0 || nRange < 0)
        return TAV::FormatError(TAV::g_szErrInvalidParameter, "import range %d..%d over %d", nLow, nHigh, nDivisor);
    const int nBase = uint16_t(nLow);
    return ImportHeights(
        *this, pValues, nCount, pMask, bOtherTarget,
        [=](int16_t v) { return int64_t(v) * nRange / nDivisor + nBase; }, [](int16_t m) { return m != 0; });
}

const char* Terrain::ImportHeightsFloat(int nHigh, int nLow, const float* pValues, int nCount, const float* pMask,
                                        bool bOtherTarget)
{
    if (nHigh < nLow)
        return TAV::FormatError(TAV::g_szErrInvalidParameter, "import range %d..%d", nLow, nHigh);
    // Values 0 to 1 span low to high: with 1000 to 3000, 0.25 gives 1500. Values outside that span
    // extrapolate and are clamped to 16 bits when stored.
    const float fRange = float(nHigh - nLow), fLow = float(nLow);
    return ImportHeights(
        *this, pValues, nCount, pMask, bOtherTarget,
        [=](float v) {
            const float f = fRange * v + fLow;
            // NaN and values beyond 64 bits clamp like any other out-of-range result.
            return f != f ? int64_t(0) : f >= 9.2e18f ? INT64_MAX : f <= -9.2e18f ? INT64_MIN : int64_t(f);
        },
        [](float m) {
            // The mask is tested by its bits: only +0 and -0 leave a vertex alone, while a NaN or
            // the tiniest denormal counts as set.
            uint32_t u;
            memcpy(&u, &m, 4);
            return u != 0 && u != 0x80000000u;
        });
}

} // namespace ORB
