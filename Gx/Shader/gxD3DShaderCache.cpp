// The Direct3D shader cache: entry and blob names, the pack with its index and boot list, compiling, sharing and reloading programs.
#include "Gx/Shader/gxD3DShaderCache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crMD5.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPack.h"
#include "Tav/FS/fsPool.h"

namespace GX {

namespace {

// The TAV calls in this namespace that return a result yield zero or null for success, so a
// non-zero answer from Open, SetSize, Write or ReadBlockGrowing means failure. The helpers below
// turn that round into true for success.
constexpr uint32_t kOpenRead = 0x11;
constexpr uint32_t kOpenWrite = 0x0E;  // write, create, truncate
constexpr uint32_t kPackGrowth = 1u << 20;
constexpr uint64_t kGlossMapBits = 0x8 | 0x10;
constexpr size_t kMaxRequestChars = 1023;
constexpr size_t kMaxRestDefines = 32;

const char* IndexName(bool bRelease) { return bRelease ? "index.gm.txt" : "index.txt"; }

// The whole file through the facade; false when it cannot be opened or read.
bool ReadFacadeFile(const std::string& sPath, std::vector<uint8_t>& bytes, uint32_t uLimit)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    if (TAV::FS::Open(pBlock, sPath.c_str(), kOpenRead) || !pBlock)
        return false;
    if (pBlock->GetSize() > uLimit)
        return false;
    return !TAV::ReadBlockGrowing(pBlock.Get(), 0, pBlock->GetSize(), bytes);
}

// Also the test for whether a pack is there at all: with a null pPack it answers false, so callers
// such as LoadBlob treat an absent pack like an absent file.
bool ReadPackFile(TAV::IFileSystem* pPack, const char* szName, std::vector<uint8_t>& bytes)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    if (!pPack || pPack->Open(pBlock, szName, kOpenRead) || !pBlock)
        return false;
    return !TAV::ReadBlockGrowing(pBlock.Get(), 0, pBlock->GetSize(), bytes);
}

// Unlike ReadPackFile this needs a non-null pPack; both callers test m_pPack first. The size is
// set before the single write, and a failure at any step gives false.
bool WritePackFile(TAV::IFileSystem* pPack, const char* szName, const void* pData, uint32_t uSize)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    if (pPack->Open(pBlock, szName, kOpenWrite) || !pBlock || pBlock->SetSize(uSize))
        return false;
    return !pBlock->Write(0, pData, uSize);
}

// The effect name and the key's defines as one request text of at most 1023 characters.
std::string RequestText(const ShaderCacheKey& key)
{
    char szDefines[kMaxRequestChars + 1];
    TComposeString composer(szDefines, sizeof(szDefines));
    ShaderKey::Compose(key.m_Key, composer);
    std::string s = std::string(key.m_idName.c_str()) + szDefines;
    if (s.size() > kMaxRequestChars)
        s.resize(kMaxRequestChars);
    return s;
}

// Only the last dot counts, in any letter case: "water.FX" passes, "water.fx.bak" does not, and a
// name without a dot is refused.
bool EndsWithFx(const char* szName)
{
    const char* szDot = std::strrchr(szName, '.');
    return szDot && TAV::EqualNoCaseAscii(szDot, ".fx");
}

}  // namespace

// The shadow kind gives at most one bit and the depth format at most one more, so they combine
// freely: kind 1 with format 26 gives 0x8 | 0x80 = 0x88. Values not listed, such as kind -1, add
// nothing.
uint16_t D3D9PlatformBits(int32_t nShadowKind, int32_t nDepthFormat)
{
    uint16_t uBits = 0;
    switch (nShadowKind) {
        case 0: uBits = 0x10; break;
        case 1: uBits = 0x8; break;
        case 2: uBits = 0x20; break;
        default: break;
    }
    if (nDepthFormat == 26 || nDepthFormat == 33)
        uBits |= 0x80;
    else if (nDepthFormat == 34)
        uBits |= 0x100;
    return uBits;
}

D3DShaderCache::D3DShaderCache(const char* szPackName, ProgramFactory pfnFactory, bool bPlatformBits)
    : m_pfnFactory(pfnFactory), m_bPlatformBits(bPlatformBits), m_pHasher(TAV::CreateMD5Hash()),
      m_sPackName(szPackName ? szPackName : "")
{
}

// The index is composed from the maps and written into the pack, so WriteIndex must run while both
// still exist; only then are the pack and the shaders let go. The hasher is owned here and deleted
// last.
D3DShaderCache::~D3DShaderCache()
{
    WriteIndex();
    ReleasePack();
    DropEverything();
    delete m_pHasher;
}

// Blob names come from here, both when a blob is compiled and when one read from the pack is
// checked. The hasher is shared with ComputeEntryName, so each use must run from Init to Final
// before the other starts.
std::string D3DShaderCache::Digest(const void* pData, uint32_t uSize)
{
    m_pHasher->Init();
    m_pHasher->Update(pData, uSize);
    m_pHasher->Final();
    return m_pHasher->GetHexDigest();
}

ShaderCacheKey D3DShaderCache::MakeCacheKey(TAV::StrID name, const ShaderKey* pKey, bool bExact) const
{
    ShaderCacheKey key;
    key.m_idName = name;
    if (pKey)
        key.m_Key = *pKey;
    // The platform bits replace whatever the caller's key held, even for exact requests, so a key
    // made after RefreshPlatform changed them no longer matches shaders filed before.
    key.m_Key.m_uPlatformDefines = m_uPlatformBits;
    // The pass bit is set or cleared to follow the global, whatever the caller asked for. Forcing
    // gloss maps off strips both bits of the mask, so defines of 0x1F become 0x07. Requests that
    // differ only in these bits therefore end at the same shader.
    if (!bExact) {
        if (g_nExpDeferredLighting != 0)
            key.m_Key.m_uPassDefines |= kPassExpLight;
        else
            key.m_Key.m_uPassDefines &= ~kPassExpLight;
        if (g_nForceGlossMapsOff != 0)
            key.m_Key.m_uDefines &= ~kGlossMapBits;
    }
    return key;
}

// Without bCreate this is a pure lookup that neither files nor loads anything. With it, the path
// runs from request key to filed shader to LoadShader. The result is then non-null even when
// loading failed; such a shader has no program, and later requests get it back without another try
// until ReloadEffect or a dropped cache.
Shader* D3DShaderCache::GetShader(TAV::StrID name, const ShaderKey* pKey, bool bCreate)
{
    const ShaderCacheKey key = MakeCacheKey(name, pKey, m_bExactKeys);
    if (!bCreate)
        return FindPublishedShader(key);
    if (Shader* pShader = FindShader(key))
        return pShader;
    Shader* pShader = new Shader;
    // Filed before it is loaded, so the shader is found under its key whether or not a program
    // results.
    FileShader(key, pShader);
    pShader->m_idEffect = name;
    pShader->m_bPending = false;
    LoadShader(pShader, key);
    return pShader;
}

std::string D3DShaderCache::ComputeEntryName(const ShaderCacheKey& key)
{
    const char* szName = key.m_idName.c_str();
    std::vector<uint8_t> source;
    // Outside release mode the source text is part of the digest, so an edited effect gets a new
    // entry name and no longer matches its old blob. In release mode the source is not read, and
    // the name rests on the effect name and the defines alone.
    if (!m_bRelease && !ReadFacadeFile(std::string("Shaders/") + szName, source, UINT32_MAX))
        return std::string();
    m_pHasher->Init();
    if (!source.empty())
        m_pHasher->Update(source.data(), uint32_t(source.size()));
    m_pHasher->Update(szName, uint32_t(std::strcspn(szName, "|")));
    const ShaderKey& k = key.m_Key;
    // Each group of defines fills two words, low half first, with a zero high half for the
    // narrower ones; m_uDefines really uses both. Order and width feed the digest, so changing
    // this array changes every entry name and orphans the entries of existing indexes.
    const uint32_t flags[10] = {k.m_uPlatformDefines, 0, k.m_uPassDefines, 0, uint32_t(k.m_uDefines),
                                uint32_t(k.m_uDefines >> 32), k.m_uGeomDefines, 0, k.m_uOpDefines, 0};
    m_pHasher->Update(flags, sizeof(flags));
    // The rest defines in a fixed order, so that the order they were written in does not matter.
    std::vector<std::string_view> rest;
    for (std::string_view s = k.m_idDefines.c_str(); !s.empty() && rest.size() < kMaxRestDefines;) {
        const size_t uBar = s.find('|');
        if (uBar == std::string_view::npos) {
            rest.push_back(s);
            break;
        }
        // Empty pieces between bars are dropped, so "|FOG||A" yields just "FOG" and "A".
        if (uBar)
            rest.push_back(s.substr(0, uBar));
        s.remove_prefix(uBar + 1);
    }
    // Shorter texts come first and equal lengths go by bytes: "FOG|BB|A" and "A|FOG|BB" are both
    // hashed as A, BB, FOG.
    std::sort(rest.begin(), rest.end(), [](std::string_view a, std::string_view b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (std::string_view s : rest)
        m_pHasher->Update(s.data(), uint32_t(s.size()));
    m_pHasher->Final();
    return m_pHasher->GetHexDigest();
}

// Resolves key to entry name to blob name. The entry name is computed once and kept, so a changed
// source is noticed only after the entry is erased, as ReloadEffect does. An entry without a blob
// goes to the compiler.
void D3DShaderCache::LoadShader(Shader* pShader, const ShaderCacheKey& key)
{
    auto itEntry = m_Entries.find(key);
    if (itEntry == m_Entries.end())
        itEntry = m_Entries.emplace(key, ComputeEntryName(key)).first;
    const std::string sEntry = itEntry->second;
    // Two rounds suffice: if the first finds a listed blob missing from the pack, it erases the
    // record, and the second then finds none and compiles.
    for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
        const auto itBlob = m_Blobs.find(sEntry);
        if (itBlob == m_Blobs.end()) {
            CompileInto(pShader, key, sEntry);
            return;
        }
        bool bMissing = false;
        // An intact blob that the program refuses leaves bMissing false, so it ends here without a
        // compilation.
        if (LoadBlob(pShader, key, itBlob->second, bMissing) || !bMissing)
            return;
        // Not in the pack, or not the blob its name promises: compile once more.
        m_Blobs.erase(sEntry);
    }
}

bool D3DShaderCache::LoadBlob(Shader* pShader, const ShaderCacheKey& key, const std::string& sBlob, bool& bMissing)
{
    // A blob already turned into a program is shared from its owner, without reading the pack.
    // When pShader is itself the owner there is nothing to share, and the answer is whether it
    // still has its program.
    if (const auto it = m_Owners.find(sBlob); it != m_Owners.end()) {
        if (it->second != pShader)
            pShader->ShareProgram(*it->second, key.m_Key);
        return pShader->m_pProgram.Get() != nullptr;
    }
    std::vector<uint8_t> blob;
    if (!ReadPackFile(m_pPack.Get(), sBlob.c_str(), blob)) {
        bMissing = true;
        return false;
    }
    // The name is the digest of the content, so hashing the bytes again shows whether the blob is
    // damaged or misfiled before the program sees it.
    if (Digest(blob.data(), uint32_t(blob.size())) != sBlob) {
        g_LogGX.Printf("shader cache: blob %s of %s does not match its name; not used", sBlob.c_str(),
                       key.m_idName.c_str());
        bMissing = true;
        return false;
    }
    pShader->m_Key = key.m_Key;
    ShaderProgram* pProgram = m_pfnFactory();
    pShader->SetProgram(pProgram);
    if (!pProgram->CreateFromData(blob.data(), int32_t(blob.size()))) {
        pShader->ReleaseProgram();
        return false;
    }
    // Parameters are looked up only once the program exists, and InitParameters follows the
    // lookup, the same order as in CompileInto.
    if (IShaderData* pData = pShader->GetShaderData())
        pData->LookUpParameters(*pShader);
    pShader->InitParameters();
    pShader->m_nSerial = m_nProgramCount++;
    m_Owners[sBlob] = pShader;
    return true;
}

// Does nothing to the shader until the name, the file and the compilation switch have all been
// checked and the source read, so a refusal up to there leaves an existing program in place. After
// that the old program is replaced, and a failed compilation leaves none.
bool D3DShaderCache::CompileInto(Shader* pShader, const ShaderCacheKey& key, const std::string& sEntry)
{
    const char* szName = key.m_idName.c_str();
    const std::string sPath = std::string("Shaders/") + szName;
    if (!EndsWithFx(szName) || !TAV::FS::Exists(sPath.c_str()))
        return false;
    std::vector<uint8_t> source;
    const bool bSource = g_nEnableShaderCompilation != 0 && ReadFacadeFile(sPath, source, kMaxEffectSourceBytes);
    if (!bSource)
        return false;
    // The added zero terminates the text, but the length passed on leaves it out: a file of 100
    // bytes makes a vector of 101 and is compiled as 100.
    source.push_back(0);
    pShader->m_Key = key.m_Key;
    // The serial is taken before compiling but the counter moves only on success, so a failed
    // compilation does not use up a number: at count 7 the shader gets 7, and the next one gets 7
    // again if this fails, 8 if not.
    pShader->m_nSerial = m_nProgramCount;
    ShaderProgram* pProgram = m_pfnFactory();
    pShader->SetProgram(pProgram);
    void* pBlob = nullptr;
    int32_t nBlobBytes = 0;
    if (!pProgram->CompileEffect(reinterpret_cast<const char*>(source.data()), int32_t(source.size() - 1), key.m_Key,
                                 &pBlob, &nBlobBytes, szName) ||
        !pBlob || nBlobBytes <= 0) {
        pShader->ReleaseProgram();
        // The blob's memory passes to the caller and is released with free on both paths, so
        // CompileEffect must allocate it to match; on failure the pointer may still be null, which
        // free accepts.
        std::free(pBlob);
        return false;
    }
    if (IShaderData* pData = pShader->GetShaderData())
        pData->LookUpParameters(*pShader);
    pShader->InitParameters();
    ++m_nProgramCount;
    const std::string sBlob = Digest(pBlob, uint32_t(nBlobBytes));
    // Recorded even when there is no pack or the write fails. The program is then still shared
    // through m_Owners while its owner stays registered.
    m_Blobs[sEntry] = sBlob;
    m_Owners[sBlob] = pShader;
    if (m_pPack && !m_bReadOnly && WritePackFile(m_pPack.Get(), sBlob.c_str(), pBlob, uint32_t(nBlobBytes)))
        m_bWritten = true;
    std::free(pBlob);
    return true;
}

void D3DShaderCache::RefreshPlatform()
{
    m_bInitialised = true;
    const uint16_t uOld = m_uPlatformBits;
    // No shadow renderer exists yet to name its kind.
    m_uPlatformBits =
        m_bPlatformBits ? D3D9PlatformBits(-1, g_pRenderDevice ? g_pRenderDevice->GetDepthFormat() : 0) : 0;
    // The first change from zero is not logged; only a later change of bits already in use is.
    if (uOld != 0 && uOld != m_uPlatformBits)
        g_LogGX.Printf("shader cache: platform bits changed from 0x%x to 0x%x", uOld, m_uPlatformBits);
}

void D3DShaderCache::OpenRelease()
{
    // Set before the cache is opened, because it selects which index OpenCache reads and how
    // ComputeEntryName hashes.
    m_bRelease = true;
    RefreshPlatform();
    OpenCache(m_sPackName.c_str(), 2);
    g_sShaderCachePath.m_bChanged = 0;
}

void D3DShaderCache::ReloadIfPathChanged()
{
    if (!g_sShaderCachePath.m_bChanged)
        return;
    // Cleared before the path is read again, so a change arriving during the reopening is not
    // wiped out and is seen by the next call. The maps are emptied as well, since their names
    // belong to the old pack.
    g_sShaderCachePath.m_bChanged = 0;
    ReleasePack();
    DropEverything();
    OpenCache(m_sPackName.c_str(), 2);
}

void D3DShaderCache::ReleasePack()
{
    m_pPack.Reset();
    m_pPackMemory.Reset();
    m_bReadOnly = m_bWritten = m_bNewPack = false;
}

void D3DShaderCache::DropEverything()
{
    // m_Owners holds plain pointers to the shaders, so it must be emptied together with them.
    DropAllShaders();
    m_Owners.clear();
    m_Blobs.clear();
    m_Entries.clear();
}

// Works on a memory copy of the pack file, or on a new empty pack when the file is absent or
// cannot be opened. Boot mode 0 ignores the boot list, 1 loads all of it before returning, and any
// other value leaves it for PrecompileStep to work through.
void D3DShaderCache::OpenCache(const char* szPackName, int32_t nBootMode)
{
    // The render thread opens the cache while a script may replace the path: a copy under its lock.
    const std::string sPath = g_sShaderCachePath.Get() + (szPackName ? szPackName : "");
    ReleasePack();
    TAV::RefPtr<TAV::IBlock> pMemory;
    TAV::CreateMemBlock(pMemory, kPackGrowth);
    TAV::RefPtr<TAV::IPool> pPool;
    const char* szError = nullptr;
    TAV::RefPtr<TAV::IBlock> pFile;
    if (TAV::FS::Exists(sPath.c_str()) && !TAV::FS::Open(pFile, sPath.c_str(), kOpenRead) && pFile) {
        szError = TAV::CopyBlock(pFile, pMemory);
        if (!szError)
            szError = TAV::OpenBlockPool(pPool, pMemory);
    } else {
        m_bNewPack = true;
        szError = TAV::CreateBlockPool(pPool, pMemory);
    }
    if (szError || !pPool) {
        g_LogGX.Printf("shader cache %s: Invalid Format", sPath.c_str());
        // m_pPack stays null here. The cache still works without it: blobs are not found, sources
        // are compiled, and nothing is written.
        return;
    }
    m_pPackMemory = pMemory;
    TAV::CreatePackFS(m_pPack, pPool);

    // With shader debugging on, the index is left unread, so entries have no known blobs and are
    // compiled from source.
    if (g_nEnableShaderDebug == 0) {
        std::vector<uint8_t> index;
        if (ReadPackFile(m_pPack.Get(), IndexName(m_bRelease), index))
            ReadIndex(reinterpret_cast<const char*>(index.data()), index.size());
    }
    if (nBootMode == 0)
        return;
    std::vector<uint8_t> list;
    if (!ReadPackFile(m_pPack.Get(), "shaders.lst", list))
        return;
    m_BootList.clear();
    m_uNextBoot = 0;
    std::string_view text(reinterpret_cast<const char*>(list.data()), list.size());
    // Runs of line ends count as one break, so CRLF files and blank lines add no empty requests.
    // For "a|X\r\nb" the first round takes three characters, then skips two. Lines over 1023
    // characters are dropped.
    while (!text.empty()) {
        const size_t uEnd = std::min(text.find_first_of("\r\n"), text.size());
        if (uEnd > 0 && uEnd <= kMaxRequestChars)
            m_BootList.emplace_back(text.substr(0, uEnd));
        text.remove_prefix(uEnd);
        text.remove_prefix(std::min(text.find_first_not_of("\r\n"), text.size()));
    }
    if (nBootMode == 1)
        while (PrecompileStep()) {
        }
}

void D3DShaderCache::ReadIndex(const char* pText, size_t uSize)
{
    std::string_view text(pText, uSize);
    while (!text.empty()) {
        const size_t uEnd = size_t(std::find(text.begin(), text.end(), '\n') - text.begin());
        std::string_view line = text.substr(0, uEnd);
        text.remove_prefix(std::min(uEnd + 1, text.size()));
        const size_t uEquals = line.find('=');
        // Malformed lines are skipped without ending the read. The test uEquals < 3 matters for a
        // line such as "[=]", where the equals sign sits at 1 and uEquals - 3 would wrap round.
        if (line.size() < 3 || line[0] != '[' || line[2] != ']' || uEquals == std::string_view::npos || uEquals < 3)
            continue;
        // The key runs from behind the tag to the first equals sign: in "[b]12=ab" that sign is at
        // 5, giving key "12" and value "ab". A line met later replaces an earlier one with the
        // same key.
        const std::string sKey(line.substr(3, uEquals - 3));
        const std::string sValue(line.substr(uEquals + 1));
        if (line[1] == 's') {
            const size_t uBar = sKey.find('|');
            if (uBar == std::string::npos)
                continue;
            ShaderCacheKey key;
            if (!ShaderKey::Parse(sKey.c_str() + uBar, key.m_Key))
                continue;
            key.m_idName = TAV::StrID(sKey.substr(0, uBar).c_str());
            m_Entries[key] = sValue;
        } else if (line[1] == 'b') {
            m_Blobs[sKey] = sValue;
        }
    }
}

std::string D3DShaderCache::ComposeIndex() const
{
    std::vector<std::string> lines;
    lines.reserve(m_Entries.size() + m_Blobs.size());
    for (const auto& [key, sEntry] : m_Entries)
        lines.push_back("[s]" + RequestText(key) + "=" + sEntry + "\n");
    for (const auto& [sEntry, sBlob] : m_Blobs)
        lines.push_back("[b]" + sEntry + "=" + sBlob + "\n");
    // The maps have no fixed order, so sorting makes equal contents give equal text. It also puts
    // the "[b]" lines ahead of the "[s]" lines.
    std::sort(lines.begin(), lines.end());
    std::string s;
    for (const std::string& line : lines)
        s += line;
    return s;
}

void D3DShaderCache::WriteIndex()
{
    if (!m_pPack || m_bReadOnly)
        return;
    m_bWritten = true;
    const std::string sIndex = ComposeIndex();
    WritePackFile(m_pPack.Get(), IndexName(m_bRelease), sIndex.data(), uint32_t(sIndex.size()));
}

// Loads at most two requests per call and returns true while lines remain. With five lines the
// first two calls return true, and the third loads the last one, clears the list and returns
// false.
bool D3DShaderCache::PrecompileStep()
{
    int nLoaded = 0;
    while (m_uNextBoot < m_BootList.size() && nLoaded < 2) {
        const std::string& sLine = m_BootList[m_uNextBoot++];
        if (sLine.empty())
            continue;
        ShaderKey key;
        ShaderKey::Parse(sLine.c_str(), key);
        const TAV::StrID name(sLine.substr(0, sLine.find('|')).c_str());
        // Boot lines are taken as written, without the lighting and gloss-map overrides. The flag
        // is read by GetShader and must be cleared straight after, or ordinary requests would skip
        // the overrides too.
        m_bExactKeys = true;
        GetShader(name, &key, true);
        m_bExactKeys = false;
        ++nLoaded;
    }
    if (m_uNextBoot < m_BootList.size())
        return true;
    m_BootList.clear();
    m_uNextBoot = 0;
    return false;
}

// Rebuilds the matching shaders in place, so pointers held elsewhere stay valid; a null filter
// takes them all. The count is of shaders tried, not of those that got a program. LoadShader must
// not file new shaders, since m_Master is being walked.
int32_t D3DShaderCache::ReloadEffect(const char* szFilter)
{
    int32_t nCount = 0;
    for (auto& [key, pShader] : m_Master) {
        if (szFilter && !TAV::EqualNoCaseAscii(key.m_idName.c_str(), szFilter))
            continue;
        if (const auto itEntry = m_Entries.find(key); itEntry != m_Entries.end()) {
            if (const auto itBlob = m_Blobs.find(itEntry->second); itBlob != m_Blobs.end()) {
                // Another entry may name the same blob. Left in m_Owners, this record could hand
                // that entry a shader whose program has since been replaced. It goes first because
                // the blob's name is read from the record erased next.
                m_Owners.erase(itBlob->second);
                m_Blobs.erase(itBlob);
            }
            // Forces the entry name to be computed anew, so that outside release mode it follows
            // the current source text.
            m_Entries.erase(itEntry);
        }
        LoadShader(pShader, key);
        ++nCount;
    }
    return nCount;
}

std::string D3DShaderCache::GetEntryName(const ShaderCacheKey& key) const
{
    const auto it = m_Entries.find(key);
    return it == m_Entries.end() ? std::string() : it->second;
}

// Takes what GetEntryName returns, so the two calls chained follow a request to its blob as
// LoadShader does, but without computing or compiling anything.
std::string D3DShaderCache::GetBlobName(const std::string& sEntry) const
{
    const auto it = m_Blobs.find(sEntry);
    return it == m_Blobs.end() ? std::string() : it->second;
}

}  // namespace GX
