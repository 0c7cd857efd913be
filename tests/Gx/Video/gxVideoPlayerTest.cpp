// Tests of the video player over IVF/VP8 fixtures encoded in code: opening, handles, timing, skipping, ends, uploads and freeing.
#include "Gx/Video/gxVideoPlayer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Gx/Video/gxVideoDevice.h"
#include "Orb/Script/luaError.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Platform/PlatformVpx.h"
#include "Tav/Core/crDebug.h"
#include "support/EngineScriptTest.h"
#include "support/TempFolder.h"
#include "support/Vp8Fixture.h"

namespace {

// CollectReport gets no context argument, so the running fixture publishes its own list here. It
// is null outside a test, and reports are then dropped.
std::vector<std::string>* s_pReports = nullptr;

void CollectReport(const char* szMessage)
{
    if (s_pReports)
        s_pReports->push_back(szMessage);
}

// Drives the player by hand: the tests choose the clock's value instead of reading real time. The
// script global v names the video under test, and Current, AdvanceTo, Jump and Frame all go
// through it, so a test has to assign v before it relies on them.
class gxVideoPlayer : public TEST::EngineScriptTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the libraries below are opened in its Lua state.
        TEST::EngineScriptTest::SetUp();
        ORB::OpenPointLib(L);
        ORB::OpenBoxLib(L);
        GX::LuaRegisterVideo(L);
        s_pReports = &m_reports;
        m_pPrevObserver = ORB::SetLuaReportObserver(CollectReport);
        // One second at 30 fps with one key frame; two seconds with a key frame every ten
        // frames; three frames. Encoded once for the whole run.
        static const std::string s_sV30 = TEST::MakeVp8Ivf({});
        // The numbers are width, height, frames per second, frame count and key frame interval: 60
        // frames at 30 a second give the two seconds.
        static const std::string s_sK10 = TEST::MakeVp8Ivf({64, 48, 30, 60, 10});
        static const std::string s_sThree = TEST::MakeVp8Ivf({64, 48, 30, 3, 30});
        m_sVideo = s_sV30;
        ASSERT_FALSE(m_sVideo.empty());
        m_folder.WriteFile("v30.ivf", m_sVideo);
        m_folder.WriteFile("k10.ivf", s_sK10);
        m_folder.WriteFile("three.ivf", s_sThree);
        // An IVF file header takes 32 bytes, so 20 bytes end inside it. The next file keeps its
        // full length and loses only the four signature bytes.
        m_folder.WriteFile("short.ivf", m_sVideo.substr(0, 20));
        m_folder.WriteFile("riff.ivf", "RIFF" + m_sVideo.substr(4));
        MountFolder(m_folder);
        // The clock starts at 1000 and not at 0, so the tests count their times from m_nNow.
        m_nNow = 1000;
        GX::UpdateVideos(m_nNow);
    }
    void TearDown() override
    {
        // Videos are stopped while the script state and the observer still exist. The observer
        // goes back before s_pReports is cleared, and the base fixture, set up first, is torn down
        // last.
        GX::StopVideos();
        ORB::SetLuaReportObserver(m_pPrevObserver);
        s_pReports = nullptr;
        TEST::EngineScriptTest::TearDown();
    }
    // The video the global v names.
    GX::Video* Current()
    {
        lua_getglobal(L, "v");
        // The handle is a light userdata whose pointer value is an id, not an address. It is cut
        // to 32 bits and looked up, never dereferenced.
        GX::Video* p = GX::FindVideo(uint32_t(reinterpret_cast<uintptr_t>(lua_touserdata(L, -1))));
        lua_pop(L, 1);
        return p;
    }
    // Moves the video clock to nTo, one update per millisecond, each decode finished before the
    // next update (as the render loop's next frame waits for it).
    void AdvanceTo(int32_t nTo)
    {
        // The target itself is included: from 1000 to 1003 the updates are 1001, 1002 and 1003.
        // The video is looked up again after each update because an update may have freed it.
        while (m_nNow < nTo) {
            GX::UpdateVideos(++m_nNow);
            if (GX::Video* p = Current())
                TAV::WaitForTask(p);
        }
    }
    // Passes the whole gap to the player in a single update, which is how a stalled render loop
    // looks to it. AdvanceTo cannot produce that, since it visits every millisecond.
    void Jump(int32_t nTo)
    {
        m_nNow = nTo;
        GX::UpdateVideos(m_nNow);
        if (GX::Video* p = Current())
            TAV::WaitForTask(p);
    }
    // When the script call is refused, Eval gives "false" and stoi throws, so a dead handle fails
    // the test instead of reading as frame 0.
    int32_t Frame() { return std::stoi(Eval("UIL.videoGetCurrentFrame(v)")); }

    TEST::TempFolder m_folder;
    std::string m_sVideo;
    std::vector<std::string> m_reports;
    ORB::LuaReportObserver m_pPrevObserver = nullptr;
    int32_t m_nNow = 0;
};

TEST_F(gxVideoPlayer, CreationFailuresReportAndGiveFalse)
{
    struct Case {
        const char* m_szCall;
        const char* m_szReport;
    };
    const Case cases[] = {
        {"UIL.videoNew('short.ivf')", "VideoImpl::Init: this is not an IVF file: short.ivf"},
        {"UIL.videoNew('riff.ivf')", "VideoImpl::Init: this is not an IVF file: riff.ivf"},
        {"UIL.videoNew('none.ivf')", "VideoImpl::Init: failed to open movie: none.ivf"},
        {"UIL.videoNew()", "GX::l_videoNew: "},
        {"UIL.videoNew({})", "GX::l_videoNew: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szCall);
        m_reports.clear();
        EXPECT_EQ(Eval(c.m_szCall), "false");
        // Exactly one report per failure, asserted so that the element read next exists.
        ASSERT_EQ(m_reports.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The last two cases therefore pin the reporting function and leave the rest of the
        // message open.
        EXPECT_EQ(m_reports[0].rfind(c.m_szReport, 0), 0u) << m_reports[0];
    }
    // A failed opening must not leave a half-made video in the player's list.
    EXPECT_EQ(GX::GetVideoCount(), 0);
}

TEST_F(gxVideoPlayer, StaleAndForgedHandlesAreRefused)
{
    // The handle w was valid once and is now stale, while v stays alive to show afterwards that
    // the refused calls left it alone.
    Run("v = UIL.videoNew('v30.ivf') w = UIL.videoNew('v30.ivf') UIL.videoDestroy(w)");
    // This has the right Lua type but a value videoNew did not hand out, so only the lookup can
    // refuse it.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(0x12345678)));
    lua_setglobal(L, "forged");
    struct Case {
        const char* m_szCall;
        const char* m_szReport;
    };
    // Two kinds of refusal are told apart: a table or a full userdata from newproxy is not a
    // handle at all ("video expected"), whereas a light userdata that matches no video is "not a
    // live video". A wrong argument count reports the function's name with nothing after the
    // colon.
    const Case cases[] = {
        {"UIL.videoPlay(w)", "GX::l_videoPlay: not a live video"},
        {"UIL.videoPause(forged)", "GX::l_videoPause: not a live video"},
        {"UIL.videoStop({})", "GX::l_videoStop: video expected"},
        {"UIL.videoGetSize(newproxy())", "GX::l_videoGetSize: video expected"},
        {"UIL.videoGetCurrentFrame(v, v)", "GX::l_videoGetCurrentFrame: "},
        {"UIL.videoDestroy(w)", "GX::l_videoDestroy: not a live video"},
        {"UIL.videoDraw(v, box(0, 0, 10, 10))", "GX::l_videoDraw: "},
        {"UIL.videoDraw(forged, box(0, 0, 10, 10), 1)", "GX::l_videoDraw: not a live video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szCall);
        m_reports.clear();
        EXPECT_EQ(Eval(c.m_szCall), "false");
        ASSERT_EQ(m_reports.size(), 1u);
        EXPECT_EQ(m_reports[0], c.m_szReport);
    }
    m_reports.clear();
    EXPECT_EQ(Eval("UIL.videoGetSize(v)"), "(64, 48)");
    EXPECT_EQ(Eval("UIL.videoGetCurrentFrame(v)"), "0");
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(gxVideoPlayer, DrawPassesTheCommandOn)
{
    struct Recorder : GX::IVideoDrawer {
        void Draw(const TAV::Box& box, GX::Video* pVideo, int32_t nA, int32_t nB) override
        {
            m_sDrawn = std::string(pVideo->GetName()) + " " + std::to_string(box.max.x) + " " + std::to_string(nA) +
                       " " + std::to_string(nB);
        }
        std::string m_sDrawn;
    } recorder;
    // The recorder lives on this test's stack, so the drawer has to be set back to null before the
    // test returns.
    GX::SetVideoDrawer(&recorder);
    Run("v = UIL.videoNew('v30.ivf') UIL.videoDraw(v, box(0, 0, 10, 20), 3)");
    // Name, the box's right edge 10, the first number 3, then -1, which stands in when the script
    // leaves out the last argument.
    EXPECT_EQ(recorder.m_sDrawn, "v30.ivf 10 3 -1");
    Run("UIL.videoDraw(v, box(0, 0, 10, 20), 3, 4)");
    EXPECT_EQ(recorder.m_sDrawn, "v30.ivf 10 3 4");
    GX::SetVideoDrawer(nullptr);
}

TEST_F(gxVideoPlayer, UnplayedVideoUploadsItsFirstFrame)
{
    Run("v = UIL.videoNew('v30.ivf')");
    GX::Video* pVideo = Current();
    ASSERT_NE(pVideo, nullptr);
    // Textures are counted against this starting value, so the check does not depend on what else
    // holds some.
    const int32_t nBefore = GX::GetMemoryVideoDevice()->GetLiveTextureCount();
    ASSERT_TRUE(pVideo->PrepareTextures());
    // One texture for each of the planes Y, U and V.
    EXPECT_EQ(GX::GetMemoryVideoDevice()->GetLiveTextureCount(), nBefore + 3);
    pVideo->BindTextures(7, true);
    GX::MemoryVideoDevice* pDevice = GX::GetMemoryVideoDevice();

    // The same first frame through the decoder alone.
    const char* szError = nullptr;
    PLAT::Vp8Decoder* pDecoder = PLAT::CreateVp8Decoder(&szError);
    ASSERT_NE(pDecoder, nullptr);
    uint32_t uSize = 0;
    // The first frame header follows the 32-byte file header. Its first four bytes hold the
    // frame's size, and the header is 12 bytes long, so the data begins at 32 + 12 = 44.
    std::memcpy(&uSize, m_sVideo.data() + 32, 4);
    ASSERT_TRUE(PLAT::DecodeVp8(pDecoder, reinterpret_cast<const uint8_t*>(m_sVideo.data()) + 44, uSize));
    PLAT::Vp8Image image;
    ASSERT_TRUE(PLAT::GetVp8Image(pDecoder, image));
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        GX::MemoryVideoDevice::Image texture = pDevice->GetImage(pDevice->GetBoundTexture(p));
        // The two colour planes have half the width and height of the luma plane: 32 x 24 for a 64
        // x 48 picture.
        const uint32_t w = p ? 32 : 64, h = p ? 24 : 48;
        ASSERT_EQ(texture.m_uWidth, w);
        ASSERT_EQ(texture.m_uHeight, h);
        // Rows are compared one at a time because the decoder's rows lie a stride apart, which may
        // exceed the width, while the texture's rows are packed.
        for (uint32_t y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(&texture.m_texels[y * w], image.m_pPlanes[p] + y * image.m_nStrides[p], w), 0) << y;
    }
    PLAT::DestroyVp8Decoder(pDecoder);
    pVideo->BindTextures(7, false);
    EXPECT_EQ(pDevice->GetBoundTexture(0), -1);
}

TEST_F(gxVideoPlayer, FramesAdvanceAsTheirTimesPass)
{
    Run("v = UIL.videoNew('v30.ivf') UIL.videoPlay(v)");
    const int32_t nStart = m_nNow;
    // Each frame is read once the previous one's time has passed, so around frame n's time
    // n * 1000 / 30 ms the count steps from n + 1 to n + 2.
    for (int32_t n = 1; n < 25; ++n) {
        SCOPED_TRACE(n);
        // For n = 10 the time is 333 ms: the count is 11 at 330 and 12 at 336. The 3 ms on either
        // side absorb rounding and the update in which the decoded frame is taken over, and are
        // far less than the 33 ms between frames.
        const int32_t nTime = n * 1000 / 30;
        AdvanceTo(nStart + nTime - 3);
        EXPECT_EQ(Frame(), n + 1);
        AdvanceTo(nStart + nTime + 3);
        EXPECT_EQ(Frame(), n + 2);
    }
}

TEST_F(gxVideoPlayer, PauseHoldsElapsedTime)
{
    Run("v = UIL.videoNew('v30.ivf') UIL.videoPlay(v)");
    AdvanceTo(m_nNow + 200);
    const int32_t nFrame = Frame();
    Run("UIL.videoPause(v)");
    // Two seconds is longer than the whole one-second video, so if paused time counted, the video
    // would run on to its end.
    AdvanceTo(m_nNow + 2000);
    EXPECT_EQ(Frame(), nFrame);
    Run("UIL.videoPlay(v)");
    AdvanceTo(m_nNow + 10);
    // Ten milliseconds are under one frame's 33 ms, so at most one further frame can fall due
    // after resuming.
    EXPECT_LE(Frame(), nFrame + 1);
    // Counting the results with select shows that videoStop returns nothing at all, not even nil.
    EXPECT_EQ(Eval("select('#', UIL.videoStop(v))"), "0");
    AdvanceTo(m_nNow + 5);
    EXPECT_EQ(Frame(), 0);
}

TEST_F(gxVideoPlayer, StallSkipsToTheNextKeyFrame)
{
    TEST::TempFolder logs;
    // The number of skipped frames is visible only in the log, so logging goes to a temporary
    // folder. The enabled flag is global state and is put back below.
    TAV::Debug::Init((logs.Root() + "logs/").c_str(), (logs.Root() + "crashes/").c_str(), "dump");
    const bool bWasOn = TAV::g_LogSystem.m_bEnabled;
    TAV::g_LogSystem.m_bEnabled = true;
    Run("v = UIL.videoNew('k10.ivf') UIL.videoPlay(v)");
    const int32_t nStart = m_nNow;
    AdvanceTo(nStart + 50);
    // Frames 0 to 2 were read (frame 2 once frame 1's time, 33 ms, had passed).
    EXPECT_EQ(Frame(), 3);
    Jump(nStart + 550);
    // The clock is now 551 ms past the start and frame 2 was due at 66 ms, which gives the 485 ms
    // below. Frame 10 is the first key frame after frame 2, and once it is read the count is 10 +
    // 1 = 11.
    Jump(nStart + 551);
    // 485 ms behind: frames 3 to 9 are dropped and key frame 10 is decoded.
    EXPECT_EQ(Frame(), 11);
    TAV::g_LogSystem.m_bEnabled = bWasOn;
    // The name is asked for while the log is open, and the file is read only after Done has ended
    // logging.
    std::string sLog = TAV::Debug::GetLogFileName();
    TAV::Debug::Done();
    std::ifstream in(sLog);
    std::string sText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Frames 3 to 9 make seven.
    EXPECT_NE(sText.find("VideoImpl::ReadAndDecodeFrame: skipped frames: 7"), std::string::npos) << sText;
}

TEST_F(gxVideoPlayer, EndIsNotifiedEveryTickUntilStopped)
{
    // The callback counts only calls that pass the very handle held in v, so the handle's identity
    // is tested along with the number of calls.
    Run("ends = 0 function videoOnEnd(x) if x == v then ends = ends + 1 end end");
    Run("v = UIL.videoNew('three.ivf') UIL.videoPlay(v)");
    AdvanceTo(m_nNow + 200);
    EXPECT_EQ(GX::GetVideoState(Current()), GX::kVideoEnded);
    EXPECT_EQ(Frame(), 3);
    // The state stays ended between calls, so three calls give three notifications rather than one
    // for the change of state.
    for (int i = 0; i < 3; ++i)
        GX::NotifyVideoEnds();
    EXPECT_EQ(Eval("ends"), "3");
    // Playing again does not rewind: the end is found again.
    Run("UIL.videoPlay(v)");
    AdvanceTo(m_nNow + 5);
    GX::NotifyVideoEnds();
    EXPECT_EQ(Eval("ends"), "4");
    Run("UIL.videoStop(v)");
    GX::NotifyVideoEnds();
    EXPECT_EQ(Eval("ends"), "4");
}

TEST_F(gxVideoPlayer, DestroyedVideoIsFreedAfterTheInterfaceFrame)
{
    const int32_t nTextures = GX::GetMemoryVideoDevice()->GetLiveTextureCount();
    Run("v = UIL.videoNew('v30.ivf')");
    // Creates the textures first, so that the count at the end proves they were released.
    ASSERT_TRUE(Current()->PrepareTextures());
    Run("UIL.videoDestroy(v)");
    AdvanceTo(m_nNow + 3);
    EXPECT_EQ(GX::GetVideoCount(), 1);
    // Updates alone keep the destroyed video, as the count of 1 shows. It takes this call, and
    // then one more update, to free it.
    GX::ServeVideoPurge();
    AdvanceTo(m_nNow + 1);
    EXPECT_EQ(GX::GetVideoCount(), 0);
    EXPECT_EQ(GX::GetMemoryVideoDevice()->GetLiveTextureCount(), nTextures);
}

// A key frame sets the decoder's picture size: one claiming 16342 x 16366 in a 64 x 48 video cost
// 600 MB and seconds per frame. Key frames whose size is not the header's are not decoded.
TEST_F(gxVideoPlayer, KeyFramesOfAnotherSizeThanTheHeaderAreRefused)
{
    TEST::TempFolder logs;
    TAV::Debug::Init((logs.Root() + "logs/").c_str(), (logs.Root() + "crashes/").c_str(), "dump");
    const bool bWasOn = TAV::g_LogSystem.m_bEnabled;
    TAV::g_LogSystem.m_bEnabled = true;
    // The offset points at the frame's 12-byte IVF header, and the VP8 data starts behind it. A
    // key frame there has a 3-byte tag and a 3-byte start code, which puts its width and height at
    // byte 6.
    const size_t uKey = TEST::IvfFrameOffsets(m_sVideo)[0] + 12;
    std::string sForged = m_sVideo, sSmall = m_sVideo;
    // The first pair is for the forged frame, the second for the small header. Both large values
    // are below 16384, so the two scaling bits at the top of each field stay zero.
    const uint16_t uSize[4] = {16342, 16366, 32, 24};
    std::memcpy(&sForged[uKey + 6], &uSize[0], 4);  // the frame's width and height
    std::memcpy(&sSmall[12], &uSize[2], 4);         // the header's
    m_folder.WriteFile("forged.ivf", sForged);
    m_folder.WriteFile("small.ivf", sSmall);
    // The intact file must come last: the final check looks for failures logged after the refusal
    // that names 32 x 24.
    for (const char* szName : {"forged.ivf", "small.ivf", "v30.ivf"}) {
        SCOPED_TRACE(szName);
        Run((std::string("v = UIL.videoNew('") + szName + "')").c_str());
        ASSERT_NE(Current(), nullptr);
        // Succeeds even when the only key frame was refused.
        EXPECT_TRUE(Current()->PrepareTextures());
        Run("UIL.videoDestroy(v)");
    }
    TAV::g_LogSystem.m_bEnabled = bWasOn;
    std::string sLog = TAV::Debug::GetLogFileName();
    TAV::Debug::Done();
    std::ifstream in(sLog);
    std::string sText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* szRefused = "VideoImpl::ReadAndDecodeFrame: failed to decode frame: key frame size differs from ";
    EXPECT_NE(sText.find(std::string(szRefused) + "64 x 48"), std::string::npos) << sText;
    EXPECT_NE(sText.find(std::string(szRefused) + "32 x 24"), std::string::npos) << sText;
    EXPECT_EQ(sText.find("failed to decode frame", sText.rfind("32 x 24") + 1), std::string::npos) << sText;
}

TEST_F(gxVideoPlayer, DamagedFramesEndTheVideoWithoutOverreading)
{
    // The second frame is the one damaged, so the first still decodes and the video can start.
    const std::vector<size_t> offsets = TEST::IvfFrameOffsets(m_sVideo);
    ASSERT_GE(offsets.size(), 3u);
    struct Case {
        const char* m_szName;
        uint32_t m_uSecondFrameSize;
        bool m_bCut;  // the file ends inside the second frame
    };
    // The cut file keeps the second frame's 12-byte header and 8 bytes of data, less than the
    // header claims. The huge size is 16 short of 2^32, so adding it to a file offset in 32 bits
    // would wrap round to a small number.
    const Case cases[] = {
        {"past_end.ivf", 0, true},
        {"zero.ivf", 0, false},
        {"huge.ivf", 0xFFFFFFF0u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        std::string sFile = m_sVideo;
        if (c.m_bCut)
            sFile.resize(offsets[1] + 20);
        else
            std::memcpy(&sFile[offsets[1]], &c.m_uSecondFrameSize, 4);
        m_folder.WriteFile(c.m_szName, sFile);
        Run((std::string("v = UIL.videoNew('") + c.m_szName + "') UIL.videoPlay(v)").c_str());
        ASSERT_NE(Current(), nullptr);
        // Twice the video's full length, so a player that merely waited at the bad frame would be
        // seen not to have ended.
        AdvanceTo(m_nNow + 2000);
        EXPECT_EQ(GX::GetVideoState(Current()), GX::kVideoEnded);
        // The undamaged first frame can still be uploaded after the end.
        EXPECT_TRUE(Current()->PrepareTextures());
        Run("UIL.videoDestroy(v)");
    }
}

}  // namespace
