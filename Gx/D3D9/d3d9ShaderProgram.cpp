// Compiling effects for Direct3D 9 (vs_3_0 and ps_3_0 through D3DCompile, parameters from the shaders' constant tables), the blob, creating and binding the shaders, and setting their constants.
#include "Gx/D3D9/d3d9ShaderProgram.h"

#include <d3d9.h>
#include <d3dcompiler.h>
#include <d3dx9shader.h>

#include <cstdlib>
#include <cstring>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxEffectStates.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crDebug.h"

namespace GX {

namespace {

// Turns effect source or a stored blob into a vertex and a pixel shader, then feeds textures and
// constants to them by parameter handle. CompileEffect compiles both entry points, merges their
// constant tables, reads the states from the preprocessed text, packs it all into a blob and loads
// that through CreateFromData, so fresh and stored programs take the same path. A handle is an
// index into m_Params plus one, and m_Names runs parallel to it. The setters write straight to the
// device's registers and do not select the shaders, which is the job of Bind.
template <class T>
void SafeRelease(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// Null until a render device exists. The callers test for it before they touch Direct3D.
IDirect3DDevice9* NativeDevice()
{
    return g_pRenderDevice ? static_cast<IDirect3DDevice9*>(g_pRenderDevice->GetNativeDevice()) : nullptr;
}

// Row-major packing is in every result because it fixes how matrices lie in the constant
// registers, whatever the optimization. Levels 1 and 2 add no optimization flag and so get the
// compiler's default; a negative level or one above 2 gets level 3.
UINT CompileFlags(int32_t nLevel)
{
    if (nLevel == 0)
        return D3DCOMPILE_OPTIMIZATION_LEVEL0 | D3DCOMPILE_PACK_MATRIX_ROW_MAJOR | D3DCOMPILE_SKIP_OPTIMIZATION;
    if (nLevel == 1 || nLevel == 2)
        return D3DCOMPILE_PACK_MATRIX_ROW_MAJOR;
    return D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_PACK_MATRIX_ROW_MAJOR;
}

// The key's defines as compiler macros, at most 31 of them.
class MacroComposer : public TSDefCompose {
public:
    bool Append(const ComposedDefine& define) override
    {
        if (m_Names.size() >= 31)
            return false;
        // The name is taken by its length, so it needs no terminator. A define without a value
        // becomes an empty string, since the macro array later needs a valid pointer for it.
        m_Names.emplace_back(define.m_pName, define.m_uNameLength);
        m_Values.emplace_back(define.m_szValue ? define.m_szValue : "");
        return true;
    }
    std::vector<std::string> m_Names, m_Values;
};

// Holds one reference and drops it on scope exit, which covers the early returns of CompileEffect.
// It must not be copied, as both copies would release the same pointer.
struct Blob {
    ID3DBlob* m_p = nullptr;
    ~Blob() { SafeRelease(m_p); }
};

// The parameters of one shader's constant table, merged into the list.
void CollectParameters(const void* pCode, bool bPixel, std::vector<std::string>& names,
                       std::vector<D3D9ParamRecord>& params)
{
    ID3DXConstantTable* pTable = nullptr;
    // A shader without a constant table simply adds no parameters; this is not reported as an
    // error.
    if (FAILED(D3DXGetShaderConstantTable(static_cast<const DWORD*>(pCode), &pTable)) || !pTable)
        return;
    D3DXCONSTANTTABLE_DESC tableDesc = {};
    pTable->GetDesc(&tableDesc);
    for (UINT i = 0; i < tableDesc.Constants; ++i) {
        D3DXHANDLE hConstant = pTable->GetConstant(nullptr, i);
        D3DXCONSTANT_DESC desc = {};
        UINT uCount = 1;
        if (!hConstant || FAILED(pTable->GetConstantDesc(hConstant, &desc, &uCount)) || !desc.Name)
            continue;
        // A sampler declared as NAMETexture__ is the parameter NAME. The name is kept at its
        // own length, however long.
        std::string sName = desc.Name;
        constexpr const char* kSuffix = "Texture__";
        // The suffix has 9 characters: DiffuseTexture__ has 16, so the first 7 remain and the
        // parameter is called Diffuse.
        if (sName.size() >= 9 && sName.compare(sName.size() - 9, 9, kSuffix) == 0)
            sName.resize(sName.size() - 9);
        // A name already found in the other shader reuses its record, so one handle reaches both
        // shaders. A new name is appended to both lists together, which keeps their indices equal.
        size_t uIndex = 0;
        while (uIndex < names.size() && names[uIndex] != sName)
            ++uIndex;
        if (uIndex == names.size()) {
            names.push_back(sName);
            // A register of -1 means that the shader does not use the parameter, and the constant
            // setters skip that shader.
            params.push_back({-1, -1, -1, 0, kD3D9ParamInt});
        }
        D3D9ParamRecord& param = params[uIndex];
        int32_t& nStageRegister = bPixel ? param.m_nPSRegister : param.m_nVSRegister;
        switch (desc.RegisterSet) {
            case D3DXRS_BOOL:
                nStageRegister = int32_t(desc.RegisterIndex);
                param.m_nKind = kD3D9ParamBool;
                break;
            case D3DXRS_INT4:
                nStageRegister = int32_t(desc.RegisterIndex);
                param.m_nKind = kD3D9ParamInt;
                break;
            case D3DXRS_FLOAT4:
                nStageRegister = int32_t(desc.RegisterIndex);
                param.m_nKind = kD3D9ParamFloat;
                break;
            case D3DXRS_SAMPLER:
                // Pixel kind is left for samplers seen in the pixel shader alone. If the vertex
                // shader has already set m_nSampler, the record stays of vertex kind, which
                // SetTexture takes as a binding for both stages. This needs the vertex table to be
                // collected first.
                param.m_nKind = !bPixel || param.m_nSampler >= 0 ? kD3D9ParamVertexSampler : kD3D9ParamPixelSampler;
                param.m_nSampler = int32_t(desc.RegisterIndex);
                break;
            default: break;
        }
        param.m_nRegisters = int32_t(desc.RegisterCount);
    }
    pTable->Release();
}

}  // namespace

ShaderProgram* CreateD3D9ShaderProgram()
{
    return new D3D9ShaderProgram;
}

D3D9ShaderProgram::~D3D9ShaderProgram()
{
    Clear();
}

// Can be called repeatedly, because SafeRelease nulls the pointers. It leaves m_sReport alone, so
// the text of a failed compile survives a later load.
void D3D9ShaderProgram::Clear()
{
    SafeRelease(m_pVertexShader);
    SafeRelease(m_pPixelShader);
    m_Names.clear();
    m_Params.clear();
    m_RenderStates.clear();
    m_SamplerStates.clear();
}

bool D3D9ShaderProgram::CreateFromData(const void* pData, int32_t nSize)
{
    Clear();
    D3D9BlobView view;
    IDirect3DDevice9* pDevice = NativeDevice();
    // A nonzero result of ReadD3D9Blob counts as failure. The size is tested first because a
    // negative one would turn into a huge unsigned length.
    if (nSize <= 0 || ReadD3D9Blob(pData, uint32_t(nSize), view) || !pDevice)
        return false;
    m_Params = view.m_Params;
    // The views carry a length instead of a terminator, so each name passes through a std::string
    // to obtain a terminated pointer.
    for (std::string_view name : view.m_Names)
        m_Names.emplace_back(std::string(name).c_str());
    // The API reads tokens from aligned memory.
    std::vector<DWORD> code;
    if (view.m_pVertexCode) {
        // The buffer is sized in DWORDs, 400 bytes giving 100 of them, so the copy relies on a
        // byte count divisible by 4.
        code.resize(view.m_uVertexBytes / 4);
        std::memcpy(code.data(), view.m_pVertexCode, view.m_uVertexBytes);
        if (FAILED(pDevice->CreateVertexShader(code.data(), &m_pVertexShader))) {
            Clear();
            return false;
        }
    }
    if (view.m_pPixelCode) {
        // The buffer can be reused here because Direct3D keeps its own copy of the vertex tokens
        // once the shader is created.
        code.resize(view.m_uPixelBytes / 4);
        std::memcpy(code.data(), view.m_pPixelCode, view.m_uPixelBytes);
        if (FAILED(pDevice->CreatePixelShader(code.data(), &m_pPixelShader))) {
            Clear();
            return false;
        }
    }
    m_RenderStates = view.m_RenderStates;
    m_SamplerStates = view.m_SamplerStates;
    return true;
}

bool D3D9ShaderProgram::CompileEffect(const char* szSource, int32_t nLength, const ShaderKey& key, void** ppBlob,
                                      int32_t* pnBlobLength, const char* szEffectName)
{
    Clear();
    m_sReport.clear();
    if (!szSource || nLength < 0)
        return false;
    MacroComposer composer;
    // The defines are gathered before anything is compiled; a refusal here leaves the program
    // empty and the output arguments untouched.
    if (!ShaderKey::Compose(key, composer) || composer.m_Names.size() >= 31) {
        g_LogGX.Printf("Cannot compile effect for material \"\": %s: too many defines", szEffectName ? szEffectName : "");
        return false;
    }
    std::vector<D3D_SHADER_MACRO> macros;
    // The macros only point into the composer's strings, so the composer has to outlive each use
    // of the array and must not grow after this loop.
    for (size_t i = 0; i < composer.m_Names.size(); ++i)
        macros.push_back({composer.m_Names[i].c_str(), composer.m_Values[i].c_str()});
    macros.push_back({"D3D9", "1"});
    // The compiler finds the end of the array by this null pair.
    macros.push_back({nullptr, nullptr});
    const char* szFile = szEffectName ? szEffectName : "memory";
    const UINT uFlags = CompileFlags(g_nShaderOptimization);
    Blob vertex, pixel, errors, preprocessed;
    auto Fail = [&]() {
        if (errors.m_p)
            m_sReport.append(static_cast<const char*>(errors.m_p->GetBufferPointer()), errors.m_p->GetBufferSize());
        g_LogGX.Printf("Cannot compile effect for material \"\": %s:\n%s", szFile, m_sReport.c_str());
        return false;
    };
    if (FAILED(D3DCompile(szSource, SIZE_T(nLength), szFile, macros.data(), nullptr, "VertexShaderMain", "vs_3_0",
                          uFlags, 0, &vertex.m_p, &errors.m_p)))
        return Fail();
    // A successful compile can still leave warnings in this blob. It is released before the next
    // call overwrites the pointer, or it would leak.
    SafeRelease(errors.m_p);
    if (FAILED(D3DCompile(szSource, SIZE_T(nLength), szFile, macros.data(), nullptr, "PixelShaderMain", "ps_3_0",
                          uFlags, 0, &pixel.m_p, &errors.m_p)))
        return Fail();
    SafeRelease(errors.m_p);
    // Goes in before the null pair, and only after both compiles, so that the shaders are built
    // without RENDER_STATE and just the preprocessed text sees it.
    macros.insert(macros.end() - 1, {"RENDER_STATE", ""});
    if (FAILED(D3DPreprocess(szSource, SIZE_T(nLength), szFile, macros.data(), nullptr, &preprocessed.m_p, &errors.m_p)))
        return Fail();
    std::vector<std::string> names;
    std::vector<D3D9ParamRecord> params;
    CollectParameters(vertex.m_p->GetBufferPointer(), false, names, params);
    CollectParameters(pixel.m_p->GetBufferPointer(), true, names, params);
    // Lets the state parser resolve a sampler's parameter name to its sampler index; parameters
    // that are no samplers stay out.
    EffectSamplerMap samplers;
    for (size_t i = 0; i < names.size(); ++i)
        if (params[i].m_nSampler >= 0)
            samplers.Add(names[i].c_str(), params[i].m_nSampler);
    // The length is bounded by the buffer size, so the text is read correctly with or without a
    // terminator at its end.
    const std::string sText(static_cast<const char*>(preprocessed.m_p->GetBufferPointer()),
                            strnlen(static_cast<const char*>(preprocessed.m_p->GetBufferPointer()),
                                    preprocessed.m_p->GetBufferSize()));
    std::vector<EffectRenderState> renderStates;
    std::vector<EffectSamplerState> samplerStates;
    if (!ParseEffectStates(sText.c_str(), &samplers, renderStates, samplerStates))
        return Fail();
    // These views point into names, which must stay unchanged until the blob is written.
    std::vector<std::string_view> views(names.begin(), names.end());
    const std::vector<uint8_t> blob =
        WriteD3D9Blob(params, views, vertex.m_p->GetBufferPointer(), uint32_t(vertex.m_p->GetBufferSize()),
                      pixel.m_p->GetBufferPointer(), uint32_t(pixel.m_p->GetBufferSize()), renderStates, samplerStates);
    if (!CreateFromData(blob.data(), int32_t(blob.size())))
        return false;
    // The blob is handed out only after it has loaded successfully. It comes from malloc, so the
    // caller releases it with free. The length is written only when the blob itself is asked for.
    if (ppBlob) {
        *ppBlob = std::malloc(blob.size());
        std::memcpy(*ppBlob, blob.data(), blob.size());
        if (pnBlobLength)
            *pnBlobLength = int32_t(blob.size());
    }
    return true;
}

void D3D9ShaderProgram::SetTexture(int32_t nHandle, int32_t nTexture)
{
    const D3D9ParamRecord* pParam = GetRecord(nHandle);
    if (!pParam || !g_pRenderDevice)
        return;
    // A parameter that is no sampler has index -1 here, which D3D9RenderDevice::SetTexture
    // rejects.
    g_pRenderDevice->SetTexture(pParam->m_nSampler, nTexture,
                                pParam->m_nKind == kD3D9ParamPixelSampler ? kStagePixel : kStagePixel | kStageVertex);
}

void D3D9ShaderProgram::SetConstants(int32_t nHandle, const float* pValues, int32_t nRegisters)
{
    const D3D9ParamRecord* pParam = GetRecord(nHandle);
    IDirect3DDevice9* pDevice = NativeDevice();
    // A register is four floats, so pValues must hold 4 * nRegisters of them: a matrix of 4
    // registers reads 16. The count is not held against the record's m_nRegisters, nor is the kind
    // checked, so the caller picks the setter that fits the parameter.
    if (!pParam || !pDevice || !pValues || nRegisters <= 0)
        return;
    if (pParam->m_nVSRegister != -1)
        pDevice->SetVertexShaderConstantF(UINT(pParam->m_nVSRegister), pValues, UINT(nRegisters));
    if (pParam->m_nPSRegister != -1)
        pDevice->SetPixelShaderConstantF(UINT(pParam->m_nPSRegister), pValues, UINT(nRegisters));
}

void D3D9ShaderProgram::SetInt(int32_t nHandle, int32_t nValue)
{
    const D3D9ParamRecord* pParam = GetRecord(nHandle);
    IDirect3DDevice9* pDevice = NativeDevice();
    if (!pParam || !pDevice)
        return;
    // An integer register has four components; the value goes into the first and the rest are
    // zeroed.
    const int values[4] = {nValue, 0, 0, 0};
    if (pParam->m_nVSRegister != -1)
        pDevice->SetVertexShaderConstantI(UINT(pParam->m_nVSRegister), values, 1);
    if (pParam->m_nPSRegister != -1)
        pDevice->SetPixelShaderConstantI(UINT(pParam->m_nPSRegister), values, 1);
}

void D3D9ShaderProgram::SetBool(int32_t nHandle, bool bValue)
{
    const D3D9ParamRecord* pParam = GetRecord(nHandle);
    IDirect3DDevice9* pDevice = NativeDevice();
    if (!pParam || !pDevice)
        return;
    // Direct3D reads a BOOL, which is wider than bool, so the address of bValue itself would not
    // do.
    const BOOL value = bValue;
    if (pParam->m_nVSRegister != -1)
        pDevice->SetVertexShaderConstantB(UINT(pParam->m_nVSRegister), &value, 1);
    if (pParam->m_nPSRegister != -1)
        pDevice->SetPixelShaderConstantB(UINT(pParam->m_nPSRegister), &value, 1);
}

void D3D9ShaderProgram::Bind()
{
    IDirect3DDevice9* pDevice = NativeDevice();
    if (!pDevice)
        return;
    // A program without one of the shaders leaves the device's current shader of that stage in
    // place.
    if (m_pVertexShader)
        pDevice->SetVertexShader(m_pVertexShader);
    if (m_pPixelShader)
        pDevice->SetPixelShader(m_pPixelShader);
}

}  // namespace GX
