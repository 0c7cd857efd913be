// mkshaderpack: writes the OpenGL shader-cache pack from GLSL effect sources, a permutation list
// and the permutations the engine composes for the sample's materials, meshes and settings, for
// build-time data.
//
//   mkshaderpack SOURCES PERMUTATIONS OUT.qpk [LIBRARY.cmtlbin...] [MESH.crvm...]
//
// Each line of PERMUTATIONS names an effect and its defines as the renderer asks for them,
// "MeshShader.fx|VNUV"; blank lines and lines starting with '#' are skipped. The effects whose
// keys follow from materials or settings are not listed there: the tool asks the engine's own
// key composition for them, over every material of the libraries given on every sub-mesh of the
// meshes given (each pass its kind draws in, plain and faded, alone and instanced) and over every
// value of the settings those keys read (the deferred composition, the sun shadow mask, the water
// and its horizon), so a new define or setting value reaches the pack without an edit here. The
// effect's GLSL is read from SOURCES/<effect>. Every distinct permutation becomes one prepared
// entry whose text is the defines as "#define" lines followed by the source, with the render
// states of the source's "RENDER_STATE" blocks under those defines, and one line of the
// pack's "index.preprocessed.txt" with the defines in the order the shader keys compose them, so
// the cache finds the entry under the key a material asks with. Exit codes: 0 success, 1 failure
// (no pack is left behind), 2 usage error.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxMeshShader.h"
#include "Gx/GL/glShaderEntry.h"
#include "Gx/Lighting/gxDeferred.h"
#include "Gx/Lighting/gxShadowMap.h"
#include "Gx/Lighting/gxSunShadowMask.h"
#include "Gx/Render/gxRenderOp.h"
#include "Gx/Render/gxRenderQueue.h"
#include "Gx/Render/gxSettings.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Terrain/gxWaterRenderer.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsMount.h"

namespace {

namespace fs = std::filesystem;

// Collects a key's defines as "|NAME[ VALUE]" for the index and "#define NAME[ VALUE]" lines.
class DefineLines : public GX::TSDefCompose {
public:
    bool Append(const GX::ComposedDefine& define) override
    {
        const std::string sName(define.m_pName, define.m_uNameLength);
        const std::string sValue = define.m_szValue ? std::string(" ") + define.m_szValue : std::string();
        m_sIndex += "|" + sName + sValue;
        m_sText += "#define " + sName + sValue + "\n";
        return true;
    }
    std::string m_sIndex, m_sText;
};

bool ReadText(const fs::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

bool WriteBytes(const fs::path& path, const void* pData, size_t uSize)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(pData), std::streamsize(uSize));
    return bool(out);
}

std::string Trim(const std::string& s)
{
    const size_t uBegin = s.find_first_not_of(" \t\r");
    if (uBegin == std::string::npos)
        return std::string();
    return s.substr(uBegin, s.find_last_not_of(" \t\r") - uBegin + 1);
}

// One permutation of the pack: an effect and its key.
struct Permutation {
    std::string m_sEffect;
    GX::ShaderKey m_Key;
};

// The listed permutations; false after printing the reason.
bool ReadList(const fs::path& permutations, std::vector<Permutation>& out)
{
    std::string sList;
    if (!ReadText(permutations, sList)) {
        std::fprintf(stderr, "mkshaderpack: cannot read %s\n", permutations.c_str());
        return false;
    }
    std::istringstream lines(sList);
    std::string sLine;
    int nLine = 0;
    while (std::getline(lines, sLine)) {
        ++nLine;
        sLine = Trim(sLine);
        if (sLine.empty() || sLine[0] == '#')
            continue;
        Permutation p;
        p.m_sEffect = sLine.substr(0, sLine.find('|'));
        if (sLine.find('|') != std::string::npos && !GX::ShaderKey::Parse(sLine.c_str(), p.m_Key)) {
            std::fprintf(stderr, "mkshaderpack: %s:%d: bad defines\n", permutations.c_str(), nLine);
            return false;
        }
        out.push_back(p);
    }
    return true;
}

// A setting and the values the sweep gives it.
struct SettingValues {
    const char* m_szName;
    std::vector<int32_t> m_Values;
};

std::vector<int32_t> Range(int32_t nFirst, int32_t nLast)
{
    std::vector<int32_t> v;
    for (int32_t n = nFirst; n <= nLast; ++n)
        v.push_back(n);
    return v;
}

// Calls fn once for every combination of the settings' values (each variable set through its
// own setter), and puts the variables back as they were. False after printing the reason when a
// setting is not registered: a renamed variable must not silently shrink the pack.
bool ForEachSetting(const std::vector<SettingValues>& settings, const std::function<void()>& fn)
{
    std::vector<ORB::LuaInt*> vars;
    for (const SettingValues& s : settings) {
        auto* pVar = dynamic_cast<ORB::LuaInt*>(ORB::FindLuaVar(s.m_szName));
        if (!pVar) {
            std::fprintf(stderr, "mkshaderpack: no setting %s\n", s.m_szName);
            return false;
        }
        vars.push_back(pVar);
    }
    std::vector<int32_t> saved;
    for (ORB::LuaInt* pVar : vars)
        saved.push_back(pVar->m_nValue);
    std::function<void(size_t)> walk = [&](size_t i) {
        if (i == settings.size()) {
            GX::TakeOverRenderSwitches();
            fn();
            return;
        }
        for (const int32_t n : settings[i].m_Values) {
            vars[i]->Set(n);
            walk(i + 1);
        }
    };
    walk(0);
    for (size_t i = 0; i < vars.size(); ++i)
        vars[i]->Set(saved[i]);
    GX::TakeOverRenderSwitches();
    return true;
}

// One material's mesh permutations, as SelectMeshShader asks for them.
void AddMeshMaterial(const GX::Material& m, std::vector<Permutation>& out)
{
    for (int32_t nPass = 0; nPass < GX::kRenderPassCount; ++nPass) {
        const TAV::StrID& effect = GX::GetPassEffectName(m.m_idKind, nPass);
        if (effect.IsEmpty())
            continue;
        // The op words the queue itself gives every op: none, and the fade of a distant one.
        for (const uint32_t uOpFlags : {0u, GX::kEntryFaded}) {
            GX::ShaderKey key = GX::MakeMeshShaderKey(nullptr, m, uOpFlags, nPass);
            std::vector<GX::ShaderKey> keys = {key};
            if (key.m_uGeomDefines & GX::kGeomInstancing) {
                key.m_uGeomDefines &= ~GX::kGeomInstancing;
                keys.push_back(key);
            }
            for (const GX::ShaderKey& k : keys) {
                out.push_back({effect.c_str(), k});
                // The sun's cascades draw the shadow-map effect in its orthographic variant.
                if (effect == GX::GetMeshShadowEffectName())
                    out.push_back({effect.c_str(), GX::MakeOrthoLightShaderKey(k)});
            }
        }
    }
}

// The sample's meshes, read as the renderer reads them: their sub-meshes give a material its
// vertex format (and the instancing a mesh without bones allows).
bool LoadMeshes(const std::vector<fs::path>& paths, std::vector<std::unique_ptr<GX::GXMesh>>& meshes)
{
    for (const fs::path& path : paths) {
        // Its stream alone: no device takes the vertices here.
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::RefPtr<TAV::IPersistStream> pStream;
        auto pMesh = std::make_unique<GX::GXMesh>();
        const char* szErr = TAV::FS::Open(pBlock, path.generic_string().c_str(), 0x11);
        if (!szErr)
            szErr = TAV::OpenPersistReadStream(pStream, pBlock, GX::kMeshClassTag);
        if (!szErr)
            szErr = pStream->Persist(pMesh->m_bPacked);
        if (!szErr)
            szErr = pMesh->Persist(pStream.Get());
        if (szErr) {
            std::fprintf(stderr, "mkshaderpack: cannot read the mesh %s: %s\n", path.c_str(), TAV::GetThreadErrorText());
            return false;
        }
        meshes.push_back(std::move(pMesh));
    }
    return true;
}

// The mesh permutations of every material of a library on every sub-mesh of the meshes: each
// pass its kind has an effect for, plain and faded by distance, with the instanced variant where
// the material instances, and the sun cascades' variant of the shadow-map pass.
bool AddMaterialPermutations(const fs::path& library, const std::vector<std::unique_ptr<GX::GXMesh>>& meshes,
                             std::vector<Permutation>& out)
{
    GX::MaterialLibrary lib;
    // Keys read no textures: the slots are left empty, so nothing is acquired or released.
    const GX::MaterialFixup fixup = [](GX::Material& m, const GX::MaterialStrings& strings) {
        GX::MaterialStrings names = strings;
        for (const char*& szTexture : names.m_aszTextures)
            szTexture = nullptr;
        GX::FixupMaterial(m, names);
    };
    if (const char* szErr = GX::MaterialManager::LoadLibrary(lib, library.generic_string().c_str(), fixup)) {
        std::fprintf(stderr, "mkshaderpack: %s: %s\n", library.c_str(), szErr);
        GX::MaterialManager::ReleaseLibrary(lib);
        return false;
    }
    for (uint32_t i = 0; i < lib.m_uMaterialCount; ++i)
        for (const auto& pMesh : meshes)
            for (int32_t nSub = 0; nSub < pMesh->m_nSubMeshes; ++nSub) {
                // The material as that sub-mesh makes it: a set of one, the sub-mesh its user.
                GX::Material m = lib.m_pMaterials[i];
                m.m_iNumSubMaterials = 0;
                std::vector<int32_t> saved;
                for (int32_t k = 0; k < pMesh->m_nSubMeshes; ++k) {
                    saved.push_back(pMesh->m_pSubMeshes[k].m_nMaterial);
                    pMesh->m_pSubMeshes[k].m_nMaterial = k == nSub ? 0 : -1;
                }
                pMesh->AssignDefaultEffects(&m);
                for (int32_t k = 0; k < pMesh->m_nSubMeshes; ++k)
                    pMesh->m_pSubMeshes[k].m_nMaterial = saved[size_t(k)];
                AddMeshMaterial(m, out);
            }
    GX::MaterialManager::ReleaseLibrary(lib);
    return true;
}

// The permutations of the effects whose keys follow from the settings, over the values each
// setting they read can take.
bool AddSettingPermutations(std::vector<Permutation>& out)
{
    const std::vector<int32_t> kOnOff = {0, 1};
    // The deferred composition: the settings behind its inputs, then what the frame adds (the
    // light pass's output and the sun shadow mask).
    const std::vector<SettingValues> composition = {
        {"gx.DisableGlossMaps", kOnOff},      {"gx.DisableEnvMap", kOnOff},       {"gx.EnablePostProcReflection", kOnOff},
        {"gx.EnablePostProcSSAO", kOnOff},    {"gx.EnablePostProcMSSAO", kOnOff}, {"gx.EnablePostProcHFAO", kOnOff},
        {"gx.EnablePostprocess", kOnOff},     {"gx.EnableBakedShadows", kOnOff},  {"gx.EnableCloudsShadow", kOnOff},
        {"gx.EnableIndoorMasks", Range(0, 2)},
    };
    const bool bComposition = ForEachSetting(composition, [&] {
        GX::DeferredShadingInputs in = GX::GetDeferredShadingInputs(nullptr);
        for (const bool bLighting : {false, true})
            for (const int32_t nShadow : {0, 1}) {
                in.m_bLighting = bLighting;
                in.m_nShadow = nShadow;
                out.push_back({"DeferredShading.fx", GX::MakeDeferredShadingKey(in)});
            }
    });
    // The sun shadow mask's five passes for every tap count and noise setting (the depth-bounds
    // variant is not built: the OpenGL device has no depth-bounds test).
    const bool bSunShadow = ForEachSetting({{"gx.ShadowTaps", Range(0, 31)}, {"gx.ShadowCSMNoise", kOnOff}}, [&] {
        for (int32_t nPass = 0; nPass < 5; ++nPass)
            out.push_back({"DL_Shadow.fx", GX::MakeSunShadowShaderKey(nPass, false)});
    });
    // The water surface and the horizon water with and without its seabed. The shadow flag needs
    // a shadow distance and the breaking waves a flow map, so both are taken with and without, and
    // the breaking waves' AMD sampling with an AMD adapter's name. The surface's G-buffer twin is
    // asked for but never drawn: it is not packed.
    const std::vector<SettingValues> water = {
        {"gx.WaterReflection", kOnOff},    {"gx.WaterRefraction", kOnOff},   {"gx.WaterFresnel", kOnOff},
        {"gx.WaterSpecular", kOnOff},      {"gx.WaterFoam", kOnOff},         {"gx.WaterUseDepth", kOnOff},
        {"gx.EnableCloudsShadow", kOnOff}, {"gx.WaterShadow", kOnOff},       {"gx.EnableDeferredShadow", kOnOff},
        {"gx.WaterBreakingWaves", kOnOff},
    };
    const bool bWater = ForEachSetting(water, [&] {
        for (const float fShadowDistance : {0.0f, 1.0f})
            for (const bool bCurrent : {false, true})
                for (const char* szAdapter : {"", "AMD"}) {
                    const GX::WaterPermutation wp = GX::GetWaterPermutation(fShadowDistance, bCurrent);
                    out.push_back({"Water.fx", GX::GetWaterShaderKey(wp, szAdapter, false)});
                }
        for (const bool bSeabed : {false, true}) {
            Permutation p;
            p.m_sEffect = "Water.fx";
            GX::ShaderKey::Parse(GX::GetHorizonDefines(bSeabed).c_str(), p.m_Key);
            out.push_back(p);
        }
    });
    return bComposition && bSunShadow && bWater;
}

// Writes the entries and the index into the folder work, one per distinct permutation; false
// after printing the reason.
bool WriteEntries(const fs::path& sources, const std::vector<Permutation>& permutations, const fs::path& work,
                  std::vector<std::string>& files, std::vector<std::string>& names)
{
    std::string sIndex;
    std::set<std::string> written;
    for (const Permutation& p : permutations) {
        DefineLines defines;
        GX::ShaderKey::Compose(p.m_Key, defines);
        if (!written.insert(p.m_sEffect + defines.m_sIndex).second)
            continue;
        std::string sSource;
        if (p.m_sEffect.empty() || p.m_sEffect.find_first_of("/\\") != std::string::npos ||
            !ReadText(sources / p.m_sEffect, sSource)) {
            std::fprintf(stderr, "mkshaderpack: no source for \"%s\"\n", (p.m_sEffect + defines.m_sIndex).c_str());
            return false;
        }
        // The states as this permutation's defines select them, so a pass's states may sit
        // under its pass define.
        GX::GLEntryContent content;
        if (!GX::MakeGLEntryContent(defines.m_sText + sSource, content)) {
            std::fprintf(stderr, "mkshaderpack: bad state block in \"%s\"\n", (p.m_sEffect + defines.m_sIndex).c_str());
            return false;
        }
        const std::string sEntry =
            fs::path(p.m_sEffect).stem().string() + "_" + std::to_string(files.size()) + ".glsl";
        const std::vector<uint8_t> bytes = GX::WriteGLShaderEntry(content);
        if (!WriteBytes(work / sEntry, bytes.data(), bytes.size())) {
            std::fprintf(stderr, "mkshaderpack: cannot write %s\n", (work / sEntry).c_str());
            return false;
        }
        files.push_back((work / sEntry).generic_string());
        names.push_back(sEntry);
        sIndex += p.m_sEffect + defines.m_sIndex + "=" + sEntry + "\n";
    }
    const fs::path index = work / "index.preprocessed.txt";
    if (!WriteBytes(index, sIndex.data(), sIndex.size())) {
        std::fprintf(stderr, "mkshaderpack: cannot write %s\n", index.c_str());
        return false;
    }
    files.push_back(index.generic_string());
    names.push_back("index.preprocessed.txt");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: mkshaderpack SOURCES PERMUTATIONS OUT.qpk [LIBRARY.cmtlbin...] [MESH.crvm...]\n");
        return 2;
    }
    std::error_code ec;
    const fs::path sources = fs::absolute(argv[1], ec), permutations = fs::absolute(argv[2], ec);
    const fs::path out = fs::absolute(argv[3], ec);
    const fs::path work = out.string() + ".d";
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    if (ec) {
        std::fprintf(stderr, "mkshaderpack: cannot make %s: %s\n", work.c_str(), ec.message().c_str());
        return 1;
    }
    // Absolute paths on both sides: the disk layer gets no root of its own.
    if (const char* szErr = TAV::FS::CreateFileSystemTree("")) {
        std::fprintf(stderr, "mkshaderpack: %s\n", szErr);
        fs::remove_all(work, ec);
        return 1;
    }
    GX::RegisterPassEffects();
    std::vector<Permutation> list;
    bool bOk = ReadList(permutations, list) && AddSettingPermutations(list);
    // The material libraries and the meshes after the pack's name, told apart by their ending.
    std::vector<fs::path> libraries, meshFiles;
    for (int i = 4; i < argc; ++i)
        (fs::path(argv[i]).extension() == ".cmtlbin" ? libraries : meshFiles).push_back(fs::absolute(argv[i], ec));
    std::vector<std::unique_ptr<GX::GXMesh>> meshes;
    bOk = bOk && LoadMeshes(meshFiles, meshes);
    for (const fs::path& library : libraries)
        bOk = bOk && AddMaterialPermutations(library, meshes, list);
    std::vector<std::string> files, names;
    bOk = bOk && WriteEntries(sources, list, work, files, names);
    if (bOk) {
        // A temporary name, renamed at the end, so a failed run never leaves a half-written pack.
        const std::string sTemp = out.generic_string() + ".tmp";
        if (const char* szErr = TAV::FS::WritePack(sTemp.c_str(), files, names)) {
            std::fprintf(stderr, "mkshaderpack: %s\n", szErr);
            fs::remove(sTemp, ec);
            bOk = false;
        } else {
            fs::rename(sTemp, out, ec);
            if (ec) {
                std::fprintf(stderr, "mkshaderpack: cannot rename to %s: %s\n", out.c_str(), ec.message().c_str());
                fs::remove(sTemp, ec);
                bOk = false;
            }
        }
    }
    TAV::FS::DestroyFileSystemTree();
    fs::remove_all(work, ec);
    return bOk ? 0 : 1;
}
