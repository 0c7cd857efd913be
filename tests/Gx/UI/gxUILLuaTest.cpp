// Tests of the script table "UIL" over the recording device: registration, drawing conventions, failure reports, text trimming, fonts, images, the interpolation stack, animation tables and script renderers.
#include "Gx/UI/gxUILLua.h"

#include <random>

#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/UI/gxUILCaches.h"
#include "Gx/UI/gxUILLifecycle.h"
#include "Gx/UI/gxUILText.h"
#include "Gx/UI/gxUILTrim.h"
#include "Gx/UI/gxUILayer.h"
#include "Gx/UI/gxUIL_Local.h"
#include "Orb/Script/luaError.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/Core/crUtf8.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/FontFixture.h"
#include "support/RecordingRenderDevice.h"

namespace {

// The report observer is a plain function with no context argument, so it reaches the running
// test's list through this pointer. SetUp points it at m_Reports and TearDown clears it, because
// the list dies with the fixture.
std::vector<std::string>* s_pUilReports = nullptr;

void CollectUilReport(const char* szMessage)
{
    // A report that arrives while no test is listening is dropped.
    if (s_pUilReports)
        s_pUilReports->push_back(szMessage);
}

// A top-down 32-bit TGA of w x h pixels of one colour.
std::string UilTga(uint16_t w, uint16_t h)
{
    // The 18 header bytes declare an uncompressed true-colour image without a colour map. Width
    // and height are stored low byte first, followed by 32 bits per pixel; 0x28 means eight alpha
    // bits and rows starting at the top.
    std::string out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(w), char(w >> 8), char(h), char(h >> 8), 32, 0x28};
    // Widening the first factor keeps the product out of int arithmetic, which two large 16-bit
    // sides would overflow. The 32 x 16 panel takes 2048 bytes.
    out.append(size_t(w) * h * 4, char(0x80));
    return out;
}

// A DDS header of a w x h DXT1 image followed by its blocks, all zero.
std::string UilDxt1(uint32_t w, uint32_t h)
{
    std::string out = "DDS ";
    // The 31 words make up the 124 bytes that the first of them states; the four magic characters
    // before them are not counted. They are copied as they lie in memory, so the file is right on
    // a little-endian machine.
    uint32_t header[31] = {};
    header[0] = 124;
    header[1] = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000;
    header[2] = h;
    header[3] = w;
    // DXT1 stores 4 x 4 pixel blocks of 8 bytes, and partial blocks count as whole ones: 16 x 16
    // pixels take 4 * 4 * 8 = 128 bytes, and 5 x 5 would take 2 * 2 * 8 = 32. The same figure
    // sizes the block data appended below.
    header[4] = ((w + 3) / 4) * ((h + 3) / 4) * 8;
    header[18] = 32;
    header[19] = 0x4;
    header[20] = 0x31545844;  // "DXT1"
    header[26] = 0x1000;
    out.append(reinterpret_cast<const char*>(header), sizeof(header));
    out.append(header[4], '\0');
    return out;
}

// Runs script chunks against the real interface layer, with a recording device in place of a
// graphics card. Run executes a chunk, Eval turns an expression's results into text, and Frame
// records what a RenderUIL body draws. The interface layer, the Lua state and the report observer
// are process-wide, so SetUp and TearDown have to bring them up and down around each test.
class UILLuaTest : public TEST::FontFolderFixture {
protected:
    void SetUp() override
    {
        // The base class comes first because the fonts and the panel image are written into its
        // folder, and the fonts must be there before they are registered.
        TEST::FontFolderFixture::SetUp();
        InstallSampleFonts();
        m_Dir.WriteFile("UI/panel.tga", UilTga(32, 16));
        GX::RegisterFonts();
        // The device is published and initialised before UILInit, which creates its textures and
        // vertex declaration on it.
        GX::g_pRenderDevice = &m_Device;
        m_Device.Init();
        GX::UILInit();
        // UILInit leaves opaque white and a default font as the current state. Zeroing colour,
        // desaturation and font gives the scripts a fixed starting point that differs from those
        // defaults.
        GX::UILSetColor(0);
        GX::UILSetDesaturation(0);
        GX::UILSetFont(0);
        TAV::SplitCommandLine("");
        // A 4 MB pool holds what these scripts make; the game's 128 MB one costs a sanitized
        // process a good part of a test to map, poison and release.
        ORB::g_pLuaState = L = ORB::CreateLuaState(4u << 20);
        ASSERT_NE(L, nullptr);
        // The chunks build their arguments with point() and box(), so these two libraries are
        // needed beside the UIL table.
        ORB::OpenPointLib(L);
        ORB::OpenBoxLib(L);
        ORB::LuaRegisterUIL(L);
        s_pUilReports = &m_Reports;
        // The previous observer is kept so that TearDown can put it back.
        m_pPrevObserver = ORB::SetLuaReportObserver(CollectUilReport);
        m_nFont = GX::GetFontID("DejaVu Sans, 16");
        ASSERT_GE(m_nFont, 0);
    }
    void TearDown() override
    {
        ORB::SetLuaReportObserver(m_pPrevObserver);
        s_pUilReports = nullptr;
        // The interface layer goes down while the device pointer and the Lua state still exist: it
        // releases device resources and deletes its renderers, among them those that scripts
        // registered.
        GX::UILShutdown();
        // Tests change the blend mode and switch invalidation off. Both are set back here so that
        // the next test does not inherit them.
        GX::UILSetBlendMode(1);
        GX::UILEnableInvalidation(true);
        GX::g_pRenderDevice = nullptr;
        ORB::CloseLuaState();
        L = nullptr;
        TEST::FontFolderFixture::TearDown();
    }

    void Run(const std::string& sChunk)
    {
        // A failed assertion leaves Run but not the test that called it, so later checks still
        // execute after a broken chunk. The Lua message is printed as the reason.
        ASSERT_EQ(luaL_dostring(L, sChunk.c_str()), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }
    // The values of the expression joined by spaces, "error: " and the message when it raises.
    std::string Eval(const std::string& sExpr)
    {
        // Counting with select('#', ...) keeps nils, even trailing ones. A call that returns nil
        // therefore gives "nil" and a call that returns nothing gives an empty string, a
        // difference the failure table relies on. The call is the last argument of pack, so all
        // its results are passed on.
        const std::string sChunk = "local function pack(...) return select('#', ...), {...} end "
                                   "local n, t = pack(" + sExpr + ") "
                                   "local s = {} for i = 1, n do s[i] = tostring(t[i]) end return table.concat(s, ' ')";
        if (luaL_dostring(L, sChunk.c_str()) != 0) {
            // The message is copied before the stack is cleared, because Lua may free the string
            // once nothing on the stack refers to it.
            std::string s = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, 0);
            return s;
        }
        std::string s = lua_tostring(L, -1);
        lua_settop(L, 0);
        return s;
    }
    // Records one frame whose "RenderUIL" runs the body; answers the items after the frame's
    // opening disable-mask item.
    std::vector<GX::UILDrawItem> Frame(const std::string& sBody)
    {
        // The renderer finds RenderUIL by its global name when it records, so redefining the
        // function is enough to change the next frame.
        Run("function RenderUIL() " + sBody + " end");
        // Without the invalidation UILRecordFrame would keep the old frame and not call the
        // function.
        GX::UILInvalidate();
        GX::UILRecordFrame();
        const std::vector<GX::UILDrawItem>& items = GX::UILItems();
        // The result is a copy, so it stays valid when a later frame replaces the list. The offset
        // is 0 for an empty list, as stepping past the end would be undefined.
        return std::vector<GX::UILDrawItem>(items.begin() + (items.empty() ? 0 : 1), items.end());
    }

    TEST::RecordingRenderDevice m_Device{1024, 768};
    lua_State* L = nullptr;
    int32_t m_nFont = -1;
    std::vector<std::string> m_Reports;
    ORB::LuaReportObserver m_pPrevObserver = nullptr;
};

TEST_F(UILLuaTest, TableHoldsEveryFunctionAndConstant)
{
    const char* const aszNames[] = {
        "l_dbgDraw", "l_dbgLoad", "l_dbgSlotDesc", "l_dbgSlotCount", "l_dbgListUsedSlots", "l_dbgSetDebugTextures",
        "l_dbgDrawSlots", "InterpolationPush", "InterpolationGetTop", "InterpolationSetTop", "SetSecondTexture",
        "DrawImage", "DrawImageIndexed", "DrawFrame", "DrawSolidRect", "DrawSolidTriangle", "DrawLine",
        "DrawLineAntialised", "Invalidate", "EnableInvalidate", "Register", "MeasureImage", "RefetchImage",
        "GetCenterRectangle", "SetColor", "GetColor", "SetDesaturation", "GetDesaturation", "GetScreenSize",
        "GetOSScreenSize", "GetSafeArea", "SetClipRect", "GetClipRect", "SetBlendMode", "GetBlendMode",
        "MeasureText", "TrimText", "DrawText", "StretchText", "StretchTextOutline", "StretchTextShadow",
        "GetFontID", "GetFontDescription", "SetFont", "GetFont", "SetFontRasterizer", "UTF8ToUpper",
        "AreGlyphsValid", "DrawHRect", "DrawSVRect", "DrawMinimap", "SetMinimapMask", "RGBtoHSV", "HSVtoRGB",
        "DrawTexture", "BeginMask", "EndMask", "DisableMask", "HasWaitingItems", "RequestImage", "IsImageReady",
        "UnloadImage", "SetPalette", "GetImageCacheUsage", "GetTextCacheUsage",
        // the video player's
        "videoPlay", "videoPause", "videoStop", "videoNew", "videoDestroy", "videoDraw", "videoGetSize",
        "videoGetCurrentFrame", "videoGetDuration", "videoGetFrameCount"};
    for (const char* sz : aszNames)
        EXPECT_EQ(Eval(std::string("type(UIL.") + sz + ")"), "function") << sz;
    // The list above has 75 names, so together the two checks also catch a function added to the
    // table without being listed. The counting loop is wrapped in a function because Eval takes an
    // expression.
    EXPECT_EQ(Eval("(function() local n = 0 for _ in pairs(UIL) do n = n + 1 end return n end)()"), "75");
    // The flags are separate bits and can be combined, while the interpolation types are
    // consecutive numbers of which a record has one.
    EXPECT_EQ(Eval("const.intfInverse, const.intfPingPong, const.intfLooping, const.intfGameTime, "
                   "const.intfBackToStart, const.intfIgnoreParent, const.intRect, const.intRotate, const.intAlpha, "
                   "const.intColor, const.intDesaturation"),
              "1 2 4 8 16 256 1 2 3 4 5");
}

TEST_F(UILLuaTest, DrawingConventions)
{
    // DrawImage ignores the current colour unless given one; a negative desaturation is the current one.
    auto items = Frame("UIL.SetColor(0xFFFF0000) UIL.SetDesaturation(7) "
                       "UIL.DrawImage('UI/panel.tga', box(0, 0, 32, 16)) "
                       "UIL.DrawImage('UI/panel.tga', box(0, 0, 32, 16), box(0, 0, 8, 8), 0xFF00FF00, -1, 5400) "
                       "UIL.DrawSolidRect(box(1, 2, 3, 4)) "
                       "UIL.DrawImage('', box(0, 0, 8, 8)) UIL.DrawImage('UI/panel.tga')");
    // Five draws leave three items: the one without a name and the one without a rectangle add
    // nothing, and neither is reported.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(items[0].desaturation, 7);
    EXPECT_EQ(items[1].color, 0xFF00FF00u);
    EXPECT_EQ(items[1].desaturation, 7);
    // Scripts give the angle in minutes of arc: 5400 / 60 is 90 degrees, half of pi in the item.
    EXPECT_FLOAT_EQ(items[1].angle, float(3.14159265358979323846 / 2));
    EXPECT_EQ(items[2].type, GX::kUILSolidRect);
    EXPECT_EQ(items[2].color, 0xFFFF0000u);
    EXPECT_TRUE(m_Reports.empty());

    items = Frame("UIL.DrawLine(point(0, 0), point(5, 5)) UIL.DrawLineAntialised(3, point(0, 0), point(5, 5), 0x80FFFFFF) "
                  "UIL.BeginMask() UIL.EndMask() UIL.DisableMask()");
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].type, GX::kUILLine);
    EXPECT_EQ(items[1].color, 0x80FFFFFFu);
    EXPECT_EQ(items[2].type, GX::kUILBeginMask);
    EXPECT_EQ(items[4].type, GX::kUILDisableMask);

    Run("UIL.SetDesaturation(300)");
    // Desaturation is cut to eight bits and not clamped: 300 - 256 = 44.
    EXPECT_EQ(Eval("UIL.GetDesaturation()"), "44");
    Run("UIL.SetBlendMode('blendAdditive')");
    EXPECT_EQ(Eval("UIL.GetBlendMode()"), "2");
    Run("UIL.SetBlendMode(0) UIL.SetBlendMode('other')");
    // Neither the number 0 nor the unknown name has moved the mode away from additive.
    EXPECT_EQ(Eval("UIL.GetBlendMode()"), "2");
    Run("UIL.SetColor(-1)");
    // The 32 colour bits may come back as a signed or an unsigned number, and both readings are
    // accepted.
    EXPECT_EQ(Eval("UIL.GetColor() == -1 or UIL.GetColor() == 0xFFFFFFFF"), "true");
}

TEST_F(UILLuaTest, FailuresReportAndAnswerTheirNeutralValue)
{
    struct Case {
        const char* szCall;
        const char* szResult;
        const char* szReport;  // null: none
    };
    const Case aCases[] = {
        {"UIL.DrawLine(point(0, 0))", "nil", "ORB::l_uilDrawLine: "},
        {"UIL.DrawLineAntialised(point(0, 0), point(1, 1))", "nil", "ORB::l_uilDrawLineAntialiased: "},
        {"UIL.SetColor('red')", "nil", "ORB::l_uilSetColor: "},
        {"UIL.RGBtoHSV(1, 2)", "0", "ORB::l_uilRGB2HSV: "},
        {"UIL.HSVtoRGB()", "0", "ORB::l_uilHSV2RGB: "},
        {"UIL.TrimText('abc', 0, 10)", "Missing params", "ORB::l_uilTrimText: nargs >= 4"},
        {"UIL.SetFont({})", "nil", "ORB::l_uilSetFont: "},
        {"UIL.SetPalette(5)", "nil", "ORB::l_uilSetPalette: "},
        {"UIL.l_dbgDrawSlots(1)", "nil", "ORB::l_dbgDrawSlots: "},
        {"UIL.InterpolationSetTop('x')", "nil", "ORB::l_uilInterpolationSetTop: "},
        {"UIL.DrawText('a', point(0, 0), -1)", "", "Invalid font"},
        {"UIL.DrawText(5)", "", ""},
        {"UIL.DrawImage('x')", "", nullptr},
        {"UIL.Register(5)", "", nullptr},
        {"UIL.l_dbgSlotCount()", "", nullptr},
    };
    // These failures end in a normal return, so the script goes on with the neutral value. Reports
    // are cleared before each call, which lets the size check prove that a single call reports
    // once, and the text has to match in full.
    for (const Case& c : aCases) {
        m_Reports.clear();
        EXPECT_EQ(Eval(c.szCall), c.szResult) << c.szCall;
        if (c.szReport) {
            ASSERT_EQ(m_Reports.size(), 1u) << c.szCall;
            EXPECT_EQ(m_Reports[0], c.szReport) << c.szCall;
        } else {
            EXPECT_TRUE(m_Reports.empty()) << c.szCall;
        }
    }
    // The unwinding checks.
    Run("F = " + std::to_string(m_nFont));
    struct Raise {
        const char* szCall;
        const char* szMessage;
    };
    // These failures raise a Lua error and end the chunk. A nil or false in the animation slot
    // counts as a given argument and is refused, although leaving the argument out is fine. The
    // long tails of letters make the texts wider than 60 pixels, so that trimming has to read the
    // malformed scale tags.
    const Raise aRaises[] = {
        {"UIL.DrawImage('UI/panel.tga', box(0, 0, 4, 4), box(0, 0, 4, 4), -1, 0, 0, nil)",
         "table with animation parameters expected."},
        {"UIL.DrawText('a', point(0, 0), 0, -1, 0, 0, false)", "table with animation parameters expected."},
        {"UIL.DrawImage('UI/panel.tga', box(0, 0, 4, 4), box(0, 0, 4, 4), -1, 0, 0, 5)", "error: "},
        {"UIL.SetSecondTexture('a', 5)", "'box' expected"},
        {"UIL.SetSecondTexture('a', box(0, 0, 1, 1), true, true, 'x')", "number expected"},
        {"UIL.TrimText('a <scale x> b c d e f g h i j k l m n o p q r s t u v w', F, 60, 0)",
         "invalid stoi argument"},
        {"UIL.TrimText('a <scale 99999999999> b c d e f g h i j k l m n o p q r s', F, 60, 0)",
         "stoi argument out of range"},
    };
    for (const Raise& r : aRaises) {
        const std::string sOut = Eval(r.szCall);
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a prefix test.
        EXPECT_EQ(sOut.rfind("error: ", 0), 0u) << r.szCall << " gave " << sOut;
        EXPECT_NE(sOut.find(r.szMessage), std::string::npos) << r.szCall << " gave " << sOut;
    }
}

TEST_F(UILLuaTest, TrimText)
{
    const std::string sFont = std::to_string(m_nFont);
    // Fits: unchanged, tags and all.
    EXPECT_EQ(Eval("UIL.TrimText('a <font x> b', " + sFont + ", 1000, 0)"), "a <font x> b");
    // A font id without a face: "..." whatever the ellipsis.
    EXPECT_EQ(Eval("UIL.TrimText('some text', 9999, 10, 0, '~')"), "...");
    // Too long: cut, with the ellipsis; font and newline tags dropped, scale kept.
    const int32_t nHello = GX::UILMeasureText(m_nFont, "Hello ").x;
    // The width leaves 20 pixels after "Hello ", too few for the enlarged rest, so the cut falls
    // behind the tags and shows which of them survive.
    const std::string sCut =
        Eval("UIL.TrimText('Hello <font x><newline><scale 200>wonderful world', " + sFont + ", " +
             std::to_string(nHello + 20) + ", 0)");
    EXPECT_EQ(sCut.rfind("Hello <scale 200>", 0), 0u) << sCut;
    EXPECT_EQ(sCut.substr(sCut.size() - 3), "...") << sCut;
    // By description as well.
    EXPECT_EQ(Eval("UIL.TrimText('x', 'DejaVu Sans, 16', 100, 0)"), "x");
    // The last word that fits only without the ellipsis comes whole.
    const int32_t nWhole = GX::UILMeasureText(m_nFont, "ab cd").x;
    // The limit is exactly the measured width of the text. Reserving room for the ellipsis first
    // would cut the last word although it fits.
    EXPECT_EQ(Eval("UIL.TrimText('ab cd', " + sFont + ", " + std::to_string(nWhole) + ", 0)"), "ab cd");
}

// A fixture of its own, because these tests call the trimming function directly and need fonts but
// no device or Lua state.
class UILTrimProperty : public TEST::FontFolderFixture {};

TEST_F(UILTrimProperty, RandomTextsEndOnWholeCharacters)
{
    InstallSampleFonts();
    GX::RegisterFonts();
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    ASSERT_GE(nFont, 0);
    // The pieces cover UTF-8 sequences of one to four bytes, so a cut at a wrong byte would split
    // a character. The scale tag mixes in markup that takes up bytes without being drawn.
    const char* const aszPieces[] = {"a", "Z", " ", ".", "é", "ß", "日", "本", "😀", "ж", "<scale 150>", "1"};
    // A fixed seed makes a failing case come back on the next run.
    std::mt19937 rng(108);
    for (int nCase = 0; nCase < 300; ++nCase) {
        std::string sText;
        const int nLength = int(rng() % 30);
        for (int i = 0; i < nLength; ++i)
            sText += aszPieces[rng() % std::size(aszPieces)];
        std::string sOut;
        // A null answer means that no error message was given. The widths start at 0, so texts for
        // which there is no room at all are covered too.
        ASSERT_EQ(GX::UILTrimText(sText.c_str(), nFont, int32_t(rng() % 200), int32_t(rng() % 4), "…", sOut), nullptr);
        // Every sequence whole: decoding back and forth keeps the text.
        const uint32_t uLength = TAV::Utf8Length(sOut.c_str());
        std::vector<char16_t> wide(uLength + 2);
        TAV::Utf8ToUcs2(sOut.c_str(), wide.data(), wide.data() + wide.size());
        // The emoji lies outside the range of a single 16-bit unit and cannot survive the round
        // trip through UCS-2. Texts containing it are left to the check of the last character
        // below.
        if (!sOut.empty() && sText.find("😀") == std::string::npos) {
            EXPECT_EQ(TAV::WideToUtf8(wide.data()), sOut) << sText;
        }
        // No lone lead byte at the end.
        if (!sOut.empty()) {
            // Stepping back one character from the end and forward again has to return to the end,
            // which fails if the last sequence is incomplete.
            const char* pLast = TAV::Utf8Back(sOut.c_str() + sOut.size(), sOut.c_str(), 1);
            EXPECT_EQ(GX::Utf8NextChar(pLast), sOut.c_str() + sOut.size()) << sText;
            const unsigned char c = static_cast<unsigned char>(*pLast);
            // The lead byte gives the length of the sequence: below 0x80 one byte, below 0xE0 two,
            // below 0xF0 three, otherwise four. A three-byte character such as 日 starts with 0xE6,
            // so three bytes must remain.
            const size_t uWant = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            EXPECT_EQ(size_t(sOut.c_str() + sOut.size() - pLast), uWant) << sText << " -> " << sOut;
        }
    }
    GX::ReleaseFonts();
}

TEST_F(UILLuaTest, Fonts)
{
    // A number, or a string that holds one, is handed back as the id without a check that such a
    // font exists: id 3 has no description.
    EXPECT_EQ(Eval("UIL.GetFontID(3)"), "3");
    EXPECT_EQ(Eval("UIL.GetFontID('4')"), "4");
    EXPECT_EQ(GX::GetFontDescription(3), std::string(""));
    EXPECT_EQ(Eval("UIL.GetFontID('DejaVu Sans, 16')"), std::to_string(m_nFont));
    EXPECT_EQ(Eval("UIL.GetFontID('DejaVu Sans, 16') == UIL.GetFontID('DejaVu Sans, 16')"), "true");
    // The choice made here also serves the last check of this test, where MeasureText gets no font
    // and has to use the current one.
    Run("UIL.SetFont('DejaVu Sans, 16')");
    // GetFont answers the description and not the id.
    EXPECT_EQ(Eval("UIL.GetFont()"), "DejaVu Sans, 16");
    EXPECT_EQ(Eval("UIL.GetFontDescription(999)"), "");
    EXPECT_EQ(Eval("UIL.UTF8ToUpper('abc', 'x')"), "abc");
    EXPECT_EQ(Eval("UIL.AreGlyphsValid(" + std::to_string(m_nFont) + ", 'abc')"), "true");
    EXPECT_EQ(Eval("UIL.AreGlyphsValid(999, 'a')"), "false");
    const TAV::Point size = GX::UILMeasureText(m_nFont, "Hello");
    // Both numbers of the size come back as separate results, which Eval joins with a space.
    EXPECT_EQ(Eval("UIL.MeasureText('Hello', " + std::to_string(m_nFont) + ")"),
              std::to_string(size.x) + " " + std::to_string(size.y));
    EXPECT_EQ(Eval("UIL.MeasureText('Hello')"), std::to_string(size.x) + " " + std::to_string(size.y));
}

TEST_F(UILLuaTest, TextForms)
{
    const std::string sFont = std::to_string(m_nFont);
    auto items = Frame("UIL.SetColor(0xFF102030) UIL.DrawText('Hi', point(10, 20)) "
                       "UIL.DrawText('Hi', point(10, 40), " + sFont + ", 0xFF00FF00, 0, 3) "
                       "UIL.StretchTextShadow('Hi', box(0, 0, 50, 20), 0xFF000000, 2, point(1, 1))");
    // A minimum is enough here, as the shadow form adds more than one item. The checks look at its
    // first item and at the last one of the frame.
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].type, GX::kUILText);
    EXPECT_EQ(items[0].color, 0xFF102030u);
    EXPECT_EQ(items[1].color, 0xFF00FF00u);
    EXPECT_EQ(items[1].desaturation, 3);
    // The shadow copy comes first, in the shadow colour, then the text in the current colour.
    EXPECT_EQ(items[2].color, 0xFF000000u);
    EXPECT_EQ(items.back().color, 0xFF102030u);
    EXPECT_TRUE(m_Reports.empty());
    // The outline under the text: the short form in the current font and colour, the long one in
    // its own colour; fewer than four arguments draw nothing.
    items = Frame("UIL.StretchTextOutline('Hi', box(0, 0, 50, 20), 0xFF0000FF, 1) "
                  "UIL.StretchTextOutline('Hi', box(0, 30, 50, 50), " + sFont + ", 0xFF00FF00, 0xFF0000FF, 1, 0, 9) "
                  "UIL.StretchTextOutline('Hi', box(0, 0, 50, 20), 0xFF0000FF)");
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[0].color, 0xFF0000FFu);
    // This body sets no colour: the current one is still 0xFF102030 from the frame before, since
    // recording a new frame does not reset it.
    EXPECT_EQ(items[1].color, 0xFF102030u);
    // The third call has three arguments and adds nothing, so the last item is still the text of
    // the second call.
    EXPECT_EQ(items.back().color, 0xFF00FF00u);
    EXPECT_EQ(items.back().desaturation, 9);
    EXPECT_TRUE(m_Reports.empty());
}

TEST_F(UILLuaTest, Images)
{
    EXPECT_EQ(Eval("UIL.MeasureImage('')"), "0 0");
    // The size is that of the panel image which SetUp wrote into the folder.
    EXPECT_EQ(Eval("UIL.MeasureImage('UI/panel.tga')"), "32 16");
    EXPECT_EQ(Eval("UIL.RefetchImage('UI/none.tga', 'UI/panel.tga')"), "false");
    EXPECT_EQ(Eval("UIL.IsImageReady('UI/never.tga')"), "true");
    EXPECT_EQ(Eval("UIL.HasWaitingItems()"), "false");
    EXPECT_EQ(Eval("UIL.GetTextCacheUsage()"), "0");
    // A palette table may be shorter than the 256 entries of the palette texture, or empty,
    // without a report.
    EXPECT_EQ(Eval("UIL.SetPalette({1, 2, 3})"), "");
    EXPECT_EQ(Eval("UIL.SetPalette({})"), "");
    EXPECT_TRUE(m_Reports.empty());
}

// A requested image is not ready while its read is in progress; names never requested are, and a
// failed read ends the wait.
TEST_F(UILLuaTest, RequestedImagesWaitForTheirRead)
{
    m_Dir.WriteFile("UI/icon.dds", UilDxt1(16, 16));
    // The test needs a texture manager whose records it can alter, so it puts its own in place of
    // the global one for as long as it runs.
    GX::TextureManager manager(false);
    GX::TextureManager* pOld = GX::g_pTextureManager;
    GX::g_pTextureManager = &manager;
    Run("UIL.RequestImage('UI/icon.dds') UIL.RequestImage('')");
    // Asking for the same name gives the id of the record that the script's request uses, and the
    // steps below change that record.
    const GX::TextureId nId = manager.GetTexture("UI/icon.dds", GX::kResidencyAsync);
    ASSERT_GE(nId, 0);
    struct Step {
        uint8_t uState;
        const char* szReady;
        const char* szWaiting;
    };
    // The load states are written by hand, so the outcome does not depend on how fast a real read
    // would finish. A failed read counts as ready, because otherwise a script waiting for a
    // missing file would wait for ever.
    const Step aSteps[] = {{GX::kLoadReading, "false", "true"}, {GX::kLoadFailed, "true", "false"},
                           {GX::kLoadDone, "true", "false"}};
    for (const Step& step : aSteps) {
        manager.Table().Record(nId).m_uLoadState = step.uState;
        EXPECT_EQ(Eval("UIL.IsImageReady('UI/icon.dds')"), step.szReady) << int(step.uState);
        EXPECT_EQ(Eval("UIL.HasWaitingItems()"), step.szWaiting) << int(step.uState);
        // A name that was not requested stays ready whatever state the other image is in.
        EXPECT_EQ(Eval("UIL.IsImageReady('UI/other.dds')"), "true");
    }
    // The manager is a local object, so the global pointer has to leave it before it is destroyed
    // and before TearDown shuts the layer down.
    GX::g_pTextureManager = pOld;
}

TEST_F(UILLuaTest, InterpolationStack)
{
    auto items = Frame("first = UIL.InterpolationPush({type = const.intAlpha, start = '0', duration = 500, "
                       "startValue = 0, endValue = 255}) "
                       "topFirst = UIL.InterpolationGetTop() "
                       "second = UIL.InterpolationPush({type = 4, start = 0, duration = 10, startValue = -1, "
                       "endValue = 0x80FF0000, easing = '3'}) "
                       "UIL.DrawSolidRect(box(0, 0, 4, 4)) "
                       "UIL.InterpolationSetTop(first) afterSet = UIL.InterpolationGetTop()");
    // A push answers the top it found, which becomes the parent, and not the new record. The first
    // push finds 0 and the second finds 1, so handing the answer to InterpolationSetTop undoes the
    // push.
    EXPECT_EQ(Eval("first, topFirst, second, afterSet"), "0 1 1 0");
    ASSERT_EQ(items.size(), 1u);
    // The rectangle was drawn while the second record was on top. Resetting the top afterwards
    // does not change an item that already exists.
    EXPECT_EQ(items[0].interpolation, 2);
    const std::vector<GX::UILInterpolation>& recs = GX::UILInterpolations();
    // Record 0 is there before the first push, so two pushes make three records. Lowering the top
    // removes none of them, since drawn items still refer to them by index.
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[1].type, GX::kIntAlpha);
    EXPECT_EQ(recs[1].end[0], 255 * 256);
    EXPECT_EQ(recs[2].parent, 1);
    // Numeric strings are accepted for numbers, here for the easing and above for the start time.
    EXPECT_EQ(recs[2].easing, 3);
    // Colours are split into channels, with alpha in slot 3 and eight fraction bits each. The
    // start value -1 is 0xFFFFFFFF, so its alpha is 255; the end value 0x80FF0000 has 255 in slot
    // 0 and an alpha of 128.
    EXPECT_EQ(recs[2].start[3], 255 * 256);
    EXPECT_EQ(recs[2].end[0], 255 * 256);
    EXPECT_EQ(recs[2].end[3], 128 * 256);

    // Invalid tables report and leave the stack as it was.
    const char* const aszInvalid[] = {
        "{type = 6, start = 0, duration = 1, startValue = 0, endValue = 1}",
        "{type = 3, easing = 21, start = 0, duration = 1, startValue = 0, endValue = 1}",
        "{type = 3, start = 0, duration = -1, startValue = 0, endValue = 1}",
        "{type = 3, duration = 1, startValue = 0, endValue = 1}",
        "{type = 1, start = 0, duration = 1, startRect = box(0, 0, 0, 5), endRect = box(0, 0, 5, 5)}",
        "5",
    };
    // The tables fail, in order, by a type above 5, an easing out of range, a negative duration, a
    // missing start time, a start rectangle without width, and by not being a table. The pushes
    // run outside a recording and act on the records left by the last frame.
    for (const char* sz : aszInvalid) {
        m_Reports.clear();
        const size_t uBefore = GX::UILInterpolations().size();
        EXPECT_EQ(Eval(std::string("UIL.InterpolationPush(") + sz + ")"), "") << sz;
        ASSERT_EQ(m_Reports.size(), 1u) << sz;
        EXPECT_EQ(m_Reports[0], "UIL.InterpolationPush: Invalid parameter table");
        EXPECT_EQ(GX::UILInterpolations().size(), uBefore);
    }
    // An end rectangle of no size is accepted; the frozen flag comes with a freeze time.
    EXPECT_EQ(Eval("UIL.InterpolationPush({type = 1, start = 0, duration = 1, freeze = 5, "
                   "startRect = box(1, 2, 5, 6), endRect = box(0, 0, 0, 0)})"),
              "0");
    EXPECT_EQ(GX::UILInterpolations().back().flags, GX::kIntfFrozen);
    // Rectangles are stored as position and size, not as two corners: the width is 5 - 1 = 4,
    // again times 256.
    EXPECT_EQ(GX::UILInterpolations().back().start[2], 4 * 256);
}

TEST_F(UILLuaTest, AnimationTables)
{
    struct Case {
        const char* szTable;
        GX::UILAnimParams want;
    };
    // The expected records start from the defaults and set what the table names, so a key that is
    // absent has to leave its field untouched.
    GX::UILAnimParams fps;
    fps.startTime = 7, fps.intervalFrames = 10, fps.intervalDuration = 500;
    GX::UILAnimParams sheet;
    // Columns of 0 and rows of -2 are raised to 1. For sequential and reverse any true Lua value
    // will do, even 1 or 'yes', but realtime = 1 leaves its flag clear; it takes the boolean true,
    // as in the next table.
    sheet.startTime = 0, sheet.columns = 1, sheet.rows = 1, sheet.flags = GX::kAnimSequential | GX::kAnimReverse;
    GX::UILAnimParams grid;
    grid.startTime = 0, grid.columns = 4, grid.rows = 2, grid.loops = 1, grid.activeFrame = 3,
    grid.flags = GX::kAnimRevert | GX::kAnimRealtime;
    const Case aCases[] = {
        {"{startTime = 7, framesPerSecond = 10, intervalDuration = 500}", fps},
        {"{startTime = 0, columns = 0, rows = -2, sequential = 1, reverse = 'yes', realtime = 1}", sheet},
        {"{startTime = 0, columns = 4, rows = 2, loops = 1, active_frame = 3, revert = true, realtime = true}", grid},
    };
    for (const Case& c : aCases) {
        Run(std::string("anim = ") + c.szTable);
        // The table is left on top of the stack, where index -1 finds it.
        lua_getglobal(L, "anim");
        GX::UILAnimParams got;
        ORB::ReadUILAnimParams(L, -1, got);
        lua_settop(L, 0);
        EXPECT_EQ(got.flags, c.want.flags) << c.szTable;
        EXPECT_EQ(got.columns, c.want.columns) << c.szTable;
        EXPECT_EQ(got.rows, c.want.rows) << c.szTable;
        EXPECT_EQ(got.loops, c.want.loops) << c.szTable;
        EXPECT_EQ(got.intervalFrames, c.want.intervalFrames) << c.szTable;
        EXPECT_EQ(got.intervalDuration, c.want.intervalDuration) << c.szTable;
        EXPECT_EQ(got.startTime, c.want.startTime) << c.szTable;
        EXPECT_EQ(got.activeFrame, c.want.activeFrame) << c.szTable;
        EXPECT_EQ(got.startFrame, 1) << c.szTable;
    }
    // An animated image carries its record.
    auto items = Frame("UIL.DrawImage('UI/panel.tga', box(0, 0, 8, 8), box(0, 0, 32, 16), -1, 0, 0, "
                       "{columns = 4, startTime = 0})");
    ASSERT_EQ(items.size(), 1u);
    // The item refers to its animation by index, so the index is checked before it is used.
    ASSERT_GE(items[0].animation, 0);
    EXPECT_EQ(GX::UILAnimations()[size_t(items[0].animation)].columns, 4);
}

TEST_F(UILLuaTest, Renderers)
{
    Run("calls = {} function RenderUIL() calls[#calls + 1] = 'main' end "
        "function Second() calls[#calls + 1] = 'second' end");
    GX::UILInvalidate();
    GX::UILRecordFrame();
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "main");
    // Not recorded, not called.
    GX::UILRecordFrame();
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "main");

    const int32_t nBefore = GX::UILLayerCount();
    Run("UIL.Register('Second', 1)");
    // A layer n makes the layer count at least n + 2: layer 1 needs 3 and layer 20 below needs 22.
    // Taking the maximum keeps the check independent of how many layers the start-up made.
    EXPECT_EQ(GX::UILLayerCount(), std::max(nBefore, 3));
    Run("calls = {}");
    GX::UILInvalidate();
    GX::UILRecordFrame();
    // The default renderer runs before the script renderer on layer 1, so what Second draws comes
    // later in the frame.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "main,second");
    Run("UIL.Register('Missing', 20) UIL.Register('Second', -7)");
    // The negative layer is accepted and does not lower or raise the count.
    EXPECT_EQ(GX::UILLayerCount(), std::max(nBefore, 22));
    // A missing function and an error after drawing are reported; the frame keeps what was drawn.
    Run("calls = {} function RenderUIL() UIL.DrawSolidRect(box(0, 0, 1, 1)) "
        "UIL.DrawSolidRect(box(0, 0, 2, 2)) error('boom') end");
    m_Reports.clear();
    GX::UILInvalidate();
    GX::UILRecordFrame();
    // Second is registered twice by now and runs once for each registration. Neither the missing
    // function nor the error in RenderUIL keeps the other renderers from being called.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "second,second");
    size_t uRects = 0;
    // Counting by type leaves out the item that opens each frame.
    for (const GX::UILDrawItem& item : GX::UILItems())
        uRects += item.type == GX::kUILSolidRect;
    EXPECT_EQ(uRects, 2u);

    // Recording disabled: nothing is called until it is enabled again.
    Run("calls = {} UIL.EnableInvalidate() UIL.Invalidate()");
    // EnableInvalidate without an argument switches invalidation off, so the Invalidate call after
    // it has no effect and there is nothing to record.
    GX::UILRecordFrame();
    EXPECT_EQ(Eval("#calls"), "0");
    Run("UIL.EnableInvalidate(true) UIL.Invalidate()");
    GX::UILRecordFrame();
    // Both calls come from the two registrations of Second, as RenderUIL still has the body that
    // draws and fails without adding to the list.
    EXPECT_EQ(Eval("#calls"), "2");
}

}  // namespace
