// Tests of the texture manager: ids by name, residency modes and their downgrades, what is bound while a texture reads, releases across threads, and start-up.
#include "Gx/Assets/gxTextureManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Gx/Assets/gxTextureAtlas.h"
#include "Tav/Core/crDebug.h"
#include "support/CapturedOutput.h"
#include "support/TextureFixture.h"

namespace {

// Supplies a small set of textures that differ in what the manager can do with them. Tests call
// Start themselves, so they can choose dynamic residency and add more files first.
class gxTextureManager : public TEST::TextureFixture {
protected:
    void SetUp() override
    {
        TEST::TextureFixture::SetUp();
        AddDds("Textures/a.dds", 64, 64, 7, TEST::kDdsDXT1);
        AddDds("Textures/big.dds", 512, 512, 10, TEST::kDdsDXT5);
        AddDds("Textures/thin.dds", 128, 512, 8, TEST::kDdsDXT1);
        AddDds("Textures/rgb.dds", 8, 8, 1, TEST::kDdsBGR24);
        // The last argument leaves out the header record, so the file exists but the manager has
        // no size or format for it.
        AddDds("Textures/uncached.dds", 8, 8, 1, TEST::kDdsDXT1, false);
        AddFile("Textures/plain.tga", TEST::MakeTga(2, 2, 32, 0x28, TEST::Bytes(16, 0x7F)));
        AddFile("Textures/photo.jpg", TEST::Bytes(16, 0));
    }
    int32_t DefaultDevice() { return Table().Record(GX::g_nDefaultTexture).m_nDevice; }
};

// An id belongs to the requested name, not to the file that was found for it, and does not change
// when the name is asked for again in another mode.
TEST_F(gxTextureManager, NamesGiveStableIds)
{
    Start(false);
    // An empty name and a bare folder name no texture, so they give -1 and not an id with an
    // invalid record.
    for (const char* szName : {"", "Textures/"}) {
        SCOPED_TRACE(szName);
        EXPECT_EQ(Manager().GetTexture(szName, GX::kResidencyAsync), -1);
    }
    EXPECT_EQ(Manager().GetTexture(nullptr, GX::kResidencyAsync), -1);
    const GX::TextureId nA = Manager().GetTexture("Textures/a.dds", GX::kResidencyAsync);
    ASSERT_NE(nA, -1);
    EXPECT_EQ(Manager().GetTexture("Textures/a.dds", GX::kResidencyWhole), nA);
    EXPECT_NE(Manager().GetTexture("Textures/big.dds", GX::kResidencyAsync), nA);
    // A name whose file is missing resolves to the same base with another extension.
    const GX::TextureId nTga = Manager().GetTexture("Textures/a.tga", GX::kResidencyAsync);
    EXPECT_STREQ(Manager().GetTextureName(nTga), "Textures/a.tga");
    EXPECT_STREQ(Table().Record(nTga).m_File.c_str(), "Textures/a.dds");
    // Asynchronous mode is kept because the file found is a DDS; a real TGA is downgraded to whole
    // loading in the next test.
    EXPECT_EQ(Table().Record(nTga).m_uMode, GX::kResidencyAsync);
    EXPECT_EQ(Manager().GetTextureFormat(nTga), GX::kFormatDXT1);
    const TAV::Point size = Manager().GetTextureSize(nTga);
    EXPECT_EQ(size.x, 64);
    EXPECT_EQ(size.y, 64);
    // Queries on -1 and on ids beyond the table.
    EXPECT_STREQ(Manager().GetTextureName(-1), "");
    EXPECT_EQ(Manager().GetTextureFormat(-1), -1);
    EXPECT_EQ(Manager().GetTextureSize(-1).x, 0);
    // An id past the end of the table is answered like -1, with a size of 0.
    EXPECT_EQ(Manager().GetTextureSize(100000).x, 0);
}

TEST_F(gxTextureManager, ModesAreDowngradedWhereTheyCannotServe)
{
    const struct {
        const char* szName;
        bool bDynamic;
        uint8_t uAsked, uGot;
    } cases[] = {
        {"Textures/big.dds", false, GX::kResidencyDynamic, GX::kResidencyAsync},
        {"Textures/big.dds", true, GX::kResidencyDynamic, GX::kResidencyDynamic},
        {"Textures/plain.tga", true, GX::kResidencyAsync, GX::kResidencyWhole},
        {"Textures/plain.tga", true, GX::kResidencyDynamic, GX::kResidencyWhole},
        {"Textures/rgb.dds", false, GX::kResidencyAsync, GX::kResidencyWhole},
        {"Textures/thin.dds", true, GX::kResidencyDynamic, GX::kResidencyAsync},
        {"Textures/a.dds", true, GX::kResidencyWhole, GX::kResidencyWhole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szName) + (c.bDynamic ? " dynamic" : ""));
        // Started and shut down for each case: the switch is chosen at the start, and an id left
        // over from "big.dds" in the first case would otherwise answer for the second.
        Start(c.bDynamic);
        const GX::TextureId nId = Manager().GetTexture(c.szName, c.uAsked);
        EXPECT_EQ(Table().Record(nId).m_uMode, c.uGot);
        GX::ShutdownTextures();
    }
}

// Covers the ways a texture can fail to be usable, which all end with the default texture bound: a
// bad id, a file without a header record, and a file shorter than its record promises.
TEST_F(gxTextureManager, InvalidTexturesBindTheDefault)
{
    // Files that end inside the levels their header records list: DXT1 read whole and by the
    // asynchronous reads, 24-bit parsed whole, and a cube record of 1024 x 1024 over a 32 KB file.
    struct Damaged {
        const char* szName;
        uint8_t uMode;
    };
    const Damaged damaged[] = {
        {"Textures/short.dds", GX::kResidencyWhole},
        {"Textures/shortasync.dds", GX::kResidencyAsync},
        {"Textures/shortrgb.dds", GX::kResidencyWhole},
        {"Textures/hugecube.dds", GX::kResidencyAsync},
    };
    for (const Damaged& d : damaged) {
        const std::string sName = d.szName;
        if (sName == "Textures/hugecube.dds") {
            // The real cube is 64 x 64, but its record is changed to claim 1024 x 1024. One DXT1
            // face of that size needs 256 * 256 * 8 = 524288 bytes, far more than the 32768 the
            // file is given.
            TEST::Bytes cube = TEST::MakeDdsCube(64, 1, TEST::kDdsDXT1, 0x3F);
            GX::TextureHeader header;
            ASSERT_TRUE(GX::ReadTextureHeader(cube.data(), cube.size(), header));
            header.m_nWidth = header.m_nHeight = 1024;
            AddHeader(sName, header);
            cube.resize(32768);
            AddFile(sName, cube);
            continue;
        }
        TEST::Bytes file = AddDds(sName, 64, 64, 7, sName == "Textures/shortrgb.dds" ? TEST::kDdsBGR24 : TEST::kDdsDXT1);
        // The header record made by AddDds still describes the full file. For DXT1 the missing 100
        // bytes take away the four smallest levels, 8 + 8 + 8 + 32 = 56 bytes, and 44 bytes of the
        // 16 x 16 level.
        file.resize(file.size() - 100);
        AddFile(sName, file);
    }
    Start(false);
    ASSERT_NE(GX::g_nDefaultTexture, -1);
    // The default texture loads when asked for itself only.
    EXPECT_EQ(Manager().GetDeviceTexture(-1), -1);
    const int32_t nDefault = Manager().GetDeviceTexture(GX::g_nDefaultTexture);
    ASSERT_NE(nDefault, -1);
    // Cleared after the default has loaded, so the checks for CreateTexture further down see the
    // calls of bad textures alone.
    m_device.ClearCalls();
    for (const char* szName : {"Textures/photo.jpg", "Textures/uncached.dds", "Textures/none.xyz"}) {
        SCOPED_TRACE(szName);
        const GX::TextureId nId = Manager().GetTexture(szName, GX::kResidencyAsync);
        EXPECT_EQ(Manager().GetDeviceTexture(nId), nDefault);
    }
    EXPECT_EQ(Manager().GetDeviceTexture(-1), nDefault);
    EXPECT_EQ(Manager().GetDeviceTexture(123456), nDefault);
    // A damaged file turns its record invalid with one line naming it, before any device
    // texture is made for it.
    TAV::Debug::SetDebuggerOutput(true);
    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.szName);
        const GX::TextureId nId = Manager().GetTexture(d.szName, d.uMode);
        // The capture starts before the first use because a whole load reports within
        // GetDeviceTexture, while an asynchronous one may report later, by the time AwaitRead
        // returns.
        TEST::CaptureStderr();
        Manager().GetDeviceTexture(nId);
        AwaitRead(nId);
        const std::string sLog = TEST::GetCapturedStderr();
        EXPECT_EQ(Manager().GetDeviceTexture(nId), nDefault);
        EXPECT_TRUE(Table().Record(nId).IsInvalid());
        const std::string sLine = std::string("ERROR: Texture '") + d.szName + "' is damaged: ";
        EXPECT_NE(sLog.find(sLine), std::string::npos) << sLog;
        // The first and last occurrence are the same, so the line was written once, although
        // GetDeviceTexture was called again after the failure.
        EXPECT_EQ(sLog.find(sLine), sLog.rfind(sLine)) << sLog;
    }
    EXPECT_TRUE(m_device.CallsTo("CreateTexture").empty());
    EXPECT_TRUE(m_device.CallsTo("CreateCubeTexture").empty());
    // Creating one anyway says why in the "GX" log.
    const GX::TextureId nUncached = Manager().GetTexture("Textures/uncached.dds", GX::kResidencyAsync);
    TEST::CaptureStderr();
    // GetDeviceTexture falls back without creating anything, so creation is called directly here
    // to reach the message.
    EXPECT_FALSE(Table().CreateDeviceTexture(nUncached));
    const std::string sLog = TEST::GetCapturedStderr();
    EXPECT_NE(sLog.find("ERROR: Can not create texture for 'Textures/uncached.dds' (info not loaded/valid)"), std::string::npos)
        << sLog;
}

// In whole mode the first GetDeviceTexture returns the finished texture, with no wait and no read
// left counted. A second call gives the same device texture again.
TEST_F(gxTextureManager, WholeTexturesLoadOnFirstUse)
{
    Start(false);
    const GX::TextureId nTga = Manager().GetTexture("Textures/plain.tga", GX::kResidencyWhole);
    const GX::TextureId nDds = Manager().GetTexture("Textures/a.dds", GX::kResidencyWhole);
    const int32_t nTgaDevice = Manager().GetDeviceTexture(nTga);
    const int32_t nDdsDevice = Manager().GetDeviceTexture(nDds);
    ASSERT_NE(nTgaDevice, -1);
    ASSERT_NE(nDdsDevice, -1);
    EXPECT_NE(nTgaDevice, nDdsDevice);
    EXPECT_EQ(Manager().GetDeviceTexture(nDds), nDdsDevice);
    EXPECT_EQ(m_device.Find(nDdsDevice)->m_Levels[0], TEST::Pattern(TEST::DdsLevelBytes(64, 64, TEST::kDdsDXT1), 0));
    EXPECT_EQ(Table().GetReadCount(), 0u);
}

// While a mode-1 texture reads, the fallback atlas's texture (-1 here: it has no entries) and
// its remap are bound; afterwards the texture itself with the identity.
TEST_F(gxTextureManager, AsyncTexturesBindTheFallbackWhileReading)
{
    Start(false);
    const GX::TextureId nId = Manager().GetTexture("Textures/big.dds", GX::kResidencyAsync);
    {
        // Holds the file reads back while it is in scope, so the reading state can be checked
        // without a race. The closing brace lets the read go on, and so AwaitRead has to come
        // after it.
        TEST::IoGate gate;
        EXPECT_EQ(Manager().GetDeviceTexture(nId), -1);
        EXPECT_EQ(Manager().GetLoadState(nId), GX::kLoadReading);
        EXPECT_FALSE(GX::AreTextureReadsDone());
        const GX::TextureRemap remap = Manager().GetTextureRemap(nId);
        EXPECT_EQ(remap.m_fUScale, 1.0f);
    }
    AwaitRead(nId);
    EXPECT_EQ(Manager().GetLoadState(nId), GX::kLoadDone);
    EXPECT_TRUE(GX::AreTextureReadsDone());
    const int32_t nDevice = Manager().GetDeviceTexture(nId);
    ASSERT_NE(nDevice, -1);
    EXPECT_EQ(nDevice, Table().Record(nId).m_nDevice);
    // Compares the bytes of the top level with the file's pattern, to show that the texture now
    // bound holds its data and is not just a valid handle.
    EXPECT_EQ(m_device.Find(nDevice)->m_Levels[0], TEST::Pattern(TEST::DdsLevelBytes(512, 512, TEST::kDdsDXT5), 0));
}

// A release made on another thread is put off until Update runs on this one, where the device
// texture is then destroyed.
TEST_F(gxTextureManager, ReleasesFromOtherThreadsWaitForUpdate)
{
    Start(false);
    const GX::TextureId nId = Manager().GetTexture("Textures/a.dds", GX::kResidencyAsync);
    Manager().GetDeviceTexture(nId);
    AwaitRead(nId);
    const int32_t nDevice = Manager().GetDeviceTexture(nId);
    ASSERT_NE(nDevice, -1);
    // Joined at once, so the release has certainly been made before the next line. That the
    // texture is still there is therefore the deferral at work, not timing.
    std::thread([&] { Manager().ReleaseTexture(nId); }).join();
    EXPECT_EQ(Table().Record(nId).m_nDevice, nDevice);
    EXPECT_NE(m_device.Find(nDevice), nullptr);
    Manager().Update();
    EXPECT_EQ(Table().Record(nId).m_nDevice, -1);
    EXPECT_EQ(m_device.Find(nDevice), nullptr);
    // The id stays valid and loads again on its next use.
    EXPECT_STREQ(Manager().GetTextureName(nId), "Textures/a.dds");
    Manager().GetDeviceTexture(nId);
    // Both outcomes are allowed, as the new read may still be running or may already have
    // finished.
    EXPECT_EQ(Manager().GetLoadState(nId) == GX::kLoadReading || Table().Record(nId).m_nDevice != -1, true);
    AwaitRead(nId);
    EXPECT_NE(Manager().GetDeviceTexture(nId), -1);
}

TEST_F(gxTextureManager, ATextureStillReadingIsReleasedAfterItsRead)
{
    Start(false);
    const GX::TextureId nId = Manager().GetTexture("Textures/big.dds", GX::kResidencyAsync);
    {
        // The read stays pending inside this block, so the release meets a texture that cannot be
        // freed yet. Two updates check that the request is neither carried out early nor lost
        // after the first try.
        TEST::IoGate gate;
        Manager().GetDeviceTexture(nId);
        Manager().ReleaseTexture(nId);
        Manager().Update();
        Manager().Update();
        // Still reading: the texture and its locked levels stay.
        EXPECT_NE(Table().Record(nId).m_nDevice, -1);
        EXPECT_EQ(Table().GetReadCount(), 1u);
    }
    AwaitRead(nId);
    // The release waited for this: the first update after the read frees the device texture and
    // sets the load state back to none.
    Manager().Update();
    EXPECT_EQ(Table().Record(nId).m_nDevice, -1);
    EXPECT_EQ(Table().Record(nId).m_uLoadState, GX::kLoadNone);
    EXPECT_EQ(Table().GetReadCount(), 0u);
    // By name, and an unknown name does nothing.
    Manager().ReleaseByName("Textures/never.dds");
    Manager().ReleaseByName("");
    // A copy, because ReleaseAndReset sets the id it is given to -1.
    GX::TextureId nReset = nId;
    Manager().ReleaseAndReset(nReset);
    EXPECT_EQ(nReset, -1);
}

// Effect binding's lookup by name: the fallback while the texture reads, then the texture.
TEST_F(gxTextureManager, ShadersLookTexturesUpByName)
{
    // Looked up before Start: the hook must answer with no texture even while the manager is not
    // running.
    EXPECT_EQ(GX::GetShaderEngineHooks().LookUpTexture("Textures/a.dds").m_nDevice, -1);
    Start(false);
    GX::ShaderTexture texture;
    // The first lookup starts the read and gives the fallback, here -1, so the loop asks again
    // until the device texture appears. 5000 tries with a sleep of 1 ms keep a failed load from
    // hanging the test.
    for (int i = 0; i < 5000 && texture.m_nDevice == -1; ++i) {
        texture = GX::GetShaderEngineHooks().LookUpTexture("Textures/a.dds");
        PLAT::SleepMs(1);
    }
    // The same name gives the id that the lookup used, so the record can be compared with what the
    // shader received.
    const GX::TextureId nId = Manager().GetTexture("Textures/a.dds", GX::kResidencyAsync);
    EXPECT_EQ(texture.m_nDevice, Table().Record(nId).m_nDevice);
    EXPECT_NE(texture.m_nDevice, -1);
    EXPECT_EQ(texture.m_Remap.m_fUScale, 1.0f);
}

// Pins the weights of slots 0 to 9 after BeginFrame. A change to one of them has to be made in
// this list as well.
TEST_F(gxTextureManager, FrameStartSetsTheSlotWeights)
{
    Start(true);
    Manager().BeginFrame();
    const float expected[] = {1.0f, 0.8f, 0.5f, 0.9f, 0.8f, 0.8f, 0.7f, 1.0f, 1.0f, 1.0f};
    for (int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(Manager().GetSlotWeight(i), expected[i]);
    }
}

// The search must go down into subfolders of both UI roots and pick files by the ending
// ".rect.tga", so "UI/plain.tga" is not passed on.
TEST_F(gxTextureManager, InterfaceRectanglesAreFoundRecursively)
{
    AddFile("UI/a.rect.tga", TEST::Bytes(4, 0));
    AddFile("UI/plain.tga", TEST::Bytes(4, 0));
    AddFile("CommonAssets/UI/deep/b.rect.tga", TEST::Bytes(4, 0));
    struct Recorder : GX::IUIRectLoader {
        void Load(const char* szFile) override { m_Seen.emplace_back(szFile); }
        std::vector<std::string> m_Seen;
    } recorder;
    std::vector<std::string>& seen = recorder.m_Seen;
    GX::SetUIRectLoader(&recorder);
    // Reset before the call, so the check at the end shows that LoadUIRects set the flag itself.
    GX::g_bUIRectsLoaded = false;
    GX::LoadUIRects();
    // The recorder is a local, so the global pointer is cleared before it goes out of scope.
    GX::SetUIRectLoader(nullptr);
    // Sorted so that the test does not depend on the order in which folders are searched.
    // "CommonAssets" sorts before "UI", which puts b.rect.tga first.
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].find("b.rect.tga"), std::string::npos);
    EXPECT_NE(seen[1].find("a.rect.tga"), std::string::npos);
    EXPECT_TRUE(GX::g_bUIRectsLoaded);
}

}  // namespace
