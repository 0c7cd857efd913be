// Tests of the screenshot and pixel requests, their service by the default renderer, and Targa rotation in place.
#include "Orb/ScriptApi/Screenshots.h"

#include "Gx/ShellApi/gxShellRenderer.h"
#include "Orb/Script/luaConfigVars.h"
#include "Orb/ScriptApi/EngineExports.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/ShellServices.h"
#include "support/ScriptFileState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A shell whose render engine and render mode the test sets.
class ScreenshotShell : public ORB::IShellServices {
public:
    const char* GetRenderModeName() override { return m_szMode; }
    bool HasRenderEngine() override { return m_bEngine; }
    bool IsAccumulatingScreenshot() override { return m_bAccumulating; }
    const char* m_szMode = "scene";
    bool m_bEngine = true;
    bool m_bAccumulating = false;
};

// Runs scripts against a folder of test files, with the engine functions registered and a shell
// under the test's control. The request records are globals, so both pending flags are cleared
// before a test, and a request left over cannot pass for its own.
class Screenshots : public TEST::ScriptFileState {
protected:
    void SetUp() override
    {
        TEST::ScriptFileState::SetUp();
        ORB::LuaRegisterEngineExports(L);
        ORB::GetEngineServices().SetShell(&m_shell);
        ORB::g_ScreenshotRequest.m_bPending = false;
        ORB::g_PixelRequest.m_bPending = false;
    }
    void TearDown() override
    {
        ORB::GetEngineServices().SetShell(nullptr);
        ORB::g_ScreenshotRequest.m_bPending = false;
        // Switched off again so that a later test does not start with interface shots allowed.
        SetInterfaceInScreenshot(false);
        TEST::ScriptFileState::TearDown();
    }
    void SetInterfaceInScreenshot(bool bOn)
    {
        static_cast<ORB::LuaInt*>(ORB::FindLuaVar("gx.InterfaceInScreenshot"))->Set(int32_t(bOn));
    }
    // A 24-bit Targa of w x h pixels, each pixel's bytes distinct, with an identification field
    // and a footer.
    static std::string Targa(uint16_t uWidth, uint16_t uHeight, uint8_t uBits = 24, uint8_t uIdLength = 0,
                             const std::string& sFooter = "")
    {
        // Header bytes not set below stay 0, among them the colour map type in byte 1. Type 2 in
        // byte 2 means uncompressed true colour.
        std::string s(18, '\0');
        s[0] = char(uIdLength);
        s[2] = 2;
        s[12] = char(uWidth & 0xFF);
        s[13] = char(uWidth >> 8);
        s[14] = char(uHeight & 0xFF);
        s[15] = char(uHeight >> 8);
        s[16] = char(uBits);
        s += std::string(uIdLength, 'I');
        // Pixel bytes count up from 1 and wrap past 255, so a picture of 3 x 2 at 24 bits holds 1
        // to 18 and a misplaced byte shows.
        for (size_t i = 0; i < size_t(uWidth) * uHeight * (uBits / 8); ++i)
            s += char(i + 1);
        return s + sFooter;
    }

    ScreenshotShell m_shell;
};

TEST_F(Screenshots, RequestsArePostedInTheSceneOrWithTheInterface)
{
    // In the scene a request needs the render engine; in mode "ui" it needs the interface setting
    // too. The modes "st ui" and "movie" are refused even with the setting on.
    const struct {
        const char* szName;
        bool bEngine;
        const char* szMode;
        bool bInterface;
        const char* szResult;
    } cases[] = {
        {"the scene", true, "scene", false, "true"},
        {"no render engine", false, "scene", false, "false"},
        {"the interface without it in shots", true, "ui", false, "false"},
        {"the interface with it in shots", true, "ui", true, "true"},
        {"the start-up interface", true, "st ui", true, "false"},
        {"a movie", true, "movie", true, "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        m_shell.m_bEngine = c.bEngine;
        m_shell.m_szMode = c.szMode;
        SetInterfaceInScreenshot(c.bInterface);
        // Cleared for each row, or the flag left by an accepted row would make a refused one look
        // posted.
        ORB::g_ScreenshotRequest.m_bPending = false;
        const TEST::ScriptResult r = Eval("WriteScreenshot('shot.tga')");
        EXPECT_EQ(r.strValues, c.szResult);
        const bool bPosted = std::strcmp(c.szResult, "true") == 0;
        EXPECT_EQ(ORB::g_ScreenshotRequest.m_bPending.load(), bPosted);
        if (bPosted) {
            EXPECT_EQ(ORB::g_ScreenshotRequest.m_bWithInterface, c.bInterface);
        }
    }
}

TEST_F(Screenshots, ArgumentShapes)
{
    // A width of -1 marks a row whose call is refused. Too few or too many arguments give false
    // without a report, while a wrong type gives nil and a report. What an accepted call leaves
    // out reads as size 0 x 0, quality 100 and a rectangle ending at 0.
    const struct {
        const char* szCall;
        const char* szResult;
        const char* szReports;
        int32_t nWidth, nHeight, nQuality;
        int32_t nRectMaxX;
        bool bAlpha;
    } cases[] = {
        {"WriteScreenshot('a.jpg')", "true", "", 0, 0, 100, 0, false},
        {"WriteScreenshot('a.jpg', box(1, 2, 30, 40))", "true", "", 0, 0, 100, 30, false},
        {"WriteScreenshot('a.jpg', 64, 48)", "true", "", 64, 48, 100, 0, false},
        {"WriteScreenshot('a.jpg', 64, 48, box(0, 0, 20, 20), 75)", "true", "", 64, 48, 75, 20, false},
        {"WriteScreenshot('a.tga', 0, 0, box(0, 0, 8, 8), 90, true)", "true", "", 0, 0, 90, 8, true},
        {"WriteScreenshot()", "false", "", -1, 0, 0, 0, false},
        {"WriteScreenshot('a', 1, 2, box(0, 0, 1, 1), 1, true, 7)", "false", "", -1, 0, 0, 0, false},
        {"WriteScreenshot('a.jpg', 'wide')", "nil", "ORB::l_WriteScreenshot: ", -1, 0, 0, 0, false},
        {"WriteScreenshot('a.jpg', 1, 2, 3)", "nil", "ORB::l_WriteScreenshot: ", -1, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        ORB::g_ScreenshotRequest.m_bPending = false;
        const TEST::ScriptResult r = Eval(c.szCall);
        EXPECT_EQ(r.strValues, c.szResult);
        EXPECT_EQ(r.strReports, c.szReports);
        // A refused call has no request to compare, and the record may still hold an earlier row's
        // values.
        if (c.nWidth < 0)
            continue;
        const ORB::ScreenshotRequest& request = ORB::g_ScreenshotRequest;
        EXPECT_EQ(request.m_nWidth, c.nWidth);
        EXPECT_EQ(request.m_nHeight, c.nHeight);
        EXPECT_EQ(request.m_nQuality, c.nQuality);
        EXPECT_EQ(request.m_Rect.max.x, c.nRectMaxX);
        EXPECT_EQ(request.m_bAlpha, c.bAlpha);
    }
}

TEST_F(Screenshots, AnOtherNameIsServedWithoutAFile)
{
    // The first value turns false while a request waits and true again once it is served; the
    // second stays false throughout this test.
    Check({
        {"ScreenshotWritten()", "true false"},
        {"WriteScreenshot('x.png')", "true"},
        {"ScreenshotWritten()", "false false"},
    });
    // The next frame of the default renderer takes the request down.
    GX::DefaultShellRenderer renderer;
    renderer.ServeScreenshot();
    Check({{"ScreenshotWritten()", "true false"}});
    EXPECT_FALSE(m_folder.Exists("x.png"));
    // Accumulation alone makes the first value false, though no request waits. A missing render
    // engine does the same below.
    m_shell.m_bAccumulating = true;
    Check({{"ScreenshotWritten()", "false false"}});
    m_shell.m_bAccumulating = false;
    m_shell.m_bEngine = false;
    Check({{"ScreenshotWritten()", "false false"}});
}

TEST_F(Screenshots, PixelRequestsAreAnsweredByTheNextFrame)
{
    // RequestPixel returns nothing, which reads as nil because another expression follows it.
    // ReturnPixel comes last and adds no value, as there is no answer yet.
    Check({{"RequestPixel(3, 4), ReturnPixel()", "nil"}});
    EXPECT_EQ(ORB::g_PixelRequest.m_nX, 3);
    EXPECT_EQ(ORB::g_PixelRequest.m_nY, 4);
    // An answer of 0 still counts as an answer: ReturnPixel then gives 0 and not an empty result.
    ORB::AnswerPixelRequest(0);
    Check({
        {"ReturnPixel()", "0"},
        {"RequestPixel('x', 4)", "", "ORB::l_RequestPixel: "},
    });
}

TEST_F(Screenshots, RotationsComeBack)
{
    const std::string sOriginal = Targa(3, 2, 24, 0, "FOOTER");
    m_folder.WriteFile("shot.tga", sOriginal);
    // The nil is the missing value of the first call, as above. A half turn is its own inverse and
    // works in place, so the second call has to restore the file byte for byte, footer included.
    Check({{"RotateTarga('shot.tga', 'rot180'), RotateTarga('shot.tga', 'rot180')", "nil"}});
    EXPECT_EQ(m_folder.ReadFile("shot.tga"), sOriginal);
    Check({{"RotateTarga('shot.tga', 'flipxy'), RotateTarga('shot.tga', 'flipxy')", "nil"}});
    EXPECT_EQ(m_folder.ReadFile("shot.tga"), sOriginal);
    Check({{"RotateTarga('shot.tga', 'unknown')", ""}});
    EXPECT_EQ(m_folder.ReadFile("shot.tga"), sOriginal);

    // A turn exchanges the sizes and drops the footer; turning back restores the pixels.
    const std::string sBare = Targa(3, 2, 32);
    m_folder.WriteFile("turn.tga", sBare + "FOOTER");
    Check({{"RotateTarga('turn.tga', 'rot90')", ""}});
    const std::string sTurned = m_folder.ReadFile("turn.tga");
    // 18 header bytes and 3 * 2 * 4 pixel bytes make 42, so the 6 bytes of the footer are gone.
    ASSERT_EQ(sTurned.size(), sBare.size());
    EXPECT_EQ(uint8_t(sTurned[12]), 2);
    EXPECT_EQ(uint8_t(sTurned[14]), 3);
    Check({{"RotateTarga('turn.tga', 'rot270')", ""}});
    EXPECT_EQ(m_folder.ReadFile("turn.tga"), sBare);
}

TEST_F(Screenshots, RotationOfSmallPictures)
{
    // Two by two, 16-bit pixels p q / r s (stored rows).
    std::string s = Targa(2, 2, 16);
    const std::string p = s.substr(18, 2), q = s.substr(20, 2), r = s.substr(22, 2), t = s.substr(24, 2);
    // With p q over r t as the stored rows, rot90 makes the right column the first row, q t, and
    // the left one the second, p r. rot270 gives r p over t q, and applied after rot90 it would
    // undo it.
    const struct {
        const char* szOperation;
        std::string sPixels;
    } cases[] = {
        {"flipx", q + p + t + r},  {"flipy", r + t + p + q},  {"rot180", t + r + q + p},
        {"rot90", q + t + p + r},  {"rot270", r + p + t + q},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szOperation);
        // The operation overwrites its file, so the picture is written anew for each row.
        m_folder.WriteFile("small.tga", s);
        const TEST::ScriptResult result = Eval(std::string("RotateTarga('small.tga', '") + c.szOperation + "')");
        EXPECT_EQ(result.strReports, "");
        EXPECT_EQ(m_folder.ReadFile("small.tga").substr(18), c.sPixels);
    }
}

TEST_F(Screenshots, DoubtfulFilesAreLeftAsTheyAre)
{
    std::string sColourMapped = Targa(2, 2);
    sColourMapped[1] = 1;
    std::string sRunLength = Targa(2, 2);
    sRunLength[2] = 10;
    // The file cut to 40 bytes would need 18 + 4 * 4 * 3 = 66. A width of 0xFFFF asks for 65535 *
    // 2 * 3 pixel bytes, far more than the 30-byte file holds.
    const struct {
        const char* szName;
        std::string sFile;
        const char* szOperation;
    } cases[] = {
        {"shorter than its header says", Targa(4, 4).substr(0, 40), "flipx"},
        {"shorter than a header", std::string(10, '\x01'), "flipy"},
        {"a colour map", sColourMapped, "rot180"},
        {"run-length encoded", sRunLength, "flipy"},
        {"one byte per pixel turned", Targa(3, 2, 8), "rot90"},
        {"a width larger than the file", Targa(2, 2).replace(12, 2, std::string("\xFF\xFF", 2)), "flipx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        m_folder.WriteFile("doubt.tga", c.sFile);
        const TEST::ScriptResult r = Eval(std::string("RotateTarga('doubt.tga', '") + c.szOperation + "')");
        EXPECT_EQ(r.strValues, "");
        EXPECT_EQ(r.strReports.rfind("ORB::l_RotateTarga: doubt.tga: ", 0), 0u) << r.strReports;
        EXPECT_EQ(m_folder.ReadFile("doubt.tga"), c.sFile);
    }
    // One byte per pixel is mirrored by rows only, as the format allows.
    m_folder.WriteFile("grey.tga", Targa(3, 2, 8));
    // The stored rows 1 2 3 and 4 5 6 change places, and no report is expected.
    Check({{"RotateTarga('grey.tga', 'flipy')", ""}});
    EXPECT_EQ(m_folder.ReadFile("grey.tga").substr(18), std::string("\x04\x05\x06\x01\x02\x03", 6));
}

TEST_F(Screenshots, RotateTargaArguments)
{
    // A missing file, a missing operation and a path outside the mounts give no value and no
    // report. An operation of the wrong type is reported and gives nil.
    Check({
        {"RotateTarga('missing.tga', 'rot90')", ""},
        {"RotateTarga('a.tga')", ""},
        {"RotateTarga('a.tga', {})", "nil", "ORB::l_RotateTarga: "},
        // Outside the mounts nothing is written.
        {"RotateTarga('../outside.tga', 'flipx')", ""},
    });
}

}  // namespace
