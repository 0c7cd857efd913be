// What effect binding reads of the render engine, the texture manager and the materials, through one narrow interface the render engine sets while it is the render engine.
#pragma once
#include <cstdint>

namespace GX {

// The part of a texture that tells where its image lies in what the device holds (an atlas
// entry or the whole texture): uv' = uv * scale + offset.
struct TextureRemap {
    float m_fUOffset = 0.0f;
    float m_fVOffset = 0.0f;
    float m_fUScale = 1.0f;
    float m_fVScale = 1.0f;
};

// A texture as a shader binds it: the device texture (-1 none) and its remap.
struct ShaderTexture {
    int32_t m_nDevice = -1;
    TextureRemap m_Remap;
};

// The material slots in their fixed order.
constexpr int kMaterialSlots = 10;

// The fields of a material that effect binding reads; the material manager fills it.
struct ShaderMaterialView {
    ShaderTexture m_aTextures[kMaterialSlots];
    // UV transform: offset and size of the used part of each texture.
    float m_fUOffset = 0.0f, m_fVOffset = 0.0f, m_fUSize = 1.0f, m_fVSize = 1.0f;
    float m_aGlossColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // 0 none, 2 the trees' wind vector, 3 the water's, any other the grass's.
    int32_t m_nWindResponse = 0;
    float m_fDepthSmoothRange = 0.0f;
};

// The engine's device textures a frame binds; each a device handle or -1.
enum EngineTexture : int32_t {
    kEngineClouds,
    kEngineEnvCube,
    kEngineDeferredLight,
    kEngineGBufferNormal,
    kEngineGBufferDiffuse,
    kEngineRefraction,
    kEngineAmbientOcclusion,
    kEngineDepth,
    kEngineWhitebuffer,     // the shadow renderer's white-buffer target
    kEngineShadowSelected,  // the shadow renderer's choice: the sun's shadow map or the white texture
    kEngineDither,
    kEngineColorLUT,
    kEngineTextureCount,
};

// The render engine as effect binding sees it. The default answers the session's clocks
// (render time = the real clock, game time = the game clock; 0 without a session), textures by
// name from the texture manager (none without one), -1 for the engine's textures and 0 for the
// rest.
class IShaderEngineHooks {
public:
    virtual ~IShaderEngineHooks() = default;
    // Integer milliseconds of the frame being drawn.
    virtual int32_t GetRenderTime();
    virtual int32_t GetGameTime();
    virtual int32_t GetEngineTexture(EngineTexture eTexture);
    // A texture by file name ("Textures/StatueMarble.tga").
    virtual ShaderTexture LookUpTexture(const char* szName);
    // The scene value "WindIntensity".
    virtual int32_t GetWindIntensity();
    // Of the current terrain, in integer centimetres.
    virtual int32_t GetWaterLevel();
};

// Never null: the installed hooks or the default.
IShaderEngineHooks& GetShaderEngineHooks();
// Null restores the default. The caller keeps ownership.
void SetShaderEngineHooks(IShaderEngineHooks* pHooks);

}  // namespace GX
