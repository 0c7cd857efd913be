// The Direct3D 11 shader program: up to six stages compiled from an effect with the system's HLSL compiler, its parameters in one constant block, and the record the shader cache keeps.
#pragma once
#include <d3d11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Gx/Shader/gxD3DShaderProgram.h"

namespace GX {

constexpr uint32_t kD3D11RecordKind = 2;
constexpr uint32_t kD3D11RecordHeader = 76;
constexpr int32_t kD3D11Stages = 6;  // vertex, hull, domain, geometry, pixel, compute

// One parameter: a constant (offset into the constant block) and/or a texture (register).
struct D3D11ParamRecord {
    int32_t m_nOffset;    // -1 for textures only
    int32_t m_nRegister;  // -1 for constants only
    int32_t m_nElements;  // constants: array elements x rows; textures: register count
    int32_t m_nSize;      // constants: bytes; textures: register count
    int32_t m_nType;      // constants: 0 int, 1 float, 2 bool; textures: 4 vertex stage, 3 pixel only
};
static_assert(sizeof(D3D11ParamRecord) == 20);

// A compiled-program record taken apart; the code and names point into the record.
struct D3D11RecordView {
    std::vector<D3D11ParamRecord> m_Params;
    std::vector<std::string> m_Names;
    const uint8_t* m_apCode[kD3D11Stages] = {};  // in the stage order above
    uint32_t m_auCodeBytes[kD3D11Stages] = {};
    std::vector<EffectRenderState> m_RenderStates;
    std::vector<EffectSamplerState> m_SamplerStates;
};
// Null on success, else why the record is refused: another kind, a count, offset or name that
// reaches past uSize bytes, or a constant beyond the 4096-byte constant block.
const char* ReadD3D11Record(const void* pData, uint32_t uSize, D3D11RecordView& out);
std::vector<uint8_t> WriteD3D11Record(const D3D11RecordView& view);

class D3D11ShaderProgram : public D3DShaderProgram {
public:
    ~D3D11ShaderProgram() override;

    // nSize: the record's length in bytes (the shader cache knows it); a record is never read
    // beyond it.
    bool CreateFromData(const void* pData, int32_t nSize) override;
    bool CompileEffect(const char* szSource, int32_t nLength, const ShaderKey& key, void** ppBlob,
                       int32_t* pnBlobLength, const char* szEffectName) override;
    void SetTexture(int32_t nHandle, int32_t nTexture) override;
    void SetConstants(int32_t nHandle, const float* pValues, int32_t nRegisters) override;
    void SetInt(int32_t nHandle, int32_t nValue) override;
    void SetBool(int32_t nHandle, bool bValue) override;
    void* GetVertexShader() override { return m_apShaders[0]; }
    void* GetHullShader() override { return m_apShaders[1]; }
    void* GetDomainShader() override { return m_apShaders[2]; }
    void* GetGeometryShader() override { return m_apShaders[3]; }
    void* GetPixelShader() override { return m_apShaders[4]; }
    void* GetComputeShader() override { return m_apShaders[5]; }
    void Bind() override;

    int32_t GetConstantSize() const { return m_nConstantSize; }

private:
    int32_t ParameterSize(size_t uIndex) const override { return m_Params[uIndex].m_nElements; }
    void Clear();
    void WriteConstant(int32_t nHandle, const void* pData, int32_t nBytes);

    IUnknown* m_apShaders[kD3D11Stages] = {};
    std::vector<D3D11ParamRecord> m_Params;
    int32_t m_nConstantSize = 0;
};

// The program factory of the Direct3D 11 shader cache.
ShaderProgram* CreateD3D11ShaderProgram();

}  // namespace GX
