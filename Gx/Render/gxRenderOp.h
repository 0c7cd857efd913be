// The base of render ops, the drawable units of a render object: material, pass flags, per-pass shaders and the draw description.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GX {

struct Material;
class RenderObj;
class Shader;

// Passes: forward, deferred geometry, deferred second pass, shadow.
constexpr int32_t kRenderPassCount = 4;

// Pass-flag bits the ops and the queue read.
constexpr uint32_t kOpPassShadowCaster = 0x200;
constexpr uint32_t kOpPassDistanceFade = 0x20000;
constexpr uint32_t kOpPassOwnBucket = 0x8000000;
constexpr uint32_t kOpPassDecal = 0x10000000;
constexpr uint32_t kOpPassDeferred = 0x20000000;
constexpr uint32_t kOpPassDeferredShade = 0x40000000;
// Ordering-word bits that choose shader variants: a change of any reselects the shaders.
constexpr uint32_t kOpShaderVariantBits = 0x45212D0;

// What one draw of an op needs of the device.
struct DrawDesc {
    int32_t m_hVertexBuffer = -1;
    int32_t m_hIndexBuffer = -1;
    int32_t m_hVertexDecl = -1;
    int32_t m_nVertexOffset = 0;
    int32_t m_nVertexCount = 0;
    int32_t m_nStride = 0;
    int32_t m_nFirstIndex = 0;
    int32_t m_nIndexCount = 0;
};

// Owned by its render object's op array; the render object is set by RenderObj::SetOps.
class IRenderOp {
public:
    virtual ~IRenderOp() = default;
    // Binds the per-object parameters (world matrix, skeleton) for a draw at fFade opacity.
    virtual void BindObject(Shader* /*pShader*/, float /*fFade*/) {}
    virtual void BindMaterial(Shader* /*pShader*/) {}
    virtual void GetDrawDesc(DrawDesc& out) = 0;
    // Takes the material's pass flags (null: 0x208) and reselects the shaders.
    virtual void SetMaterial(const Material* pMaterial);
    // Chooses the shaders of one pass for the current ordering word and material.
    virtual void SelectShader(int32_t nPass);
    // Stores the ordering word; the shaders are chosen again when bForce is set or a
    // variant bit changed.
    virtual void SetFlags(uint32_t uOrder, bool bForce);
    // The material's blend mode, 0 without material.
    virtual uint32_t GetMaterialKey() const;
    // The owner render object's layer.
    virtual uint8_t GetLayer() const;
    // Copies a name for diagnostics, at most uSize bytes with the terminator.
    virtual void GetDebugName(char* /*pOut*/, size_t /*uSize*/) {}

    const Material* m_pMaterial = nullptr;
    const Material* m_pBlendMaterial = nullptr;  // adds second-material defines; null
    uint32_t m_uOrder = 0;                       // the ordering word of the last SetFlags
    uint32_t m_uPassFlags = 0x208;
    RenderObj* m_pRenderObj = nullptr;
    Shader* m_apShaders[kRenderPassCount] = {};
    Shader* m_apInstancedShaders[kRenderPassCount] = {};
};

}  // namespace GX
