// The shader cache of both Direct3D back ends: permutations named by MD5 digests, compiled blobs kept in an in-memory pack with its index and boot list.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Gx/Shader/gxShaderCache.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crRefCount.h"

namespace TAV {
class IFileSystem;
class IBlock;
class IHash;
}  // namespace TAV

namespace GX {

class ShaderProgram;

// The largest effect source the cache compiles.
constexpr uint32_t kMaxEffectSourceBytes = 65536;

// Platform bits of Direct3D 9 permutations: the shadow renderer's kind (0 "SHADOWNV", 1
// "SHADOWATI", 2 "SHADOWXBOX", -1 none) and the device's depth-format id (26 and 33
// "DEPTH_INTZ", 34 "DEPTH_RAWZ").
uint16_t D3D9PlatformBits(int32_t nShadowKind, int32_t nDepthFormat);

// Render thread only. A request (effect, key) leads to an entry name (MD5 of the permutation's
// defining texts) and that to a blob name (MD5 of the compiled blob), under which the blob lives
// in the pack; shaders whose permutations compile to the same blob share one program. The pack
// is read into memory once and never written back to its file: blobs compiled meanwhile and the
// index live in the memory copy only.
class D3DShaderCache : public IShaderCache {
public:
    using ProgramFactory = ShaderProgram* (*)();

    // bPlatformBits: the Direct3D 9 cache, whose permutations carry D3D9PlatformBits.
    D3DShaderCache(const char* szPackName, ProgramFactory pfnFactory, bool bPlatformBits);
    ~D3DShaderCache() override;
    D3DShaderCache(const D3DShaderCache&) = delete;
    D3DShaderCache& operator=(const D3DShaderCache&) = delete;

    Shader* GetShader(TAV::StrID name, const ShaderKey* pKey, bool bCreate) override;
    void MakeReady(Shader*) override {}
    void RefreshPlatform() override;
    void OpenRelease() override;
    void ReloadIfPathChanged() override;
    bool PrecompileStep() override;
    int32_t GetProgramCount() override { return m_nProgramCount; }
    int32_t DumpUsedShaders(const char*) override { return 0; }
    void OpenCache(const char* szPackName, int32_t nBootMode) override;
    int32_t ReloadEffect(const char* szFilter) override;

    // The request as the cache files it: the platform bits in, and (unless bExact) the
    // deferred-lighting and gloss-map overrides applied.
    ShaderCacheKey MakeCacheKey(TAV::StrID name, const ShaderKey* pKey, bool bExact) const;
    // The index text as written into the pack: "[s]" and "[b]" lines, sorted by bytes.
    std::string ComposeIndex() const;
    // Adds the lines of an index text to the entry and blob maps.
    void ReadIndex(const char* pText, size_t uSize);
    // The entry name of a filed request; the empty text when none was computed.
    std::string GetEntryName(const ShaderCacheKey& key) const;
    // The blob name of an entry name; the empty text when none.
    std::string GetBlobName(const std::string& sEntry) const;
    // The open pack (null when none), for whoever inspects what was written into it.
    TAV::IFileSystem* GetPack() const { return m_pPack.Get(); }
    uint16_t GetPlatformBits() const { return m_uPlatformBits; }
    bool IsReleaseMode() const { return m_bRelease; }

private:
    void LoadShader(Shader* pShader, const ShaderCacheKey& key);
    bool CompileInto(Shader* pShader, const ShaderCacheKey& key, const std::string& sEntry);
    // Builds the program from a blob read out of the pack; false when there is no usable blob.
    bool LoadBlob(Shader* pShader, const ShaderCacheKey& key, const std::string& sBlob, bool& bMissing);
    std::string ComputeEntryName(const ShaderCacheKey& key);
    std::string Digest(const void* pData, uint32_t uSize);
    void ReleasePack();
    void WriteIndex();
    void DropEverything();

    ProgramFactory m_pfnFactory;
    bool m_bPlatformBits;
    std::unordered_map<ShaderCacheKey, std::string, ShaderCacheKeyHash> m_Entries;
    std::unordered_map<std::string, std::string> m_Blobs;
    std::unordered_map<std::string, Shader*> m_Owners;
    bool m_bRelease = false;
    TAV::IHash* m_pHasher;
    std::string m_sPackName;
    TAV::RefPtr<TAV::IFileSystem> m_pPack;
    TAV::RefPtr<TAV::IBlock> m_pPackMemory;
    bool m_bReadOnly = false;
    bool m_bWritten = false;
    bool m_bNewPack = false;
    int32_t m_nProgramCount = 0;
    std::vector<std::string> m_BootList;
    size_t m_uNextBoot = 0;
    uint16_t m_uPlatformBits = 0;
    bool m_bInitialised = false;
    bool m_bExactKeys = false;
};

}  // namespace GX
