// Trails: ribbons through a family of a parent's spots, sampled at fixed steps into a ring of rows in one shared vertex buffer and drawn through two-lap index buffers per spot count.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Gx/Device/gxBuffers.h"
#include "Gx/Render/gxRenderOp.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/World/RenderObj.h"

namespace ORB {
struct GameObject;
}

namespace GX {

struct Material;
class Shader;

constexpr int32_t kTrailMaxSpots = 32;
constexpr int32_t kTrailVertexBytes = 16;
// Rows of a ring: 16-bit indices reach 32 spots × 2048 rows.
constexpr int32_t kTrailMinLength = 2;
constexpr int32_t kTrailMaxLength = 2048;
// Longest attach chain a trail poses per sample.
constexpr int32_t kTrailMaxChain = 15;

// A spot name without its trailing decimal digits.
std::string SpotFamilyBase(const char* szName);
// Base name and number k into the 64-byte name; false when they do not fit (the family ends).
bool FormatSpotName(const std::string& base, int32_t k, char (&out)[64]);
// gx.MaxTrailLength held to 2..2048.
int32_t ClampTrailLength(int32_t nLength);

// The trails' shared objects. The slot count is -1 before InitShared and 0 once trails are off
// (gx.MaxTrails 0, a buffer the device refused, or after ReleaseShared).
struct TrailShared {
    int32_t m_nSlotCount = -1;
    std::unique_ptr<std::atomic<int32_t>[]> m_pSlots;
    int32_t m_nLength = 0;  // L, rows per ring
    VertexBuffer m_Vertices{"reTrail, s_vertexBuffer"};
    int32_t m_hDecl = -1;
    IndexBuffer m_aIndices[kTrailMaxSpots + 1];
    int32_t m_ahIndices[kTrailMaxSpots + 1] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    Shader* m_pEffect = nullptr;
    std::mutex m_Lock;  // the material cache and its release
    std::unordered_map<std::string, Material*> m_Materials;
};
TrailShared& GetTrailShared();

class TrailRenderObj : public RenderObj, public IRenderOp {
public:
    explicit TrailRenderObj(ORB::GameObject* pOwner);
    // Frees the slot (when the shared table still exists).
    ~TrailRenderObj() override;

    // The shared buffers, declaration, "Trail.fx" and the index buffers for 2..32 spots; once.
    static void InitShared();
    // The two-lap index buffer for n spots, once: for i = 0 .. 2L - 3, rows a = i mod L and
    // b = (i + 1) mod L, per column k the triangles (an+k, an+k+1, bn+k+1), (an+k, bn+k+1, bn+k).
    static void CreateIndexBuffer(int32_t n);
    // Releases the device objects and the cached materials (emptying the cache) and turns trails
    // off: a trail left alive afterwards neither advances nor frees a slot.
    static void ReleaseShared();

    // Reads the custom data, claims a slot and spots, samples the spots up to nTime and refreshes
    // the colour word and bounds. False.
    bool Update(int64_t nTime, uint32_t uFlags) override;
    // The trail's op when gx.RenderTrails is set and the drawn ring has two rows or more.
    bool PushRenderOps(RenderQueue& queue, PushBatch& batch, uint32_t uFlags, float fFade) override;
    bool GetBoundingSphere(float out[4]) const;
    bool GetBoundingBox(float out[6]) const;

    // The spot family of the parent spot the owner hangs at and a free slot; false (tried again
    // at the next update) without either.
    bool AttachSpots();
    // Samples at every step up to nTime, then a provisional row for nTime itself.
    void Advance(ORB::GameObject* pOwner, int32_t nTime, int32_t nStep);
    // The newest row again, and a new row after it.
    void WriteRow();
    void AppendRow();

    // As an op: world matrix, material and factor, "Params" and "ColorModifier".
    void BindObject(Shader* pShader, float fFade) override;
    // The slot's range of the shared buffer and the drawn parity's rows of the two-lap indices.
    void GetDrawDesc(DrawDesc& out) override;
    void GetDebugName(char* pOut, size_t uSize) override;

    int32_t m_nSlot = -1;
    int32_t m_nSpots = 0;
    int32_t m_nMaxRows = 2;
    int32_t m_nRowCount = 0;
    int32_t m_nStart = 0;
    int32_t m_anRowCount[2] = {};
    int32_t m_anStart[2] = {};
    int32_t m_nLastSample = 0;
    int32_t m_nProvisional = 0;
    float m_afParams[4] = {};  // ring position of the newest row, fade factor, 0, 0
    const Material* m_pTrailMaterial = nullptr;
    int32_t m_anSpots[kTrailMaxSpots] = {};
    float m_afSphere[4] = {};
    float m_afBox[6] = {};
    float m_afLastPoint[3] = {};
    std::unique_ptr<float[]> m_pLengths;
    float m_fTotalLength = 0.0f;
    float m_fMaxLength = 0.0f;
    float m_fLengthFlag = 1.0f;
    bool m_bHasPrevious = false;
    int32_t m_nOldest = -1;
    uint32_t m_uColor = 0x64646464;

    ORB::GameObject* m_pSpotParent = nullptr;  // the object whose spots are sampled

private:
    // Writes row nRow from the spots; pLast gets the last spot (metres).
    void WriteRowAt(int32_t nRow, float* pLast);
    RenderObj* m_apChain[kTrailMaxChain] = {};
    int32_t m_nChain = 0;
    // Box growth of the running advance (world metres).
    float m_afGrow[6] = {};
};

// Configuration variables this unit reads; the tests set them too.
extern ORB::LuaInt g_nMaxTrails;  // "gx.MaxTrails", 40
extern ORB::LuaInt g_nMaxTrailLength;  // "gx.MaxTrailLength", 128

}  // namespace GX
