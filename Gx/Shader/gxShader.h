// Effect instances: one effect permutation with its program, the handles of the engine's named parameters, its binder and the frame, material and object binding.
#pragma once
#include <cstdint>

#include "Gx/Shader/gxShaderHooks.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Tav/Core/crRefCount.h"
#include "Tav/Core/crStrID.h"

namespace ORB {
struct GameObject;
}

namespace GX {

class Shader;

// A renderer's table of its own parameter handles. Every implementation is owned by its shader
// (IsOwnedByShader true), which deletes it when it is replaced or the shader is destroyed.
class IShaderData {
public:
    virtual ~IShaderData() = default;
    // Looks the renderer's handles up through Shader::GetParameter; sets no values.
    virtual void LookUpParameters(Shader& shader) = 0;
    virtual bool IsOwnedByShader() { return false; }
};

// The water renderer's handles, in lookup order.
class WaShaderData : public IShaderData {
public:
    enum Param {
        kWaterDispMap, kWaterNormalMap, kWhitebuffer, kSeabed, kWaterCurrent, kTexRemap, kFoamMap, kGBufferNormal,
        kDepthMap, kSky, kPerlinNMap, kWorldOffset, kWaterParams, kViewport, kSeabedParams, kWavesTime,
        kParamCount,
    };
    void LookUpParameters(Shader& shader) override;
    bool IsOwnedByShader() override { return true; }

    int32_t m_aHandles[kParamCount] = {};
};

// "Water.fx", interned once at static initialisation and never released: the effect of every
// water shader.
extern const TAV::StrID g_idWaterEffect;

// What BindObjectParameters reads of a render object.
struct ShaderObjectView {
    uint32_t m_uColorModifier = 0x646464;  // 0xRRGGBB, channels in percent
    float m_aInstanceParams[4] = {0, 0, 0, 0};
    ORB::GameObject* m_pObject = nullptr;
};

// Per-object parameters.
enum ShaderObjectParam : int32_t {
    kOpColorModifier, kOpMiscInstancedParams, kOpColor1, kOpColor2, kOpColor3, kOpZClip, kOpRimHighlightParams,
    kOpDepositionParams, kOpDepositionParams2, kOpDepositionParams3, kOpDepositionTangent, kOpDepositionBinormal,
    kObjectParamCount,
};
// Parameters of the frame, the engine and the material that are not per slot.
enum ShaderGlobalParam : int32_t {
    kGpShadowMap, kGpEnvMap, kGpHSAOMap, kGpDepthMap, kGpDepthLinearization, kGpWhitebuffer, kGpCloudsMap,
    kGpDeferredLight, kGpRefractionMap, kGpGBufferNormal, kGpGBufferDiffuse, kGpRenderTargetParams, kGpDitherTex,
    kGpColorLUT, kGpWindPhase, kGpGlossColor, kGpTime, kGpDissolveParams, kGpSkeleton, kGpUnpackCoef,
    kGpDepthSmoothRange, kGpWaterLevel,
    kGlobalParamCount,
};
constexpr int kFrameParamCount = 50;
// The material slots' names in slot order: the stem of a slot's parameters (DiffuseMap,
// DiffuseRemap2...), the key of its texture among a material's script properties and its map's
// name in the render-object report.
extern const char* const g_aszMaterialSlotNames[kMaterialSlots];

// Op-flag bits BindObjectParameters and BindMaterial test.
constexpr uint32_t kOpFlagRimHighlight = 0x20000;
constexpr uint32_t kOpFlagDeposition = 0x4000000;

// One effect permutation as the renderers use it. Made, loaded and destroyed by the shader cache;
// renderers keep plain pointers. Render thread only, except that frame-building tasks may read
// the capacities of published shaders. Without a program every lookup answers 0 and every bind
// does nothing.
class Shader {
public:
    Shader();
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // The cache's MakeReady first while pending; 0 without a program.
    int32_t GetParameter(const char* szName, int32_t* pnSize = nullptr);
    // MakeReady while pending; whether a program is present.
    bool EnsureLoaded();
    // Looks every engine handle up again; the caches run it after each program creation.
    void InitParameters();
    // Deletes a different binder the shader owns; stores the new one and, with a program, lets it
    // look its handles up at once.
    void SetShaderData(IShaderData* pData);
    IShaderData* GetShaderData() const { return m_pShaderData; }
    // With a program: clears the no-program bit of "gx.DisableDrawCalls" and applies the states;
    // without: sets that bit, so the device skips the draws.
    void Apply();

    void BindFrameParameters();
    void BindTextureWithRemap(const ShaderMaterialView& material, const ShaderTexture& texture, int32_t nMapHandle,
                              int32_t nRemapHandle);
    void BindMaterial(uint32_t uOpFlags, const ShaderMaterialView* pMaterial, const ShaderMaterialView* pLayer2);
    // uColor 0xRRGGBB, channels in percent.
    void SetColorModifier(uint32_t uColor, float fOpacity);
    // pWorld: 16 floats, row by row.
    void BindObjectParameters(const ShaderObjectView* pObject, const float* pWorld, const ShaderMaterialView* pMaterial,
                              const ShaderMaterialView* pLayer2, uint32_t uOpFlags, float fOpacity);
    // -1 on the first-layer maps and the engine textures renderers bind per frame.
    void UnbindTextures();
    // A constant (one register) or a texture by the parameter's name; nothing without a program
    // (looked at before any pending one is made ready) or without such a parameter.
    void SetNamedVector(const char* szName, const float* pValue);
    void SetNamedTexture(const char* szName, int32_t hTexture);

    // Cache side.
    void SetProgram(ShaderProgram* pProgram) { m_pProgram = pProgram; }
    void ReleaseProgram() { m_pProgram.Reset(); }
    // Uses the program of a shader loaded from the same compiled blob: one more reference, its
    // handles, capacities and effect name, and the given key. A binder this shader owns is
    // deleted (its handles belong to the renderer that set it; the renderer sets it again).
    void ShareProgram(const Shader& source, const ShaderKey& key);
    // Deletes the binder (when the shader owns it), frees the frame-parameter array and drops
    // the program.
    void Destroy();

    TAV::RefPtr<ShaderProgram> m_pProgram;
    bool m_bPending = true;
    char m_szWork[33] = {};  // kept for the OpenGL cache
    int32_t m_aObjectHandles[kObjectParamCount] = {};
    int32_t m_nInstanceCap = 1;
    int32_t m_hWorld = 0, m_hWorldView = 0, m_hWorldViewProjection = 0;
    int32_t* m_pFrameHandles = nullptr;  // kFrameParamCount handles, Direct3D 9 devices only
    int32_t m_aMaps[kMaterialSlots] = {};
    int32_t m_aMaps2[kMaterialSlots] = {};
    int32_t m_aRemaps[kMaterialSlots] = {};
    int32_t m_aRemaps2[kMaterialSlots] = {};
    int32_t m_aGlobalHandles[kGlobalParamCount] = {};
    int32_t m_nSerial = 0;
    TAV::StrID m_idEffect;
    ShaderKey m_Key;
    int32_t m_nInstanceRegisters = 0;
    IShaderData* m_pShaderData = nullptr;
    int32_t m_nBoneCap = 0;

private:
    void MakeReadyIfPending();
    int32_t Look(TAV::StrID name, int32_t* pnSize = nullptr);
    void SetVector(int32_t nHandle, float x, float y, float z, float w);
};

}  // namespace GX
