// The interface script library: a "RenderUIL" of 2,000 calls per frame (SetColor, DrawSolidRect, DrawImage, DrawText) recorded through the bindings, against the same items recorded by C++ calls of the recording operations, with the UI lock's hold time per recorded frame.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxUILLifecycle.h"
#include "Gx/UI/gxUILLua.h"
#include "Gx/UI/gxUILText.h"
#include "Gx/UI/gxUILayer.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptLib/luaBox.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "RatioReporter.h"
#include "Tav/Core/crCommandLine.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/RecordingRenderDevice.h"
#include "support/TempFolder.h"

namespace {

// The script repeats this 500 as a literal in both of its loops, so the two must change together;
// 500 groups of four calls make the 2,000 calls printed.
constexpr int kGroups = 500;  // four calls each
constexpr int kRounds = 7;
// The C++ half of the switch between the two sides; the script reads its own global, script_turn.
// Both are set together in main's Turn.
bool g_bScriptTurn = true;

// Boxes, points and colours are built once when the chunk loads, so a frame measures the binding
// calls and not the making of their arguments. The formulas match CppRenderer's: i = 50 gives x =
// 1850 % 1800 = 50 and y = 2650 % 1000 = 650. FONT is a placeholder that main replaces with a
// number before running the text.
const char g_szScript[] = R"(
local rects, images, points, colors = {}, {}, {}, {}
for i = 1, 500 do
    local x, y = (i * 37) % 1800, (i * 53) % 1000
    rects[i] = box(x, y, x + 40, y + 30)
    images[i] = box(x, y, x + 32, y + 16)
    points[i] = point(x, y)
    colors[i] = 0xFF000000 + (i * 7919) % 0x1000000
end
local font = FONT
function RenderUIL()
    if not script_turn then return end
    local SetColor, DrawSolidRect, DrawImage, DrawText = UIL.SetColor, UIL.DrawSolidRect, UIL.DrawImage, UIL.DrawText
    for i = 1, 500 do
        SetColor(colors[i])
        DrawSolidRect(rects[i])
        DrawImage("UI/b.tga", images[i])
        DrawText("Score", points[i], font)
    end
end
)";

// The same items from C++.
class CppRenderer : public GX::IUILRenderer {
public:
    explicit CppRenderer(int32_t nFont) : m_nFont(nFont) {}
    void Record() override
    {
        // Both sides stay in place for the whole run, and the one whose turn it isn't returns at
        // once, so a frame holds the items of one side only.
        if (g_bScriptTurn)
            return;
        const TAV::Box whole(TAV::Point(0, 0, INT_MAX), TAV::Point(0, 0, INT_MAX));
        // Counts from 1 like the Lua loops, so that both sides get the same positions and colours.
        // Unlike the script, this side builds its boxes and points anew in each frame.
        for (int i = 1; i <= kGroups; ++i) {
            const int32_t x = (i * 37) % 1800, y = (i * 53) % 1000;
            GX::UILSetColor(0xFF000000u + uint32_t((i * 7919) % 0x1000000));
            GX::UILDrawSolidRect(TAV::Box(TAV::Point(x, y), TAV::Point(x + 40, y + 30)), GX::UILGetColor(),
                                 GX::UILGetDesaturation());
            GX::UILDrawImage(TAV::Box(TAV::Point(x, y), TAV::Point(x + 32, y + 16)), "UI/b.tga", whole, 0xFFFFFFFFu,
                             GX::UILGetDesaturation(), 0.0f, nullptr, false);
            GX::UILDrawText("Score", TAV::Point(x, y), m_nFont, GX::UILGetColor(), GX::UILGetDesaturation(), 0.0f,
                            nullptr);
        }
    }

private:
    int32_t m_nFont;
};

// Seconds of one recorded frame (the UI lock is held for all of it).
double RecordOnce()
{
    const auto t0 = std::chrono::steady_clock::now();
    GX::UILInvalidate();
    GX::UILRecordFrame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A missing file gives an empty string and no error here; main finds out later, when it checks the
// font ID.
std::string ReadFontFile()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main()
{
    TEST::TempFolder dir;
    dir.WriteFile("Fonts/DejaVuSans.ttf", ReadFontFile());
    std::string tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 16, 0, 32, 0x28};
    // 32 * 16 * 4 = 2048 bytes of pixels, the same 32 x 16 as the boxes the image is drawn into.
    tga.append(32 * 16 * 4, char(0x80));
    dir.WriteFile("UI/b.tga", tga);
    TAV::RefPtr<TAV::IFileSystem> fs;
    if (TAV::CreateWinFS(dir.Root().c_str(), fs))
        return 1;
    // Has to come before RegisterFonts, since the font was written into the temporary folder that
    // this file system serves.
    TAV::FS::SetGlobalFS(fs);
    GX::RegisterFonts();
    TEST::RecordingRenderDevice device(1920, 1080);
    GX::g_pRenderDevice = &device;
    device.Init();
    GX::UILInit();
    const int32_t nFont = GX::GetFontID("DejaVu Sans, 16");
    if (nFont < 0) {
        std::fprintf(stderr, "uil_script: no font\n");
        return 1;
    }

    TAV::SplitCommandLine("");
    lua_State* L = ORB::g_pLuaState = ORB::CreateLuaState();
    // The point and box libraries and the UIL bindings go in before the script runs, because its
    // top level already calls box and point while filling the tables.
    ORB::OpenPointLib(L);
    ORB::OpenBoxLib(L);
    ORB::LuaRegisterUIL(L);
    std::string sScript = g_szScript;
    // Replaces the first FONT in the text, the one in "local font = FONT", so an ID of 3 makes it
    // "local font = 3".
    sScript.replace(sScript.find("FONT"), 4, std::to_string(nFont));
    // Running the chunk only fills the tables and defines RenderUIL; nothing is drawn yet. On
    // failure the error message is on top of the Lua stack.
    if (luaL_dostring(L, sScript.c_str()) != 0) {
        std::fprintf(stderr, "uil_script: %s\n", lua_tostring(L, -1));
        return 1;
    }
    GX::UILRegisterRenderer(new CppRenderer(nFont), -1);
    // Sets both flags in one place. If they disagreed, a frame would hold the items of both sides
    // or of neither.
    auto Turn = [&](bool bScript) {
        g_bScriptTurn = bScript;
        lua_pushboolean(L, bScript);
        lua_setglobal(L, "script_turn");
    };
    // Warm the caches, and count the items of a frame both ways.
    Turn(true);
    // One untimed frame for each side, so that first-use costs stay out of the rounds. The item
    // counts are read right after each recording, before the next one replaces them.
    RecordOnce();
    const size_t uScriptItems = GX::UILItems().size();
    Turn(false);
    RecordOnce();
    const size_t uCppItems = GX::UILItems().size();
    std::printf("items per frame: script %zu, C++ %zu (2,000 calls)\n", uScriptItems, uCppItems);

    std::vector<double> ratios, scriptFrames, cppFrames;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        const auto [fScript, fCpp] = TimeInTurn(
            nRound,
            [&] {
                // The side is chosen inside the lambda, not before TimeInTurn, because the order
                // of the two lambdas may change from round to round.
                Turn(true);
                return RepeatedSeconds(RecordOnce);
            },
            [&] {
                Turn(false);
                return RepeatedSeconds(RecordOnce);
            });
        // Above 1 means that the bindings take longer per frame than the direct calls.
        ratios.push_back(fScript / fCpp);
        scriptFrames.push_back(fScript);
        cppFrames.push_back(fCpp);
    }
    const double fScript = Median(scriptFrames), fCpp = Median(cppFrames);
    // With 2,000 items and a median frame of 0.002 s this prints 1000000 items/s and 2.000 ms.
    std::printf("%-40s %10.0f items/s (UI lock held %.3f ms per frame)\n", "through the UIL bindings",
                double(uScriptItems) / fScript, fScript * 1000.0);
    std::printf("%-40s %10.0f items/s (UI lock held %.3f ms per frame)\n", "C++ recording calls",
                double(uCppItems) / fCpp, fCpp * 1000.0);
    PrintMedianRatio("bindings / C++ (time per frame)", ratios);

    // The interface layer goes first, while the Lua state, fonts, device and file system it was
    // set up with still exist; the global file system is cleared last.
    GX::UILShutdown();
    ORB::CloseLuaState();
    GX::ReleaseFonts();
    GX::g_pRenderDevice = nullptr;
    TAV::FS::SetGlobalFS(nullptr);
    return 0;
}
