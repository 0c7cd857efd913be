// The OpenGL shader cache: the pack and its index, pending shaders and building their programs on first use.
#include "Gx/GL/glShaderCache.h"

#include <vector>

#include "Gx/GL/glRenderDevice_Local.h"
#include "Gx/GL/glShaderEntry.h"
#include "Gx/GL/glShaderProgram.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsMount.h"

namespace GX {

// Serves shaders by effect name and key, and puts off reading and building each one until
// MakeReady. OpenRelease mounts the pack and runs every index line through GetShader, which files
// a pending shader, then records that shader's entry name in m_EntryNames. MakeReady follows that
// name to the entry's bytes, parses them and builds the program. ReloadEffect erases names and
// sets shaders pending again, so MakeReady then takes its branch for shaders without an entry.
ORB::LuaInt g_nShowShaderCompilation("gx.ShowShaderCompilation", nullptr, 1, false);

namespace {

constexpr uint32_t kOpenRead = 0x11;
// GetEntryName returns a reference, so its "not found" answer needs a string that outlives the
// call.
const std::string s_sNoEntry;

// The whole file, or false when it cannot be opened or read.
bool ReadWhole(const char* szPath, std::vector<uint8_t>& bytes)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    if (TAV::FS::Open(pBlock, szPath, kOpenRead) || !pBlock)
        return false;
    // ReadBlockGrowing, like Open above, answers non-zero on failure, hence the negation.
    return !TAV::ReadBlockGrowing(pBlock.Get(), 0, pBlock->GetSize(), bytes);
}

}  // namespace

void LinkGLShaderCache() {}

IShaderCache* CreateGLShaderCache()
{
    return new GLShaderCache;
}

GLShaderCache::~GLShaderCache()
{
    DropAllShaders();
    if (m_bMounted)
        TAV::FS::Unmount("ShaderCache");
}

Shader* GLShaderCache::GetShader(TAV::StrID name, const ShaderKey* pKey, bool bCreate)
{
    ShaderCacheKey key;
    key.m_idName = name;
    // A null pKey leaves the default key, so it finds the same shader as an explicitly passed
    // default key.
    if (pKey)
        key.m_Key = *pKey;
    if (!bCreate)
        return FindPublishedShader(key);
    if (Shader* pShader = FindShader(key))
        return pShader;
    Shader* pShader = new Shader;
    pShader->m_bPending = true;
    pShader->m_nSerial = m_nNextId++;
    pShader->m_idEffect = name;
    pShader->m_Key = key.m_Key;
    FileShader(key, pShader);
    return pShader;
}

const std::string& GLShaderCache::GetEntryName(const Shader* pShader) const
{
    // The reference stays good while other names are added, since unordered_map does not move its
    // elements, but ends when ReloadEffect erases this one.
    const auto it = m_EntryNames.find(pShader);
    return it == m_EntryNames.end() ? s_sNoEntry : it->second;
}

void GLShaderCache::OpenRelease()
{
    const std::string sPack = std::string(g_sShaderCachePath.c_str()) + "ShaderCacheGL.qpk";
    m_bMounted = !TAV::FS::MountPack("ShaderCache", sPack.c_str(), "in_mem", 0);
    std::vector<uint8_t> index;
    if (!ReadWhole("ShaderCache/index.preprocessed.txt", index))
        return;
    std::vector<GLIndexLine> lines;
    ReadGLShaderIndex(reinterpret_cast<const char*>(index.data()), index.size(), lines);
    for (const GLIndexLine& line : lines) {
        ShaderKey key;
        if (!line.m_sDefines.empty())
            ShaderKey::Parse(line.m_sDefines.c_str(), key);
        Shader* pShader = GetShader(TAV::StrID(line.m_sEffect.c_str()), &key, true);
        // When two lines give the same effect and key, GetShader hands back the first line's
        // shader and the later entry name replaces the earlier.
        m_EntryNames[pShader] = line.m_sEntry;
    }
}

void GLShaderCache::MakeReady(Shader* pShader)
{
    if (!pShader)
        return;
    const std::string& sEntry = GetEntryName(pShader);
    if (sEntry.empty()) {
        // A permutation the pack was not built with draws nothing: said once, when it is first
        // made ready, in the pack list's own form so that the missing line can be added there. A
        // reloaded shader keeps the program it has.
        if (!pShader->m_pProgram) {
            char szDefines[1024];
            TComposeString composer(szDefines, sizeof(szDefines));
            ShaderKey::Compose(pShader->m_Key, composer);
            g_LogGX.Printf("shader cache: no permutation %s%s in the pack; not drawn", pShader->m_idEffect.c_str(),
                           szDefines);
        }
        pShader->m_bPending = false;
        return;
    }
    const std::string sPath = "ShaderCache/" + sEntry;
    std::vector<uint8_t> bytes;
    const bool bRead = ReadWhole(sPath.c_str(), bytes);
    // Cleared before the result is tested, so a shader whose entry cannot be read does not stay
    // pending.
    pShader->m_bPending = false;
    if (!bRead)
        return;
    GLShaderProgram* pProgram = new GLShaderProgram;
    pShader->SetProgram(pProgram);
    GLShaderEntry entry;
    // A non-null result is the error. On success entry.m_pText points into bytes, so bytes has to
    // stay alive and unchanged until CreateFromData returns.
    if (ReadGLShaderEntry(bytes.data(), uint32_t(bytes.size()), entry)) {
        g_LogGX.Printf("%s: %s", sPath.c_str(), TAV::GetThreadErrorText());
        pShader->ReleaseProgram();
        return;
    }
    if (!pProgram->CreateFromData(&entry, 0)) {
        pShader->ReleaseProgram();
        return;
    }
    if (IShaderData* pData = pShader->GetShaderData())
        pData->LookUpParameters(*pShader);
    pShader->InitParameters();
}

int32_t GLShaderCache::ReloadEffect(const char* szFilter)
{
    if (g_pGLState) {
        if (g_GL.glUseProgram)
            g_GL.glUseProgram(0);
        // The tracked state is zeroed along with the context's program; otherwise it would still
        // name a program that is no longer current.
        GLS().m_uProgram = 0;
        GLS().m_uPendingProgram = 0;
    }
    int32_t nCount = 0;
    for (auto& [key, pShader] : m_Master) {
        if (szFilter && !TAV::EqualNoCaseAscii(key.m_idName.c_str(), szFilter))
            continue;
        // Erasing from m_EntryNames leaves m_Master alone, so the loop over it stays valid.
        m_EntryNames.erase(pShader);
        pShader->m_bPending = true;
        ++nCount;
    }
    return nCount;
}

}  // namespace GX
