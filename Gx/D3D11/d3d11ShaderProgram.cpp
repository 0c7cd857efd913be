// Compiling effects for Direct3D 11 with D3DCompile, the compiled-program record, creating and binding the stages, and the program constants' shadow block and buffer ring.
#include "Gx/D3D11/d3d11ShaderProgram.h"

#include <d3dcompiler.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Gx/D3D11/d3d11Local.h"
#include "Gx/Shader/gxEffectStates.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crDebug.h"

namespace GX {

namespace {

// Index order fixes the stage numbers used throughout: 0 vertex, 1 hull, 2 domain, 3 geometry, 4
// pixel, 5 compute. Profiles, code slots and shader slots share it, so reordering one table means
// reordering them all.
const char* const kEntryPoints[kD3D11Stages] = {"VertexShaderMain",   "HullShaderMain",  "DomainShaderMain",
                                                "GeometryShaderMain", "PixelShaderMain", "ComputeShaderMain"};
// Sizes in bytes, largest first. The search in UploadD3D11Constants starts at the last entry and
// walks towards index 0, so it depends on this descending order.
const int32_t kRingSizes[kConstantRing] = {4096, 2048, 1024, 512, 256};
// Code offset/size words of each stage in the record header.
const uint32_t kCodeFields[kD3D11Stages] = {16, 40, 48, 56, 24, 64};

uint32_t Word(const uint8_t* p, uint64_t uAt)
{
    // Copying through memcpy lets a word sit at an unaligned offset, which happens once names or
    // code of odd length precede it.
    uint32_t u;
    std::memcpy(&u, p + uAt, 4);
    return u;
}
void SetWord(std::vector<uint8_t>& out, size_t uAt, uint32_t u) { std::memcpy(out.data() + uAt, &u, 4); }
void Append(std::vector<uint8_t>& out, const void* p, size_t uBytes)
{
    // The size test matters because an absent stage passes a null pointer with zero bytes, and no
    // pointer arithmetic should be done on it.
    if (uBytes)
        out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + uBytes);
}

// The key's defines as compiler macros; values default to "1".
class TComposeMacro : public TSDefCompose {
public:
    bool Append(const ComposedDefine& define) override
    {
        // Returning false refuses the define once 29 are held. With the two extra names the
        // compiler passes and the terminator, the macro list then has at most 32 entries.
        if (m_Names.size() >= 29)
            return false;
        // The name is copied by its given length rather than up to a terminator, and the copy
        // supplies the terminator that D3D_SHADER_MACRO needs.
        m_Names.emplace_back(define.m_pName, define.m_uNameLength);
        m_Values.emplace_back(define.m_szValue ? define.m_szValue : "1");
        return true;
    }
    // The returned entries point into m_Names, m_Values and the caller's extra literals. The
    // composer must therefore outlive the list, and a further Append may leave the pointers
    // dangling.
    std::vector<D3D_SHADER_MACRO> Macros(std::initializer_list<const char*> extra) const
    {
        std::vector<D3D_SHADER_MACRO> macros;
        for (size_t i = 0; i < m_Names.size(); ++i)
            macros.push_back({m_Names[i].c_str(), m_Values[i].c_str()});
        for (const char* sz : extra)
            macros.push_back({sz, ""});
        // D3DPreprocess and D3DCompile take no count; they stop at this null pair.
        macros.push_back({nullptr, nullptr});
        return macros;
    }

    std::vector<std::string> m_Names, m_Values;
};

// Row-major packing is part of every level, because it decides how matrices lie in the constant
// block and must not change with optimization. Values outside 0 to 2, negative ones included, get
// level 3.
UINT CompileFlags(int32_t nLevel)
{
    switch (nLevel) {
        case 0: return D3DCOMPILE_SKIP_OPTIMIZATION | D3DCOMPILE_OPTIMIZATION_LEVEL0 | D3DCOMPILE_PACK_MATRIX_ROW_MAJOR;
        case 1: return D3DCOMPILE_PACK_MATRIX_ROW_MAJOR;
        case 2: return D3DCOMPILE_OPTIMIZATION_LEVEL2 | D3DCOMPILE_PACK_MATRIX_ROW_MAJOR;
        default: return D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_PACK_MATRIX_ROW_MAJOR;
    }
}

// Whether the text names the identifier as a whole word.
bool HasIdentifier(const std::string& sText, const char* szName)
{
    const size_t uLength = std::strlen(szName);
    // The search resumes one character after each hit, so a rejected match does not hide a later
    // one. "MyPixelShaderMain" fails the start test and "PixelShaderMain2" the end test, while
    // "PixelShaderMain(" passes both.
    for (size_t uAt = sText.find(szName); uAt != std::string::npos; uAt = sText.find(szName, uAt + 1)) {
        // The cast to uint8_t keeps bytes above 127 from reaching isalnum as negative values, for
        // which its behaviour is undefined.
        const bool bStart = uAt == 0 || !(std::isalnum(uint8_t(sText[uAt - 1])) || sText[uAt - 1] == '_');
        const size_t uEnd = uAt + uLength;
        const bool bEnd = uEnd >= sText.size() || !(std::isalnum(uint8_t(sText[uEnd])) || sText[uEnd] == '_');
        if (bStart && bEnd)
            return true;
    }
    return false;
}

// Returns the index of the name, adding an entry on first sight. m_Names and m_Params grow
// together, so one index serves both. The push may move m_Params, so a reference to an element
// must not be kept across another call.
int32_t FindOrAdd(D3D11RecordView& view, const std::string& sName)
{
    for (size_t i = 0; i < view.m_Names.size(); ++i)
        if (view.m_Names[i] == sName)
            return int32_t(i);
    view.m_Names.push_back(sName);
    view.m_Params.push_back({-1, -1, 0, 0, 0});
    return int32_t(view.m_Names.size() - 1);
}

// Parameters of one stage from its reflection.
void CollectParameters(ID3D11ShaderReflection* pReflect, int32_t nStage, D3D11RecordView& view, bool bFirstSeen[],
                       std::vector<std::pair<std::string, int32_t>>& textures)
{
    D3D11_SHADER_DESC desc = {};
    if (FAILED(pReflect->GetDesc(&desc)))
        return;
    // Constants are taken from this one buffer. A stage without it is covered by the GetDesc
    // check, which fails, and the stage then adds resources only.
    if (ID3D11ShaderReflectionConstantBuffer* pBuffer = pReflect->GetConstantBufferByName("CRV_GLOBALS_CB__")) {
        D3D11_SHADER_BUFFER_DESC bufferDesc = {};
        if (SUCCEEDED(pBuffer->GetDesc(&bufferDesc))) {
            for (UINT i = 0; i < bufferDesc.Variables; ++i) {
                ID3D11ShaderReflectionVariable* pVariable = pBuffer->GetVariableByIndex(i);
                D3D11_SHADER_VARIABLE_DESC variable = {};
                D3D11_SHADER_TYPE_DESC type = {};
                if (FAILED(pVariable->GetDesc(&variable)) || FAILED(pVariable->GetType()->GetDesc(&type)))
                    continue;
                // A constant used by several stages shares one entry, found by name, because the
                // program keeps a single offset per constant into a single shadow block.
                D3D11ParamRecord& param = view.m_Params[size_t(FindOrAdd(view, variable.Name))];
                param.m_nOffset = int32_t(variable.StartOffset);
                param.m_nSize = int32_t(variable.Size);
                // Counts registers, not array elements: a float4x4 array of 3 gives 3 * 4 = 12.
                // Scalars report zero elements, hence the lower bound of 1. SetConstants divides
                // by this count.
                param.m_nElements = int32_t(std::max(1u, type.Elements) * std::max(1u, type.Rows));
                param.m_nType = type.Type == D3D_SVT_INT ? 0 : type.Type == D3D_SVT_BOOL ? 2 : 1;
            }
        }
    }
    for (UINT i = 0; i < desc.BoundResources; ++i) {
        D3D11_SHADER_INPUT_BIND_DESC bind = {};
        if (FAILED(pReflect->GetResourceBindingDesc(i, &bind)))
            continue;
        std::string sName;
        // Multisampled textures are read without a sampler, so they would not show up among the
        // sampler bindings and are collected under their own name. Other textures are skipped,
        // since their sampler stands for them.
        if (bind.Type == D3D_SIT_TEXTURE && bind.Dimension == D3D_SRV_DIMENSION_TEXTURE2DMS) {
            sName = bind.Name;
            // Cuts the name at the marker, so "SceneTexture__Scene" becomes "Scene" and the
            // parameter is found under the short name.
            const size_t uCut = sName.find("Texture__");
            if (uCut != std::string::npos)
                sName.resize(uCut);
        } else if (bind.Type == D3D_SIT_SAMPLER) {
            sName = bind.Name;
        } else {
            continue;
        }
        const int32_t nIndex = FindOrAdd(view, sName);
        D3D11ParamRecord& param = view.m_Params[size_t(nIndex)];
        param.m_nRegister = int32_t(bind.BindPoint);
        param.m_nElements = param.m_nSize = int32_t(bind.BindCount);
        // The type is settled by the first stage that binds the name. Stages are visited with
        // vertex first, so a sampler used by both vertex and pixel code stays type 4, which
        // SetTexture later tests.
        if (!bFirstSeen[nIndex]) {
            param.m_nType = nStage == 0 ? 4 : 3;
            bFirstSeen[nIndex] = true;
        }
        // Each stage's binding is listed, repeats included, because the list later feeds the
        // sampler map used to parse the effect's states.
        textures.emplace_back(sName, param.m_nRegister);
    }
}

}  // namespace

// Checks and unpacks a record, returning null on success or a text naming the first problem.
// Parameters, names and states are copied, but m_apCode points into pData, so the record must
// outlive its use of the code. After a failure the view may be partly filled.
const char* ReadD3D11Record(const void* pData, uint32_t uSize, D3D11RecordView& out)
{
    out = D3D11RecordView();
    const auto* p = static_cast<const uint8_t*>(pData);
    if (!p || uSize < kD3D11RecordHeader)
        return "record shorter than its header";
    if (Word(p, 0) != kD3D11RecordKind)
        return "record of another kind";
    const uint32_t uParams = Word(p, 4), uRender = Word(p, 8), uSampler = Word(p, 12);
    // Each parameter takes 24 bytes: a 20-byte entry plus a 4-byte name offset in a table after
    // all entries. The 64-bit product matters: 178956971 parameters would wrap to 8 bytes in 32
    // bits and pass the check.
    const uint64_t uNamesAt = kD3D11RecordHeader + uint64_t(uParams) * 24;
    if (uNamesAt > uSize)
        return "parameters reach past the end";
    const uint32_t uRenderAt = Word(p, 32), uSamplerAt = Word(p, 36);
    if (uRenderAt + uint64_t(uRender) * 8 > uSize || uSamplerAt + uint64_t(uSampler) * 44 > uSize)
        return "state entries reach past the end";
    out.m_Params.resize(uParams);
    if (uParams)
        std::memcpy(out.m_Params.data(), p + kD3D11RecordHeader, size_t(uParams) * 20);
    for (uint32_t i = 0; i < uParams; ++i) {
        const uint32_t uAt = Word(p, kD3D11RecordHeader + uint64_t(uParams) * 20 + uint64_t(i) * 4);
        // Looks for the terminator within the remaining bytes first, so building the string from a
        // bare pointer below cannot run off the end of the record.
        const void* pEnd = uAt < uSize ? std::memchr(p + uAt, 0, uSize - uAt) : nullptr;
        if (!pEnd)
            return "parameter name outside the record";
        out.m_Names.emplace_back(reinterpret_cast<const char*>(p + uAt));
        const D3D11ParamRecord& param = out.m_Params[i];
        // An offset of -1 marks a parameter that is not a constant; other negative offsets are
        // refused. WriteConstant relies on this range when it subtracts the offset from the block
        // size. The 64-bit sum keeps two large values from overflowing.
        if (param.m_nOffset != -1 &&
            (param.m_nOffset < 0 || param.m_nSize < 0 || param.m_nOffset + int64_t(param.m_nSize) > kConstantShadowBytes))
            return "constant outside the constant block";
    }
    for (int32_t i = 0; i < kD3D11Stages; ++i) {
        const uint32_t uAt = Word(p, kCodeFields[i]), uBytes = Word(p, kCodeFields[i] + 4);
        if (uAt + uint64_t(uBytes) > uSize)
            return "shader code reaches past the end";
        // Zero size means the stage is absent, and the null pointer says so whatever offset the
        // record holds.
        out.m_apCode[i] = uBytes ? p + uAt : nullptr;
        out.m_auCodeBytes[i] = uBytes;
    }
    out.m_RenderStates.resize(uRender);
    if (uRender)
        std::memcpy(out.m_RenderStates.data(), p + uRenderAt, size_t(uRender) * 8);
    out.m_SamplerStates.resize(uSampler);
    if (uSampler)
        std::memcpy(out.m_SamplerStates.data(), p + uSamplerAt, size_t(uSampler) * 44);
    // The names are fixed arrays copied as raw bytes, so each must contain its terminator before
    // it can be read as a C string.
    for (const EffectSamplerState& state : out.m_SamplerStates)
        if (!std::memchr(state.m_szName, 0, sizeof(state.m_szName)))
            return "sampler state name without terminator";
    return nullptr;
}

// Lays out the header, parameter entries, name offsets, names, stage code, render states and
// sampler states, in that order. Offsets count from the start of the record, and header words are
// filled in as each part's position becomes known.
std::vector<uint8_t> WriteD3D11Record(const D3D11RecordView& view)
{
    const uint32_t uParams = uint32_t(view.m_Params.size());
    std::vector<uint8_t> out(kD3D11RecordHeader, 0);
    SetWord(out, 0, kD3D11RecordKind);
    SetWord(out, 4, uParams);
    SetWord(out, 8, uint32_t(view.m_RenderStates.size()));
    SetWord(out, 12, uint32_t(view.m_SamplerStates.size()));
    Append(out, view.m_Params.data(), size_t(uParams) * 20);
    const size_t uOffsets = out.size();
    // Reserves the offset table before the names, whose positions are not yet known. With two
    // parameters it starts 40 bytes after the header and the first name 48 bytes after; if that
    // name is "a", the second follows at 50.
    out.resize(out.size() + size_t(uParams) * 4);
    for (uint32_t i = 0; i < uParams; ++i) {
        SetWord(out, uOffsets + size_t(i) * 4, uint32_t(out.size()));
        Append(out, view.m_Names[i].c_str(), view.m_Names[i].size() + 1);
    }
    // Code in the order vertex, hull, domain, geometry, pixel, compute.
    for (int32_t nStage : {0, 1, 2, 3, 4, 5}) {
        // An absent stage still gets the current offset, with size 0. Nothing is appended for it,
        // and the reader goes by the size.
        SetWord(out, kCodeFields[nStage], uint32_t(out.size()));
        SetWord(out, kCodeFields[nStage] + 4, view.m_auCodeBytes[nStage]);
        Append(out, view.m_apCode[nStage], view.m_auCodeBytes[nStage]);
    }
    SetWord(out, 32, uint32_t(out.size()));
    Append(out, view.m_RenderStates.data(), view.m_RenderStates.size() * 8);
    SetWord(out, 36, uint32_t(out.size()));
    Append(out, view.m_SamplerStates.data(), view.m_SamplerStates.size() * 44);
    return out;
}

ShaderProgram* CreateD3D11ShaderProgram()
{
    return new D3D11ShaderProgram;
}

D3D11ShaderProgram::~D3D11ShaderProgram()
{
    Clear();
}

void D3D11ShaderProgram::Clear()
{
    // Bind skips its work when the pointer matches, and UploadD3D11Constants reads the bound
    // program. Dropping the pointer makes a refilled program bind again and keeps a destroyed one
    // from being read.
    if (g_pD3D11State && D3S().m_pBoundProgram == this)
        D3S().m_pBoundProgram = nullptr;
    for (IUnknown*& p : m_apShaders)
        SafeRelease(p);
    m_Names.clear();
    m_Params.clear();
    m_nConstantSize = 0;
    m_RenderStates.clear();
    m_SamplerStates.clear();
}

// Replaces the program with the one in the record. The old content is cleared first, so a failed
// call leaves the program empty rather than unchanged. pData need only live for the duration of
// the call.
bool D3D11ShaderProgram::CreateFromData(const void* pData, int32_t nSize)
{
    Clear();
    D3D11RecordView view;
    // ReadD3D11Record returns an error text, so a non-null result here means failure.
    if (nSize <= 0 || ReadD3D11Record(pData, uint32_t(nSize), view) || !g_pD3D11State)
        return false;
    for (const std::string& sName : view.m_Names)
        m_Names.emplace_back(sName.c_str());
    m_Params = view.m_Params;
    // The size is the end of the furthest constant: one at offset 64 with 16 bytes gives 80.
    // Textures have no offset and do not count.
    for (const D3D11ParamRecord& param : m_Params)
        if (param.m_nOffset >= 0)
            m_nConstantSize = std::max(m_nConstantSize, param.m_nOffset + param.m_nSize);
    ID3D11Device* pDevice = D3S().m_pDevice;
    HRESULT hr = S_OK;
    auto Code = [&](int32_t i) { return view.m_apCode[i]; };
    auto Bytes = [&](int32_t i) { return SIZE_T(view.m_auCodeBytes[i]); };
    // Compute code excludes the graphics stages: when it is present, the others are not created
    // even if the record carries them.
    if (view.m_auCodeBytes[5]) {
        hr = pDevice->CreateComputeShader(Code(5), Bytes(5), nullptr, reinterpret_cast<ID3D11ComputeShader**>(&m_apShaders[5]));
    } else {
        // Vertex and pixel shaders are created without a size test, while hull, domain and
        // geometry are optional. Once one creation fails, the later ones are skipped.
        hr = pDevice->CreateVertexShader(Code(0), Bytes(0), nullptr, reinterpret_cast<ID3D11VertexShader**>(&m_apShaders[0]));
        if (SUCCEEDED(hr) && Bytes(1))
            hr = pDevice->CreateHullShader(Code(1), Bytes(1), nullptr, reinterpret_cast<ID3D11HullShader**>(&m_apShaders[1]));
        if (SUCCEEDED(hr) && Bytes(2))
            hr = pDevice->CreateDomainShader(Code(2), Bytes(2), nullptr, reinterpret_cast<ID3D11DomainShader**>(&m_apShaders[2]));
        if (SUCCEEDED(hr) && Bytes(3))
            hr = pDevice->CreateGeometryShader(Code(3), Bytes(3), nullptr,
                                               reinterpret_cast<ID3D11GeometryShader**>(&m_apShaders[3]));
        if (SUCCEEDED(hr))
            hr = pDevice->CreatePixelShader(Code(4), Bytes(4), nullptr, reinterpret_cast<ID3D11PixelShader**>(&m_apShaders[4]));
    }
    if (FAILED(hr)) {
        // Releases the stages created before the failing one, along with the names and parameters
        // already stored.
        Clear();
        return false;
    }
    m_RenderStates = view.m_RenderStates;
    m_SamplerStates = view.m_SamplerStates;
    return true;
}

// Preprocesses the source, compiles each stage it finds, gathers parameters by reflection, packs
// everything into a record and loads that through CreateFromData, so fresh and stored programs
// take the same path. Compiler errors end up in m_sReport and the log.
bool D3D11ShaderProgram::CompileEffect(const char* szSource, int32_t nLength, const ShaderKey& key, void** ppBlob,
                                       int32_t* pnBlobLength, const char* szEffectName)
{
    Clear();
    m_sReport.clear();
    if (!szSource || nLength < 0)
        return false;
    TComposeMacro composer;
    ShaderKey::Compose(key, composer);
    const UINT uFlags = CompileFlags(g_nShaderOptimization);
    const char* szFile = szEffectName ? szEffectName : "memory";

    // RENDER_STATE is defined for this pass only. The resulting text serves to find entry points,
    // the shader model and the effect states, while the stages are compiled from the original
    // source without that define.
    std::vector<D3D_SHADER_MACRO> macros = composer.Macros({"D3D11", "RENDER_STATE"});
    ID3DBlob* pPreprocessed = nullptr;
    ID3DBlob* pErrors = nullptr;
    if (FAILED(D3DPreprocess(szSource, SIZE_T(nLength), szFile, macros.data(), nullptr, &pPreprocessed, &pErrors))) {
        if (pErrors)
            m_sReport.assign(static_cast<const char*>(pErrors->GetBufferPointer()), pErrors->GetBufferSize());
        SafeRelease(pErrors);
        g_LogGX.Printf("Cannot compile effect %s: %s", szFile, m_sReport.c_str());
        return false;
    }
    SafeRelease(pErrors);
    // The text ends at the first zero byte or at the blob's end, whichever comes first, so a
    // terminator counted in the blob size does not enter the string.
    const std::string sPreprocessed(static_cast<const char*>(pPreprocessed->GetBufferPointer()),
                                    strnlen(static_cast<const char*>(pPreprocessed->GetBufferPointer()),
                                            pPreprocessed->GetBufferSize()));
    SafeRelease(pPreprocessed);
    macros = composer.Macros({"D3D11"});
    // The marker is searched in the preprocessed text, so one inside a branch that the key's
    // defines switch off does not count.
    const bool bModel5 = sPreprocessed.find("SHADER_MODEL_5_0") != std::string::npos;
    // Hull and domain shaders exist only from shader model 5 on, so their profiles do not depend
    // on the marker.
    const char* const kProfiles[kD3D11Stages] = {bModel5 ? "vs_5_0" : "vs_4_1", "hs_5_0", "ds_5_0",
                                                 bModel5 ? "gs_5_0" : "gs_4_1", bModel5 ? "ps_5_0" : "ps_4_1",
                                                 bModel5 ? "cs_5_0" : "cs_4_1"};

    D3D11RecordView view;
    // These blobs own the bytes that view.m_apCode points to. They must stay alive until
    // WriteD3D11Record has copied the code, which is why they are released after the record is
    // built, on failure too.
    ID3DBlob* apCode[kD3D11Stages] = {};
    bool bFailed = false;
    bool abFirstSeen[256] = {};
    std::vector<std::pair<std::string, int32_t>> textures;
    for (int32_t i = 0; i < kD3D11Stages && !bFailed; ++i) {
        // A stage whose entry point the effect does not define is absent.
        if (!HasIdentifier(sPreprocessed, kEntryPoints[i]))
            continue;
        ID3DBlob* pCode = nullptr;
        if (FAILED(D3DCompile(szSource, SIZE_T(nLength), szFile, macros.data(), nullptr, kEntryPoints[i], kProfiles[i],
                              uFlags, 0, &pCode, &pErrors))) {
            if (pErrors)
                m_sReport.append(static_cast<const char*>(pErrors->GetBufferPointer()), pErrors->GetBufferSize());
            SafeRelease(pErrors);
            bFailed = true;
            break;
        }
        // Messages of a successful compile, such as warnings, are dropped; only a failing stage
        // adds to the report.
        SafeRelease(pErrors);
        ID3DBlob* pStripped = nullptr;
        // Debug data is stripped to shrink the record, while reflection reads the unstripped code.
        // If stripping fails, the full code is stored instead.
        if (SUCCEEDED(D3DStripShader(pCode->GetBufferPointer(), pCode->GetBufferSize(),
                                     D3DCOMPILER_STRIP_DEBUG_INFO | D3DCOMPILER_STRIP_TEST_BLOBS, &pStripped)) &&
            pStripped) {
            ID3D11ShaderReflection* pReflect = nullptr;
            if (SUCCEEDED(D3DReflect(pCode->GetBufferPointer(), pCode->GetBufferSize(), IID_ID3D11ShaderReflection,
                                     reinterpret_cast<void**>(&pReflect)))) {
                if (view.m_Names.size() < 200)
                    CollectParameters(pReflect, i, view, abFirstSeen, textures);
                pReflect->Release();
            }
            apCode[i] = pStripped;
            pCode->Release();
        } else {
            ID3D11ShaderReflection* pReflect = nullptr;
            if (SUCCEEDED(D3DReflect(pCode->GetBufferPointer(), pCode->GetBufferSize(), IID_ID3D11ShaderReflection,
                                     reinterpret_cast<void**>(&pReflect)))) {
                CollectParameters(pReflect, i, view, abFirstSeen, textures);
                pReflect->Release();
            }
            apCode[i] = pCode;
        }
        view.m_apCode[i] = static_cast<const uint8_t*>(apCode[i]->GetBufferPointer());
        view.m_auCodeBytes[i] = uint32_t(apCode[i]->GetBufferSize());
    }
    // An effect needs a vertex or a compute stage to be usable.
    const bool bVertexOrCompute = apCode[0] || apCode[5];
    // Hull and domain shaders work as a pair, so both or neither must be there.
    const bool bTessellation = (apCode[1] != nullptr) == (apCode[2] != nullptr);
    // Applies the same limit as ReadD3D11Record, so an oversized block fails here, before a record
    // is written.
    for (const D3D11ParamRecord& param : view.m_Params)
        bFailed |= param.m_nOffset != -1 && param.m_nOffset + int64_t(param.m_nSize) > kConstantShadowBytes;
    EffectSamplerMap samplers;
    for (const auto& [sName, nRegister] : textures)
        samplers.Add(sName.c_str(), nRegister);
    // The order matters: states are parsed only once the stages have compiled and the sampler map
    // is filled.
    bool bOk = !bFailed && bVertexOrCompute && bTessellation &&
               ParseEffectStates(sPreprocessed.c_str(), &samplers, view.m_RenderStates, view.m_SamplerStates);
    std::vector<uint8_t> record;
    if (bOk)
        record = WriteD3D11Record(view);
    for (ID3DBlob*& p : apCode)
        SafeRelease(p);
    if (!bOk) {
        g_LogGX.Printf("Cannot compile effect for material \"\": %s:\n%s", szFile, m_sReport.c_str());
        return false;
    }
    if (!CreateFromData(record.data(), int32_t(record.size())))
        return false;
    // The caller gets its own copy, made with malloc and to be released with free, and only after
    // the device has accepted the program. On failure *ppBlob is left untouched.
    if (ppBlob) {
        *ppBlob = std::malloc(record.size());
        std::memcpy(*ppBlob, record.data(), record.size());
        if (pnBlobLength)
            *pnBlobLength = int32_t(record.size());
    }
    return true;
}

void D3D11ShaderProgram::SetTexture(int32_t nHandle, int32_t nTexture)
{
    // Handles are indices plus one: handle 1 is m_Params[0], and 0 or less means no parameter and
    // is ignored.
    if (nHandle <= 0 || size_t(nHandle) > m_Params.size() || !g_pRenderDevice)
        return;
    const D3D11ParamRecord& param = m_Params[size_t(nHandle - 1)];
    if (param.m_nRegister < 0)
        return;
    g_pRenderDevice->SetTexture(param.m_nRegister, nTexture, param.m_nType == 4 ? 0x11 : 0x10);
}

// Copies into the device-wide shadow block, which all programs share, and not into a GPU buffer.
// The data reaches the GPU with the next UploadD3D11Constants, so several writes before a draw
// cost one upload.
void D3D11ShaderProgram::WriteConstant(int32_t nHandle, const void* pData, int32_t nBytes)
{
    if (nHandle <= 0 || size_t(nHandle) > m_Params.size() || !g_pD3D11State)
        return;
    const D3D11ParamRecord& param = m_Params[size_t(nHandle - 1)];
    if (param.m_nOffset < 0 || nBytes <= 0)
        return;
    // Never past the shadow block, whatever the caller's count.
    nBytes = std::min(nBytes, kConstantShadowBytes - param.m_nOffset);
    std::memcpy(D3S().m_aShadow + param.m_nOffset, pData, size_t(nBytes));
    // Bit 2 marks the shadow block as changed; bit 1 stands for the device constants.
    D3S().m_uConstantsDirty |= 2;
}

void D3D11ShaderProgram::SetConstants(int32_t nHandle, const float* pValues, int32_t nRegisters)
{
    if (nHandle <= 0 || size_t(nHandle) > m_Params.size() || !pValues)
        return;
    const D3D11ParamRecord& param = m_Params[size_t(nHandle - 1)];
    // Values per register follow from the reflected size: a float4x4 has 64 bytes and 4 registers,
    // so 64 / (4 * 4) = 4, and a float2 has 8 / (1 * 4) = 2. Setting 4 registers of the matrix
    // thus writes 64 bytes.
    const int32_t nPerRegister = param.m_nElements > 0 ? param.m_nSize / (param.m_nElements * 4) : 0;
    WriteConstant(nHandle, pValues, nRegisters * nPerRegister * 4);
}

void D3D11ShaderProgram::SetInt(int32_t nHandle, int32_t nValue)
{
    WriteConstant(nHandle, &nValue, 4);
}

void D3D11ShaderProgram::SetBool(int32_t nHandle, bool bValue)
{
    // A shader bool takes four bytes in a constant buffer, so the value is widened to fill the
    // upper three with zeros.
    const uint32_t uValue = uint8_t(bValue);
    WriteConstant(nHandle, &uValue, 4);
}

// Makes this the program that UploadD3D11Constants works for, so it has to come before the upload.
// Constants are not touched here.
void D3D11ShaderProgram::Bind()
{
    if (!g_pD3D11State)
        return;
    D3D11DeviceState& s = D3S();
    if (s.m_pBoundProgram == this)
        return;
    s.m_pBoundProgram = this;
    ID3D11DeviceContext* pContext = s.m_pContext;
    // Compares a slot with what the device last got and records the new shader at once. A true
    // result must therefore be followed by the matching set call. Empty slots count too: going
    // from a tessellating program to a plain one sets null hull and domain shaders.
    auto Changed = [&](int i) {
        if (s.m_apStageShaders[i] == m_apShaders[i])
            return false;
        s.m_apStageShaders[i] = m_apShaders[i];
        return true;
    };
    if (Changed(0))
        pContext->VSSetShader(static_cast<ID3D11VertexShader*>(m_apShaders[0]), nullptr, 0);
    if (Changed(4))
        pContext->PSSetShader(static_cast<ID3D11PixelShader*>(m_apShaders[4]), nullptr, 0);
    if (Changed(1))
        pContext->HSSetShader(static_cast<ID3D11HullShader*>(m_apShaders[1]), nullptr, 0);
    if (Changed(2))
        pContext->DSSetShader(static_cast<ID3D11DomainShader*>(m_apShaders[2]), nullptr, 0);
    if (Changed(3))
        pContext->GSSetShader(static_cast<ID3D11GeometryShader*>(m_apShaders[3]), nullptr, 0);
    if (Changed(5))
        pContext->CSSetShader(static_cast<ID3D11ComputeShader*>(m_apShaders[5]), nullptr, 0);
}

// The constant state of the device.

bool CreateD3D11ConstantState()
{
    D3D11DeviceState& s = D3S();
    // Dynamic usage with CPU write access is what Map with WRITE_DISCARD requires. The description
    // is reused for the ring, with only the width changed.
    D3D11_BUFFER_DESC desc = {UINT(kDeviceConstantBytes), D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER,
                              D3D11_CPU_ACCESS_WRITE, 0, 0};
    bool bOk = SUCCEEDED(s.m_pDevice->CreateBuffer(&desc, nullptr, &s.m_pDeviceConstants));
    for (int32_t i = 0; i < kConstantRing; ++i) {
        desc.ByteWidth = UINT(kRingSizes[i]);
        bOk &= SUCCEEDED(s.m_pDevice->CreateBuffer(&desc, nullptr, &s.m_apRing[i]));
    }
    std::memset(s.m_aDeviceConstants, 0, sizeof(s.m_aDeviceConstants));
    const float afOnes[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Bytes 0 to 7 and 16 to 31 start as ones and the rest as zeros. SetD3D11PixelSize later
    // replaces the first eight.
    std::memcpy(s.m_aDeviceConstants, afOnes, 8);
    std::memcpy(s.m_aDeviceConstants + 16, afOnes, 16);
    s.m_pContext->VSSetConstantBuffers(3, 1, &s.m_pDeviceConstants);
    s.m_pContext->GSSetConstantBuffers(3, 1, &s.m_pDeviceConstants);
    // Marks the device constants for their first upload. The ring index of -1 says no buffer is
    // bound, which forces a choice for the first program that has constants.
    s.m_uConstantsDirty = 1;
    s.m_nRingBound = -1;
    return bOk;
}

void ReleaseD3D11ConstantState()
{
    D3D11DeviceState& s = D3S();
    SafeRelease(s.m_pDeviceConstants);
    for (ID3D11Buffer*& p : s.m_apRing)
        SafeRelease(p);
}

void SetD3D11PixelSize(int32_t nWidth, int32_t nHeight)
{
    D3D11DeviceState& s = D3S();
    // Skipping empty sizes avoids a division by zero and keeps the last valid values, for instance
    // while a window has no area.
    if (nWidth <= 0 || nHeight <= 0)
        return;
    // A point size of 1 on a 1920 by 1080 target gives 1/1920 and 1/1080.
    const float afSize[2] = {s.m_fPointSize / float(nWidth), s.m_fPointSize / float(nHeight)};
    std::memcpy(s.m_aDeviceConstants, afSize, 8);
    s.m_uConstantsDirty |= 1;
}

// Brings the GPU buffers up to date with the CPU copies for the bound program. It belongs after
// Bind and the constant writes and before the draw.
void UploadD3D11Constants()
{
    D3D11DeviceState& s = D3S();
    auto* pProgram = static_cast<D3D11ShaderProgram*>(s.m_pBoundProgram);
    // Returning here leaves the dirty bits set, so the pending changes wait until a program is
    // bound.
    if (!pProgram)
        return;
    D3D11_MAPPED_SUBRESOURCE mapped;
    if ((s.m_uConstantsDirty & 1) && s.m_pDeviceConstants &&
        SUCCEEDED(s.m_pContext->Map(s.m_pDeviceConstants, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
        std::memcpy(mapped.pData, s.m_aDeviceConstants, 36);
        s.m_pContext->Unmap(s.m_pDeviceConstants, 0);
    }
    const int32_t nSize = pProgram->GetConstantSize();
    // A program with more constants than the bound buffer holds needs a larger one even if no
    // value has changed since the last upload.
    const bool bOutgrows = s.m_nRingBound < 0 || nSize >= kRingSizes[s.m_nRingBound];
    if (nSize > 0 && ((s.m_uConstantsDirty & 2) || bOutgrows)) {
        // Picks the smallest buffer that fits, from the end of the table: for 600 bytes, 256 and
        // 512 are too small and 1024 is taken. Index 0 is the last resort, whatever the size.
        int32_t nRing = kConstantRing - 1;
        while (nRing > 0 && kRingSizes[nRing] < nSize)
            --nRing;
        if (SUCCEEDED(s.m_pContext->Map(s.m_apRing[nRing], 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
            // Fills the whole buffer rather than nSize bytes, since discarding leaves the old
            // content undefined. After a 300-byte program has filled the 512-byte buffer, a
            // 400-byte one can use it without another upload.
            std::memcpy(mapped.pData, s.m_aShadow, size_t(kRingSizes[nRing]));
            s.m_pContext->Unmap(s.m_apRing[nRing], 0);
            ++s.m_Total.m_nConstantUploads;
            // Counts the bytes the program needs, not the larger amount copied.
            s.m_Total.m_nConstantBytes += nSize;
        }
        // Mapping with discard keeps the same buffer object, so the slots need setting only when a
        // different ring entry is chosen.
        if (nRing != s.m_nRingBound) {
            s.m_nRingBound = nRing;
            s.m_pContext->PSSetConstantBuffers(0, 1, &s.m_apRing[nRing]);
            s.m_pContext->VSSetConstantBuffers(0, 1, &s.m_apRing[nRing]);
        }
    }
    s.m_uConstantsDirty = 0;
}

}  // namespace GX
