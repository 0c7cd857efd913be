// The compiled shader program every back end implements: reference counted, with its parameter table and the effect's state lists.
#pragma once
#include <cstdint>
#include <vector>

#include "Gx/Shader/gxEffectStates.h"
#include "Tav/Core/crRefCount.h"
#include "Tav/Core/crStrID.h"

namespace GX {

struct ShaderKey;

// A parameter handle is the parameter's 1-based position in its program's table; 0 means the
// program has no such parameter, and every setter ignores it. Handles are valid only for the
// program that answered them.
//
// A new program has count 0; the shader that takes it holds the first reference. The back end
// fills both state lists while it builds the program; they go with it.
class ShaderProgram : public TAV::RefCounted {
public:
    ~ShaderProgram() override = default;

    // Builds the native shaders, the parameter table and both state lists from what this back
    // end produced earlier (callers pass 0 as the reserved int); false leaves it unusable.
    virtual bool CreateFromData(const void* pData, int32_t nReserved) = 0;
    // Compiles the effect with the key's defines and hands back a blob CreateFromData accepts;
    // the caller frees the blob. Back ends without a compiler keep this answer.
    virtual bool CompileEffect(const char* /*szSource*/, int32_t /*nLength*/, const ShaderKey& /*key*/,
                               void** /*ppBlob*/, int32_t* /*pnBlobLength*/, const char* /*szEffectName*/)
    {
        return false;
    }
    // Linear search by interned-name identity; *pnSize (when given) receives the register count
    // (four floats each).
    virtual int32_t GetParameter(TAV::StrID name, int32_t* pnSize) = 0;
    // nTexture: a device texture or render target handle; -1 unbinds.
    virtual void SetTexture(int32_t nHandle, int32_t nTexture) = 0;
    virtual void SetConstants(int32_t nHandle, const float* pValues, int32_t nRegisters) = 0;
    virtual void SetInt(int32_t nHandle, int32_t nValue) = 0;
    virtual void SetBool(int32_t nHandle, bool bValue) = 0;
    virtual void* GetVertexShader() { return nullptr; }
    virtual void* GetHullShader() { return nullptr; }
    virtual void* GetDomainShader() { return nullptr; }
    virtual void* GetGeometryShader() { return nullptr; }
    virtual void* GetPixelShader() { return nullptr; }
    virtual void* GetComputeShader() { return nullptr; }
    // Makes the program current on the device.
    virtual void Bind() = 0;

    // Render thread, through GX::g_pRenderDevice: Bind, then one device call per render state
    // and per sampler state, in list order, with keep markers in every other argument.
    void ApplyRenderStates();

    std::vector<EffectRenderState> m_RenderStates;
    std::vector<EffectSamplerState> m_SamplerStates;
};

}  // namespace GX
