// Tests of the Direct3D shader cache over a stand-in program: entry and blob names, compiling into the in-memory pack, sharing identical blobs, the index round trip, boot lists, blobs that are missing or do not match their name, and the source-size limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Gx/Shader/gxD3DShaderCache.h"
#include "Gx/Shader/gxShader.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Gx/Shader/gxShaderProgram.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crMD5.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsMount.h"
#include "support/CapturedOutput.h"
#include "support/TempFolder.h"

namespace {

// Compiles to "blob:" and the source's first line (so effects that differ only below their
// first line compile to identical blobs); accepts any blob starting with "blob:".
struct StubProgram : GX::ShaderProgram {
    static inline int s_nCompiles = 0;
    static inline int s_nLoads = 0;
    bool CreateFromData(const void* pData, int32_t nSize) override
    {
        ++s_nLoads;
        return nSize >= 5 && std::memcmp(pData, "blob:", 5) == 0;
    }
    bool CompileEffect(const char* szSource, int32_t, const GX::ShaderKey&, void** ppBlob, int32_t* pnBytes,
                       const char*) override
    {
        ++s_nCompiles;
        const std::string s = "blob:" + std::string(szSource, std::strcspn(szSource, "\n"));
        *ppBlob = std::malloc(s.size());
        std::memcpy(*ppBlob, s.data(), s.size());
        *pnBytes = int32_t(s.size());
        return true;
    }
    int32_t GetParameter(TAV::StrID, int32_t*) override { return 0; }
    void SetTexture(int32_t, int32_t) override {}
    void SetConstants(int32_t, const float*, int32_t) override {}
    void SetInt(int32_t, int32_t) override {}
    void SetBool(int32_t, bool) override {}
    void Bind() override {}
};
GX::ShaderProgram* MakeStub() { return new StubProgram; }

std::string Md5(const std::string& s)
{
    TAV::IHash* pHash = TAV::CreateMD5Hash();
    pHash->Update(s.data(), uint32_t(s.size()));
    pHash->Final();
    std::string sHex = pHash->GetHexDigest();
    delete pHash;
    return sHex;
}

GX::ShaderKey Key(const char* szDefines)
{
    GX::ShaderKey key;
    GX::ShaderKey::Parse(szDefines, key);
    return key;
}

class gxD3DShaderCache : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(TAV::FS::CreateFileSystemTree(m_dir.Root().c_str()), nullptr);
        m_dir.WriteFile("Packs/readme.txt", "");
        StubProgram::s_nCompiles = StubProgram::s_nLoads = 0;
    }
    void TearDown() override
    {
        delete m_pCache;
        GX::g_nExpDeferredLighting.Set(1);
        GX::g_nEnableShaderDebug.Set(0);
        GX::g_nEnableShaderCompilation.Set(1);
        TAV::FS::DestroyFileSystemTree();
    }
    // Writes "Packs/ShaderCache.qpk" from (name, content) files, then opens a cache in release
    // mode over it (with no files, over no pack at all).
    void Open(const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        if (!files.empty()) {
            std::vector<std::string> sources, names;
            for (const auto& [sName, sContent] : files) {
                m_dir.WriteFile("src/" + sName, sContent);
                sources.push_back("src/" + sName);
                names.push_back(sName);
            }
            ASSERT_EQ(TAV::FS::WritePack("Packs/ShaderCache.qpk", sources, names), nullptr);
        }
        m_pCache = new GX::D3DShaderCache("ShaderCache.qpk", MakeStub, false);
        m_pCache->OpenRelease();
    }
    GX::Shader* Get(const char* szEffect, const char* szDefines = "")
    {
        const GX::ShaderKey key = Key(szDefines);
        return m_pCache->GetShader(TAV::StrID(szEffect), &key, true);
    }
    std::string PackFile(const char* szName)
    {
        TAV::RefPtr<TAV::IBlock> pBlock;
        if (!m_pCache->GetPack() || m_pCache->GetPack()->Open(pBlock, szName, 0x11) || !pBlock)
            return "<missing>";
        std::vector<uint8_t> bytes;
        TAV::ReadBlockGrowing(pBlock.Get(), 0, pBlock->GetSize(), bytes);
        return std::string(bytes.begin(), bytes.end());
    }
    std::string EntryOf(const char* szEffect, const char* szDefines = "")
    {
        const GX::ShaderKey key = Key(szDefines);
        return m_pCache->GetEntryName(m_pCache->MakeCacheKey(TAV::StrID(szEffect), &key, false));
    }

    TEST::TempFolder m_dir;
    GX::D3DShaderCache* m_pCache = nullptr;
};

TEST(gxD3DShaderCacheNames, DigestsAreRfc1321)
{
    struct Case {
        const char* szText;
        const char* szDigest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szText);
        EXPECT_EQ(Md5(c.szText), c.szDigest);
    }
}

TEST(gxD3DShaderCacheNames, PlatformBitsOfShadowKindAndDepthFormat)
{
    struct Case {
        int32_t nShadow, nDepth;
        uint16_t uBits;
    } cases[] = {{-1, 0, 0},      {0, 0, 0x10},    {1, 0, 0x8},    {2, 0, 0x20},   {3, 0, 0},
                 {-1, 26, 0x80},  {-1, 33, 0x80},  {0, 34, 0x110}, {-1, 30, 0},    {1, 26, 0x88}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nShadow) + " " + std::to_string(c.nDepth));
        EXPECT_EQ(GX::D3D9PlatformBits(c.nShadow, c.nDepth), c.uBits);
    }
}

// In release mode the entry name is the digest of the effect name, the ten flag words and the
// rest defines ordered by length and bytes, so the order the defines were written in does not
// change it.
TEST_F(gxD3DShaderCache, EntryNameIsTheDigestOfNameFlagsAndSortedRestDefines)
{
    m_dir.WriteFile("Shaders/Mesh.fx", "mesh\n");
    Open();
    Get("Mesh.fx", "|ZZ|A|BB");
    Get("Mesh.fx", "|BB|ZZ|A");
    uint32_t flags[10] = {};
    flags[2] = GX::kPassExpLight;  // the deferred-lighting override is on by default
    const std::string sExpected =
        Md5("Mesh.fx" + std::string(reinterpret_cast<const char*>(flags), sizeof(flags)) + "A" + "BB" + "ZZ");
    EXPECT_EQ(EntryOf("Mesh.fx", "|ZZ|A|BB"), sExpected);
    EXPECT_EQ(EntryOf("Mesh.fx", "|BB|ZZ|A"), sExpected);
    EXPECT_EQ(StubProgram::s_nCompiles, 1) << "the second permutation finds the first one's blob";
}

// Compiling files the blob under its digest; two permutations that compile to the same bytes
// name the same blob (which a later load then shares, see the shipped pack below).
TEST_F(gxD3DShaderCache, CompiledBlobsGoIntoThePackUnderTheirDigest)
{
    m_dir.WriteFile("Shaders/A.fx", "same\nA");
    m_dir.WriteFile("Shaders/B.fx", "same\nB");
    Open();
    GX::Shader* pA = Get("A.fx");
    GX::Shader* pB = Get("B.fx", "|SOMETHING");
    ASSERT_NE(pA->m_pProgram.Get(), nullptr);
    ASSERT_NE(pB->m_pProgram.Get(), nullptr);
    EXPECT_EQ(pA->m_nSerial, 0);
    EXPECT_EQ(pB->m_nSerial, 1);
    EXPECT_EQ(StubProgram::s_nCompiles, 2);
    EXPECT_EQ(m_pCache->GetProgramCount(), 2) << "each compile makes a program, shared or not";
    const std::string sBlob = m_pCache->GetBlobName(EntryOf("A.fx"));
    EXPECT_EQ(sBlob, Md5("blob:same"));
    EXPECT_EQ(m_pCache->GetBlobName(EntryOf("B.fx", "|SOMETHING")), sBlob);
    EXPECT_EQ(PackFile(sBlob.c_str()), "blob:same");
    EXPECT_EQ(Get("A.fx"), pA) << "the master map answers the same request";
}

TEST_F(gxD3DShaderCache, IndexIsSortedAndReadsBack)
{
    m_dir.WriteFile("Shaders/A.fx", "a");
    m_dir.WriteFile("Shaders/B.fx", "b");
    Open();
    Get("B.fx", "|X");
    Get("A.fx");
    const std::string sIndex = m_pCache->ComposeIndex();
    std::vector<std::string> lines;
    for (size_t uAt = 0; uAt < sIndex.size();) {
        const size_t uEnd = sIndex.find('\n', uAt);
        lines.push_back(sIndex.substr(uAt, uEnd - uAt));
        uAt = uEnd + 1;
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    EXPECT_EQ(lines[0].substr(0, 3), "[b]");
    EXPECT_EQ(lines[2], "[s]A.fx|EXPLIGHT=" + EntryOf("A.fx"));
    EXPECT_EQ(lines[3], "[s]B.fx|EXPLIGHT|X=" + EntryOf("B.fx", "|X"));

    GX::D3DShaderCache second("ShaderCache.qpk", MakeStub, false);
    second.ReadIndex(sIndex.data(), sIndex.size());
    second.ReadIndex("[s]NoBar.fx=0123\n[x]A=B\nbroken\n[s=\n", 32);
    EXPECT_EQ(second.ComposeIndex(), sIndex) << "lines without a bar or of no kind are skipped";

    delete m_pCache;
    m_pCache = nullptr;
    EXPECT_FALSE(m_dir.Exists("Packs/ShaderCache.qpk")) << "the pack file is never written";
}

// A pack made elsewhere: the index leads to the blob, which loads without compiling and is shared
// by every request that names it; the boot list loads two entries per step. In release mode a
// request's entry name needs no "[s]" line: it is the digest of its name and flags.
TEST_F(gxD3DShaderCache, ShippedPackLoadsWithoutCompilingAndBootsTwoPerStep)
{
    const std::string sBlob = "blob:shipped";
    const std::string sBlobName = Md5(sBlob);
    const std::string sNoFlags(40, '\0');
    std::string sIndex = "[s]Sun.fx|X=" + Md5("sun") + "\n[b]" + Md5("sun") + "=" + sBlobName + "\n";
    for (const char* szEffect : {"Water.fx", "Sky.fx"})
        sIndex += "[b]" + Md5(szEffect + sNoFlags) + "=" + sBlobName + "\n";
    Open({{"index.gm.txt", sIndex}, {sBlobName, sBlob}, {"shaders.lst", "Water.fx\r\n\r\nSky.fx\nSun.fx|X\n"}});
    ASSERT_TRUE(m_pCache->PrecompileStep());
    EXPECT_FALSE(m_pCache->PrecompileStep());
    EXPECT_FALSE(m_pCache->PrecompileStep()) << "an exhausted list stays empty";
    EXPECT_EQ(StubProgram::s_nCompiles, 0);
    EXPECT_EQ(StubProgram::s_nLoads, 1) << "one blob, one program";
    m_pCache->Publish();
    GX::g_nExpDeferredLighting.Set(0);  // so that the lookups below ask for the keys as written
    // "Water.fx" has no bar: its key is all zero (with the cache's platform bits, here none).
    GX::Shader* pWater = m_pCache->GetShader(TAV::StrID("Water.fx"), nullptr, false);
    ASSERT_NE(pWater, nullptr);
    EXPECT_EQ(pWater->m_Key, GX::ShaderKey());
    ASSERT_NE(pWater->m_pProgram.Get(), nullptr);
    const GX::ShaderKey x = Key("|X");
    for (GX::Shader* pOther : {m_pCache->GetShader(TAV::StrID("Sky.fx"), nullptr, false),
                               m_pCache->GetShader(TAV::StrID("Sun.fx"), &x, false)}) {
        ASSERT_NE(pOther, nullptr);
        EXPECT_EQ(pOther->m_pProgram.Get(), pWater->m_pProgram.Get()) << "shared, not loaded again";
    }
}

// A blob whose bytes do not give its name is not used: with the source at hand the effect is
// compiled again, without it the shader has no program; both are logged.
TEST_F(gxD3DShaderCache, BlobThatDoesNotMatchItsNameIsNotUsed)
{
    m_dir.WriteFile("Shaders/Tree.fx", "tree");
    const std::string sName = Md5("blob:original");
    std::string sIndex;
    for (const char* szEffect : {"Tree.fx", "Bush.fx"})
        sIndex += "[s]" + std::string(szEffect) + "|EXPLIGHT=" + Md5(szEffect) + "\n[b]" + Md5(szEffect) + "=" +
                  sName + "\n";
    Open({{"index.gm.txt", sIndex}, {sName, "blob:tampered"}});
    TAV::Debug::SetDebuggerOutput(true);
    for (const char* szEffect : {"Tree.fx", "Bush.fx"}) {
        SCOPED_TRACE(szEffect);
        const bool bSource = std::strcmp(szEffect, "Tree.fx") == 0;
        StubProgram::s_nLoads = StubProgram::s_nCompiles = 0;
        TEST::CaptureStderr();
        GX::Shader* pShader = Get(szEffect);
        const std::string sLog = TEST::GetCapturedStderr();
        EXPECT_NE(sLog.find("does not match its name"), std::string::npos) << sLog;
        EXPECT_EQ(StubProgram::s_nLoads, 0) << "the tampered bytes never reach the program";
        EXPECT_EQ(StubProgram::s_nCompiles, bSource ? 1 : 0);
        EXPECT_EQ(pShader->m_pProgram.Get() != nullptr, bSource);
        EXPECT_EQ(m_pCache->GetBlobName(Md5(szEffect)), bSource ? Md5("blob:tree") : "");
    }
}

TEST_F(gxD3DShaderCache, BlobMissingFromThePackIsCompiledOnce)
{
    m_dir.WriteFile("Shaders/Rock.fx", "rock");
    const std::string sEntry = Md5("rock entry");
    Open({{"index.gm.txt", "[s]Rock.fx|EXPLIGHT=" + sEntry + "\n[b]" + sEntry + "=" + Md5("gone") + "\n"}});
    GX::Shader* pShader = Get("Rock.fx");
    EXPECT_NE(pShader->m_pProgram.Get(), nullptr);
    EXPECT_EQ(StubProgram::s_nCompiles, 1);
    EXPECT_EQ(m_pCache->GetBlobName(sEntry), Md5("blob:rock"));
}

TEST_F(gxD3DShaderCache, SourcesUpToTheLimitCompileAndNothingElseDoes)
{
    struct Case {
        const char* szEffect;
        size_t uBytes;  // 0: no file
        bool bProgram;
    } cases[] = {
        {"Exact.fx", GX::kMaxEffectSourceBytes, true},
        {"Over.fx", GX::kMaxEffectSourceBytes + 1, false},
        {"Small.FX", 10, true},
        {"NotAnEffect.txt", 10, false},
        {"Missing.fx", 0, false},
    };
    for (const Case& c : cases)
        if (c.uBytes)
            m_dir.WriteFile(std::string("Shaders/") + c.szEffect, std::string(c.uBytes, 'x'));
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szEffect);
        EXPECT_EQ(Get(c.szEffect)->m_pProgram.Get() != nullptr, c.bProgram);
    }
    GX::g_nEnableShaderCompilation.Set(0);
    EXPECT_EQ(Get("Small.FX", "|OTHER")->m_pProgram.Get(), nullptr) << "compilation switched off";
}

TEST_F(gxD3DShaderCache, OverridesAndDebugModeShapeTheRequest)
{
    m_dir.WriteFile("Shaders/Lit.fx", "lit");
    Open();
    GX::Shader* pWith = Get("Lit.fx");
    GX::g_nExpDeferredLighting.Set(0);
    GX::Shader* pWithout = Get("Lit.fx");
    EXPECT_NE(pWith, pWithout) << "the EXPLIGHT bit follows gx.ExpDeferredLighting";
    EXPECT_EQ(pWithout->m_Key.m_uPassDefines & GX::kPassExpLight, 0u);

    GX::g_nForceGlossMapsOff.Set(1);
    GX::ShaderKey gloss;
    gloss.m_uDefines = 0x18 | 0x1;
    EXPECT_EQ(m_pCache->MakeCacheKey(TAV::StrID("Lit.fx"), &gloss, false).m_Key.m_uDefines, 0x1u);
    EXPECT_EQ(m_pCache->MakeCacheKey(TAV::StrID("Lit.fx"), &gloss, true).m_Key.m_uDefines, 0x19u);
    GX::g_nForceGlossMapsOff.Set(0);

    // With gx.EnableShaderDebug the index is not read: every name is computed afresh.
    delete m_pCache;
    GX::g_nEnableShaderDebug.Set(1);
    Open({{"index.gm.txt", "[s]Lit.fx|EXPLIGHT=" + Md5("x") + "\n"}});
    EXPECT_EQ(EntryOf("Lit.fx"), "");
    Get("Lit.fx");
    EXPECT_NE(EntryOf("Lit.fx"), Md5("x"));
}

TEST_F(gxD3DShaderCache, ReloadEffectRecompilesTheMatchingShaders)
{
    m_dir.WriteFile("Shaders/A.fx", "a1");
    m_dir.WriteFile("Shaders/B.fx", "b1");
    Open();
    GX::Shader* pA = Get("A.fx");
    Get("A.fx", "|X");
    Get("B.fx");
    m_dir.WriteFile("Shaders/A.fx", "a2");
    EXPECT_EQ(m_pCache->ReloadEffect("a.FX"), 2);
    EXPECT_EQ(StubProgram::s_nCompiles, 5);
    EXPECT_EQ(m_pCache->GetBlobName(EntryOf("A.fx")), Md5("blob:a2"));
    EXPECT_NE(pA->m_pProgram.Get(), nullptr);
    EXPECT_EQ(m_pCache->ReloadEffect(nullptr), 3);
}

}  // namespace
