// The base of render ops, the drawable units of a render object: material, pass flags, per-pass shaders, state keys and words, and the deferred shader selections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GX {

struct Material;
class RenderObj;
class Shader;

// Passes: forward, deferred geometry, deferred second pass, shadow.
constexpr int32_t kRenderPassCount = 4;

// Pass-flag bits the ops and the queue read.
constexpr uint32_t kOpPassTransparent = 0x2;
constexpr uint32_t kOpPassShadowCaster = 0x200;
constexpr uint32_t kOpPassDistanceFade = 0x20000;
constexpr uint32_t kOpPassDecalNoNormal = 0x2000000;
constexpr uint32_t kOpPassOwnBucket = 0x8000000;
constexpr uint32_t kOpPassDecal = 0x10000000;
constexpr uint32_t kOpPassDeferred = 0x20000000;
constexpr uint32_t kOpPassDeferredShade = 0x40000000;
// Ordering-word bits that choose shader variants: a change of any reselects the shaders.
constexpr uint32_t kOpShaderVariantBits = 0x45212D0;

// State keys: one per pass and a fifth whose upper half may carry the owner tag.
constexpr int32_t kStateKeyCount = 5;
// State words: shadow pass, main pass, main pass drawn with an equal depth test.
constexpr int32_t kStateWordCount = 3;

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
    IRenderOp() = default;
    IRenderOp(const IRenderOp&) = delete;
    IRenderOp& operator=(const IRenderOp&) = delete;
    // Drops the op's shader selections still waiting for the render thread.
    virtual ~IRenderOp();
    // Binds the per-object parameters (world matrix, skeleton) for a draw at fFade opacity.
    virtual void BindObject(Shader* /*pShader*/, float /*fFade*/) {}
    // Binds what every instance of an instanced draw shares: each run binds its own, since runs
    // of one shader follow each other with different materials.
    virtual void PrepareInstanced(Shader* /*pShader*/) {}
    // Adds one instance of an instanced draw: its 4 x 4 world matrix (16 floats, row-major).
    virtual void AddInstance(const float* /*pWorld*/, Shader* /*pShader*/, float /*fFade*/) {}
    virtual void GetDrawDesc(DrawDesc& out) = 0;
    // Takes the material's pass flags (null: 0x208), reselects the shaders and writes the
    // material's part of the state keys.
    virtual void SetMaterial(const Material* pMaterial);
    // Chooses the shaders of one pass for the current ordering word and material. A shader still
    // being compiled when asked off the render thread is asked again there (TakePendingShaderRequests).
    virtual void SelectShader(int32_t nPass);
    // Stores the ordering word; the shaders are chosen again when bForce is set or a
    // variant bit changed.
    virtual void SetFlags(uint32_t uOrder, bool bForce);
    // The material's blend mode, 0 without material.
    virtual uint32_t GetMaterialKey() const;
    // The deferred material identifier of precise selection; 255 for none.
    virtual uint8_t GetSelectionId() const { return 255; }
    // The owner render object's layer.
    virtual uint8_t GetLayer() const;
    // Copies a name for diagnostics, at most uSize bytes with the terminator.
    virtual void GetDebugName(char* /*pOut*/, size_t /*uSize*/) {}

    // Stores both shaders of a pass; a change rewrites bits 0-11 of the pass's state key from the
    // shader's sort id (0 without shader).
    void SetPassShader(int32_t nPass, Shader* pShader, Shader* pInstanced);
    // Bits 29-31 of the four pass keys: the render layer.
    void SetLayerBits(uint32_t uLayer);
    // The upper half of the fifth key (the lower half stays).
    void SetOwnerTag(uint16_t uTag);

    const Material* m_pMaterial = nullptr;
    const Material* m_pBlendMaterial = nullptr;  // adds second-material defines; null
    uint32_t m_uOrder = 0;                       // the ordering word of the last SetFlags
    uint32_t m_uPassFlags = 0x208;
    RenderObj* m_pRenderObj = nullptr;
    uint32_t m_auStateKeys[kStateKeyCount] = {};
    Shader* m_apShaders[kRenderPassCount] = {};
    Shader* m_apInstancedShaders[kRenderPassCount] = {};
    uint32_t m_auStateWords[kStateWordCount] = {};
};

// A shader selection made off the render thread while the shader was still being compiled.
struct PendingShaderRequest {
    IRenderOp* m_pOp = nullptr;
    int32_t m_nPass = 0;
};

// Files a selection to be repeated on the render thread (an op whose shader is still compiling).
void QueuePendingShaderRequest(IRenderOp* pOp, int32_t nPass);
// Requests waiting for the render thread; a deleted op's requests are dropped with it.
int32_t GetPendingShaderRequestCount();
std::vector<PendingShaderRequest> TakePendingShaderRequests();
// The render thread's turn: repeats every waiting selection.
void RunPendingShaderRequests();

}  // namespace GX
