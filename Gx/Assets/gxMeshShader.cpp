// The pass-effect table filled at start-up, the op define word and the mesh shader choice per pass.
#include "Gx/Assets/gxMeshShader.h"

#include <unordered_map>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderCache.h"

namespace GX {

// Turns a material, a render op's flags and a pass number into the shaders to draw with. The
// effect name comes from a table keyed by material kind and pass; the shader key comes from the
// material's define words, cut down for the pass. SelectMeshShader joins the two and asks the
// shader cache, first for an instanced variant where one is allowed, then for the plain one. The
// table is one process-wide map without a lock, so it must be filled before lookups begin.
TAV::StrID g_idLastSelectedMaterial;
uint32_t g_uMeshShaderSelections = 0;

namespace {

// Equality and hash use the address of the kind's text, not its characters, so a lookup matches
// only when both StrIDs hand out the same pointer.
struct PassKey {
    const char* m_szKind;
    int32_t m_nPass;
    bool operator==(const PassKey& o) const { return m_szKind == o.m_szKind && m_nPass == o.m_nPass; }
};
struct PassKeyHash {
    size_t operator()(const PassKey& k) const { return std::hash<const char*>()(k.m_szKind) * 31 + size_t(k.m_nPass); }
};

std::unordered_map<PassKey, TAV::StrID, PassKeyHash>& PassEffects()
{
    static std::unordered_map<PassKey, TAV::StrID, PassKeyHash> s_Map;
    return s_Map;
}

}  // namespace

const TAV::StrID& GetPassEffectName(TAV::StrID kind, int32_t nPass)
{
    static const TAV::StrID s_Empty;
    const auto& map = PassEffects();
    const auto it = map.find({kind.c_str(), nPass});
    return it == map.end() ? s_Empty : it->second;
}

void SetPassEffectName(TAV::StrID kind, int32_t nPass, TAV::StrID effect)
{
    PassEffects()[{kind.c_str(), nPass}] = effect;
}

void RegisterPassEffects()
{
    static const struct {
        const char* szKind;
        int32_t nPass;
        const char* szEffect;
    } kTable[] = {
        {"mesh-phong", 0, "MeshShader.fx"},   {"mesh-phong", 1, "DL_Mesh.fx"},  {"mesh-phong", 2, "DL_Mesh.fx"},
        {"mesh-phong", 3, "DL_MeshShadow.fx"}, {"projected-decal", 1, "DL_Decal.fx"},
        {"projected-decal", 2, "DL_Decal.fx"}, {"water-object", 0, ""},       {"oil-spill", 0, "OilSpill.fx"},
        {"baked-grass", 0, "grass.fx"},        {"cable", 0, "Cable.fx"},      {"road", 0, "Road.fx"},
        {"road", 1, "DL_Mesh.fx"},             {"road", 2, "DL_Mesh.fx"},
    };
    // A pair left out makes SelectMeshShader return false: projected-decal has no pass 0 entry,
    // and only mesh-phong has one for pass 3.
    for (const auto& e : kTable)
        SetPassEffectName(TAV::StrID(e.szKind), e.nPass, TAV::StrID(e.szEffect));
}

uint16_t ComputeOpDefines(uint32_t uOpFlags, const Material& material)
{
    if (!(uOpFlags & 0x45212D0))
        return 0;
    static const struct {
        uint32_t uFlag;
        uint16_t uDefine;
    } kTable[] = {
        {0x4000000, 0x400}, {0x40, 0x8}, {0x1000, 0x1}, {0x100000, 0x40}, {0x400000, 0x80},
        {0x200, 0x10},      {0x20000, 0x20}, {0x2000000, 0x100},
    };
    // Flags contribute independently: 0x1040 gives 0x8 | 0x1 = 0x9.
    uint16_t uWord = 0;
    for (const auto& e : kTable)
        if (uOpFlags & e.uFlag)
            uWord |= e.uDefine;
    if ((uOpFlags & 0x80) && (material.m_uFlags & 0x400))
        uWord |= 0x2;
    return uWord;
}

ShaderKey MakeMeshShaderKey(const Material* pBlend, const Material& material, uint32_t uOpFlags, int32_t nPass)
{
    ShaderKey key;
    key.m_idDefines = material.m_idDefines;
    key.m_uDefines = material.m_uDefines;
    key.m_uPassDefines = material.m_uPassDefines;
    key.m_uGeomDefines = material.m_uGeomDefines;
    key.m_uPlatformDefines = material.m_uPlatformDefines;
    // The mask is 64 bits wide, so the shift moves the blend bits above the material's low 32
    // instead of losing them.
    if (pBlend)
        key.m_uDefines |= (pBlend->m_uDefines & 0x3004CABull) << 32;
    key.m_uOpDefines = ComputeOpDefines(uOpFlags, material);
    // The pass word is a bit, not the pass number: passes 1, 2 and 3 give 2, 4 and 1. Pass 0 keeps
    // the material's own word and the full op word.
    switch (nPass) {
    case 1:
        key.m_uOpDefines &= 0x4F1;
        key.m_uPassDefines = 2;
        break;
    case 2:
        key.m_uOpDefines &= 0x471;
        key.m_uPassDefines = 4;
        break;
    case 3: {
        key.m_uOpDefines &= 0x41;
        uint64_t uLow = key.m_uDefines & 0xFFFFFFFFull;
        // Needs a bit from both groups, otherwise the word becomes 0 and such materials share it:
        // 0x4001 stays 0x4001, while 0x1 alone gives 0. The blend material's high bits are dropped
        // either way.
        uLow = ((uLow & 0x100001) && (uLow & 0x14000)) ? (uLow & 0x3891C001) : 0;
        key.m_uDefines = uLow;
        key.m_uPassDefines = 1;
        break;
    }
    default:
        break;
    }
    return key;
}

bool SelectMeshShader(const Material* pBlend, const Material& material, uint32_t uOpFlags, int32_t nPass,
                      Shader*& pShader, Shader*& pInstanced)
{
    g_idLastSelectedMaterial = material.m_idName;
    ++g_uMeshShaderSelections;
    ShaderKey key = MakeMeshShaderKey(pBlend, material, uOpFlags, nPass);
    const TAV::StrID& effect = GetPassEffectName(material.m_idKind, nPass);
    if (effect.IsEmpty())
        return false;
    IShaderCache* pCache = g_pRenderDevice ? g_pRenderDevice->GetShaderCache() : nullptr;
    const bool bRenderThread = IsRenderThread();
    bool bPending = false;
    pInstanced = nullptr;
    if ((key.m_uGeomDefines & kGeomInstancing) && !(key.m_uDefines & kDefineColorization) &&
        !(uOpFlags & 0x4120260)) {
        Shader* p = pCache ? pCache->GetShader(effect, &key, bRenderThread) : nullptr;
        // Its instance capacity is known once it is loaded: the render thread loads it now, a
        // worker leaves the choice to the render thread.
        if (p && bRenderThread)
            p->EnsureLoaded();
        // A null result counts as pending too, so the answer is false even if the plain shader is
        // found below.
        if (!p || p->m_bPending)
            bPending = true;
        else if (p->m_nInstanceCap >= 2)
            pInstanced = p;
    }
    // Cleared only after the instanced lookup, which needs the bit in the key.
    key.m_uGeomDefines &= ~kGeomInstancing;
    pShader = pCache ? pCache->GetShader(effect, &key, bRenderThread) : nullptr;
    return pShader && !bPending;
}

}  // namespace GX
