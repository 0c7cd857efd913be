// The influence request's hand-over, its texture and the ramp and options it carries.
#include "Gx/Terrain/gxInfluence.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Gx/Render/gxSettings.h"
#include "Orb/Grid/Grid.h"
#include "Tav/Core/crHash.h"

namespace GX {

namespace {

// Turns a square grid into one byte per cell on the caller's side and applies the result to a
// device texture on the render side. SetInfluenceRequest builds a whole record and swaps it into
// s_Pending; UpdateInfluenceTexture moves it to s_Current, uploads the bytes if their checksum
// calls for it and copies the ramp and options to s_State. The getters read s_State, so a stored
// request shows there only after an update has consumed it. The lock guards s_Pending alone;
// s_Current and s_State are used without it.
constexpr int32_t kInfluenceTextureFlags = 2048;

struct Request {
    bool m_bPending = false;
    int32_t m_nSide = 0;
    bool m_bFloat = false;
    uint32_t m_uRawHash = 0;
    std::vector<uint8_t> m_Bytes;
    char m_szRamp[kInfluenceRampNameMax + 1] = {};
    bool m_abFlags[3] = {};
    int32_t m_nValue = 0;
};

std::mutex s_RequestLock;
Request s_Pending;
// Render thread.
Request s_Current;
InfluenceState s_State;

// A weighted sum of the bytes: the same bytes in other cells sum differently.
uint32_t ByteChecksum(const std::vector<uint8_t>& bytes)
{
    // Unsigned arithmetic, so a large sum wraps instead of overflowing. Bytes {1, 2} give 1 + 4 =
    // 5, while {2, 1} give 2 + 2 = 4.
    uint32_t uSum = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        uSum += uint32_t(bytes[i]) * uint32_t(i + 1);
    return uSum;
}

}  // namespace

const char* SetInfluenceRequest(const ORB::BaseGrid* pGrid, const char* szRamp, int32_t nMin, int32_t nMax, bool bFlag1,
                                bool bFlag2, bool bFlag3, int32_t nValue)
{
    if (!pGrid) {
        // Clears only the pending flag. A request already consumed stays in s_State, so its
        // texture and options remain in effect.
        std::lock_guard<std::mutex> lock(s_RequestLock);
        s_Pending.m_bPending = false;
        return nullptr;
    }
    if (nMin == nMax)
        return "min == max";
    const int32_t nSide = int32_t(pGrid->GetSize());
    if (nSide <= 0 || nSide != g_nTerrainInfluenceTextureSize.m_nValue || !pGrid->m_pData)
        return "size";
    // The record is filled in a local and the lock taken only for the final move, so the render
    // thread never waits for the cell conversion.
    Request r;
    r.m_bPending = true;
    r.m_nSide = nSide;
    r.m_bFloat = pGrid->GetPacking() == TAV::Float32;
    const uint32_t uCells = uint32_t(nSide) * uint32_t(nSide);
    r.m_Bytes.resize(uCells);
    // Widened to 64 bits because the difference of two 32-bit limits can overflow 32.
    const int64_t nRange = int64_t(nMax) - int64_t(nMin);
    if (r.m_bFloat) {
        const double fRange = double(nRange);
        for (uint32_t i = 0; i < uCells; ++i) {
            // With limits 0 and 100 a cell of 0.5 gives o = 0.5 and byte 128. A NaN fails both
            // comparisons and becomes 0.
            const double o = (double(pGrid->GetFloat(i)) * 100.0 - double(nMin)) / fRange;
            r.m_Bytes[i] = o >= 1.0 ? 255 : o > 0.0 ? uint8_t(int32_t(o * 255.0 + 0.5)) : 0;
        }
    } else {
        r.m_uRawHash = TAV::HashXX32(pGrid->m_pData, pGrid->m_uBufferSize, 0x12345678);
        for (uint32_t i = 0; i < uCells; ++i) {
            const int64_t l = pGrid->GetInt(i);
            // Integer division truncates: limits 0 and 200 turn a cell of 50 into 12750 / 200 =
            // 63.
            r.m_Bytes[i] = l <= nMin ? 0 : l < nMax ? uint8_t((l - nMin) * 255 / nRange) : 255;
        }
    }
    if (szRamp) {
        const size_t uLen = strnlen(szRamp, kInfluenceRampNameMax);
        std::memcpy(r.m_szRamp, szRamp, uLen);
        r.m_szRamp[uLen] = 0;
    }
    r.m_abFlags[0] = bFlag1;
    r.m_abFlags[1] = bFlag2;
    r.m_abFlags[2] = bFlag3;
    r.m_nValue = nValue;
    std::lock_guard<std::mutex> lock(s_RequestLock);
    s_Pending = std::move(r);
    return nullptr;
}

void UpdateInfluenceTexture()
{
    {
        std::lock_guard<std::mutex> lock(s_RequestLock);
        if (!s_Pending.m_bPending)
            return;
        s_Current = std::move(s_Pending);
        // The move leaves m_bPending set in the source; without this reset the same request would
        // be consumed again on the next call.
        s_Pending = Request();
    }
    const Request& r = s_Current;
    const int32_t nSide = g_nTerrainInfluenceTextureSize.m_nValue;
    // The side is tested again because the variable can change between hand-over and consumption.
    // A request that no longer fits is dropped, and s_State keeps the previous one's values.
    if (r.m_nSide != nSide || nSide <= 0 || !g_pRenderDevice)
        return;
    if (s_State.m_nTexture == -1) {
        s_State.m_nTexture = g_pRenderDevice->CreateTexture(nSide, nSide, 1, kFormatR8, kInfluenceTextureFlags);
        // A new texture holds none of the earlier bytes, so the old checksum must not suppress its
        // first upload.
        s_State.m_bHasChecksum = false;
        if (s_State.m_nTexture == -1)
            return;
    }
    const uint32_t uChecksum = r.m_bFloat ? ByteChecksum(r.m_Bytes) : r.m_uRawHash;
    if (!s_State.m_bHasChecksum || uChecksum != s_State.m_uChecksum) {
        s_State.m_uChecksum = uChecksum;
        s_State.m_bHasChecksum = true;
        g_pRenderDevice->UpdateTexture(s_State.m_nTexture, 0, 0, 0, 0, nSide, nSide, nSide, r.m_Bytes.data());
        ++s_State.m_nUploads;
    }
    std::memcpy(s_State.m_szRamp, r.m_szRamp, sizeof(s_State.m_szRamp));
    // Cleared first, so an empty name or an absent texture manager leaves no ramp instead of the
    // previous request's.
    s_State.m_nRamp = -1;
    if (g_pTextureManager && r.m_szRamp[0])
        s_State.m_nRamp = g_pTextureManager->GetTexture(r.m_szRamp, 1);
    std::copy(std::begin(r.m_abFlags), std::end(r.m_abFlags), s_State.m_abFlags);
    s_State.m_nValue = r.m_nValue;
}

void GetInfluenceTexture(int32_t* pTexture, int32_t* pRamp, bool* pFlag1, bool* pFlag2, bool* pFlag3, int32_t* pValue)
{
    if (pTexture)
        *pTexture = s_State.m_nTexture;
    // s_State keeps the manager's id, and the device texture is asked for on each call, so callers
    // get the manager's current answer.
    if (pRamp)
        *pRamp = s_State.m_nRamp != -1 && g_pTextureManager ? g_pTextureManager->GetDeviceTexture(s_State.m_nRamp) : -1;
    if (pFlag1)
        *pFlag1 = s_State.m_abFlags[0];
    if (pFlag2)
        *pFlag2 = s_State.m_abFlags[1];
    if (pFlag3)
        *pFlag3 = s_State.m_abFlags[2];
    if (pValue)
        *pValue = s_State.m_nValue;
}

void ReleaseInfluenceTexture()
{
    if (s_State.m_nTexture != -1 && g_pRenderDevice)
        g_pRenderDevice->ReleaseResource(s_State.m_nTexture);
    // The handle is forgotten even without a device; the next consumed request then creates a
    // texture afresh.
    s_State.m_nTexture = -1;
    s_State.m_bHasChecksum = false;
    s_State.m_uChecksum = 0;
}

const InfluenceState& GetInfluenceState()
{
    return s_State;
}

}  // namespace GX
