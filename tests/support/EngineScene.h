// A scene drawn by the game executable for end-to-end tests: a copy of the sample root whose start-up file runs a test's own scene script under a private X server, and the screenshot it writes, read back.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/PlatformProcess.h"
#include "support/TempFolder.h"
#include "support/WholeFile.h"
#include "support/XvfbDisplay.h"

namespace TEST {

// An uncompressed true-colour TGA as BGR(A) rows from the top; empty (width 0) when the file is
// missing or not such a picture.
struct TgaPicture {
    int32_t m_nWidth = 0, m_nHeight = 0, m_nBytes = 0;
    std::vector<uint8_t> m_Pixels;

    const uint8_t* Pixel(int32_t x, int32_t y) const
    {
        return &m_Pixels[(size_t(y) * size_t(m_nWidth) + size_t(x)) * size_t(m_nBytes)];
    }
    // The pixels that pass fnTest in the columns from nFromX to nToX percent of the width.
    template <class F>
    int32_t Count(int32_t nFromX, int32_t nToX, F fnTest) const
    {
        int32_t n = 0;
        for (int32_t y = 0; y < m_nHeight; ++y)
            for (int32_t x = nFromX * m_nWidth / 100; x < nToX * m_nWidth / 100; ++x)
                n += fnTest(Pixel(x, y)) ? 1 : 0;
        return n;
    }
    static bool Reddish(const uint8_t* p) { return p[2] > p[1] + 8 && p[2] > p[0] + 8; }
    static bool Greenish(const uint8_t* p) { return p[1] > p[2] + 8 && p[1] > p[0] + 8; }
    static bool Purplish(const uint8_t* p) { return p[2] > p[1] + 60 && p[0] > p[1] + 60; }

    static TgaPicture Read(const std::string& sPath)
    {
        const std::vector<uint8_t> file = ReadWholeFileBytes(sPath);
        TgaPicture pic;
        if (file.size() < 18 || file[2] != 2 || (file[16] != 24 && file[16] != 32))
            return pic;
        const int32_t w = file[12] | file[13] << 8, h = file[14] | file[15] << 8, n = file[16] / 8;
        const size_t uStart = 18 + size_t(file[0]);
        if (file.size() < uStart + size_t(w) * size_t(h) * size_t(n))
            return pic;
        pic.m_nWidth = w, pic.m_nHeight = h, pic.m_nBytes = n;
        pic.m_Pixels.resize(size_t(w) * size_t(h) * size_t(n));
        const bool bTopDown = (file[17] & 0x20) != 0;
        for (int32_t y = 0; y < h; ++y)
            std::copy_n(&file[uStart + size_t(bTopDown ? y : h - 1 - y) * size_t(w) * size_t(n)], size_t(w) * size_t(n),
                        &pic.m_Pixels[size_t(y) * size_t(w) * size_t(n)]);
        return pic;
    }
};

// The shell command that runs sGame (a command line) with every per-user folder inside dir. Should
// SDL reach a session bus for its window (XvfbDisplay points the address at none), its library
// keeps one buffer to exit: the leak checker is told so through a suppressions file written into
// dir.
inline std::string GameCommandIn(const TempFolder& dir, const std::string& sGame)
{
    dir.WriteFile("lsan.supp", "leak:libdbus-1.so\n");
    return "XDG_DATA_HOME='" + dir.Root() + "data' XDG_CONFIG_HOME='" + dir.Root() + "config' XDG_RUNTIME_DIR='" +
           dir.Root() + "run' LSAN_OPTIONS='suppressions=" + dir.Root() + "lsan.supp' exec " + sGame;
}

// Runs a command such as GameCommandIn's from sRoot, its output captured (up to 1 MB); false when
// it could not be started.
inline bool RunGameCommand(const std::string& sRoot, const std::string& sCommand, PLAT::ChildResult& result)
{
    PLAT::ChildRequest req;
    req.m_szWorkDir = sRoot.c_str();
    req.m_szCommandLine = sCommand.c_str();
    req.m_bCapture = true;
    req.m_uCaptureLimit = 1 << 20;
    return PLAT::RunChild(req, result);
}

// Runs build/bin/game over a copy of the sample root (its assets, maps and shader pack) whose
// start-up file is a scene driver around a test's script. The driver loads the binary assets,
// reads the classes, changes to the sample map with the forward renderer, looks with the strategy camera from the
// south at the map point (x, y) (keep it 9000 or more from the map's edges: the camera's bounds),
// switches to the "scene" render mode, then runs the test's script once (global functions:
// Place(class, x, y) returns the object's table; the classes SampleHouse and SampleTree with the
// sample's entities, and DefineClass(name, parents, members, class_flags) for more). After
// nFrames presented frames it calls the script's global AfterFrames when it defined one (while that
// returns true, nFrames more frames are drawn and it is called again; once the whole terrain is
// baked the global BakedTerrainReady is true and "scene: baked terrain ready" printed), writes
// "AppData/scene.tga" in the per-user folder, prints "scene: done" and quits. A script error, or
// a script that does not compile, ends the run with "scene: error <text>"; a run that has not
// ended after 300 s is killed (exit code 124).
class EngineScene {
public:
    EngineScene()
    {
        namespace fs = std::filesystem;
        const fs::path sample = fs::path(ENGINE_TEST_DATA_DIR) / "../../data/game";
        for (const auto& entry : fs::directory_iterator(sample.lexically_normal())) {
            const fs::path target = fs::path(m_dir.Root()) / "root" / entry.path().filename();
            fs::create_directories(target.parent_path());
            fs::copy(entry.path(), target, fs::copy_options::recursive);
        }
        // The loose start-up file is read when the script pack is missing.
        fs::remove(m_dir.Root() + "root/Packs/Lua.qpk");
    }

    // Lua run at the top of the start-up file, before the game loads (settings and tables the
    // engine reads while it starts, such as TerrainTextures); after the driver's texture budget
    // (kSceneTextureBudget), which it may change.
    void SetPrelude(const std::string& sPrelude) { m_sPrelude = sPrelude; }

    // Takes a file of the copied root away before the run (a path relative to the root), as a
    // damaged install would miss it.
    void RemoveFile(const std::string& sPath) { std::filesystem::remove(m_dir.Root() + "root/" + sPath); }
    // Puts a file of the test's own into the copied root (a path relative to the root).
    void WriteRootFile(const std::string& sPath, const std::string& sData) const { m_dir.WriteFile("root/" + sPath, sData); }

    // Class definitions of the test's own (DefineClass calls), run as the start-up file loads, so
    // the class reload before the scene records them with the sample's classes.
    void DefineClasses(const std::string& sLua) { m_sClasses = sLua; }

    PLAT::ChildResult Run(const std::string& sScene, int32_t nLookX = 19200, int32_t nLookY = 21000,
                          int32_t nFrames = 10)
    {
        m_dir.WriteFile("root/CommonLua/Core/autorun.lua", std::string(kSceneTextureBudget) + m_sPrelude + "\n" +
                                                               Driver(sScene, m_sClasses, nLookX, nLookY, nFrames));
        PLAT::ChildResult result;
        // The server is shared with the process's earlier scenes: DISPLAY back to it, its input
        // as a fresh server has it.
        if (!XvfbDisplay::Shared().IsReady() || !m_display.ResetInput() ||
            !RunGameCommand(m_dir.Root() + "root",
                            GameCommandIn(m_dir, "timeout 300 '" + std::string(ENGINE_BIN_DIR) + "/game'"), result))
            result.m_nExitCode = -1;
        return result;
    }

    // The X server the game runs on (for real pointer input while it runs), shared by the
    // process's scenes.
    const XvfbDisplay& Display() const { return m_display; }

    TgaPicture Screenshot() const { return TgaPicture::Read(m_dir.Root() + "data/Palmora 5/scene.tga"); }
    // A picture the scene script wrote itself with WriteScreenshot("AppData/<sName>").
    TgaPicture Picture(const std::string& sName) const { return TgaPicture::Read(m_dir.Root() + "data/Palmora 5/" + sName); }

    std::string Log() const
    {
        std::string sLog;
        const std::filesystem::path logs = m_dir.Root() + "data/Palmora 5/logs";
        if (std::filesystem::is_directory(logs))
            for (const auto& entry : std::filesystem::directory_iterator(logs))
                sLog += ReadWholeFile(entry.path());
        return sLog;
    }

private:
    // The dynamic texture manager's slots as the scenes need them. By default it makes 100 MB of
    // slots up to 2048 texels at every start, which Mesa's software renderer allocates and clears
    // (nearly a second of processor time per start under the sanitizers, and more to free them).
    // The sample's textures are at most 256 texels wide and the test scenes' own no wider: 6 MB
    // of 512- and 256-texel slots holds at least as many slots of those sizes as the default
    // split. A test whose scene draws wider textures sets its own budget (SetVar of the "DTM."
    // variables) in its prelude, which runs after these lines.
    static constexpr const char* kSceneTextureBudget =
        "SetVar(\"DTM.\", \"SlotWeight_2048\", 0)\nSetVar(\"DTM.\", \"SlotWeight_1024\", 0)\n"
        "SetVar(\"DTM.\", \"VideoMemory\", 6)\n";

    // The text as a Lua long string whose brackets the text does not contain.
    static std::string LuaLongString(const std::string& sText)
    {
        std::string sLevel;
        while (sText.find("]" + sLevel + "]") != std::string::npos)
            sLevel += "=";
        return "[" + sLevel + "[\n" + sText + "]" + sLevel + "]";
    }
    static std::string Driver(const std::string& sScene, const std::string& sClasses, int32_t nLookX, int32_t nLookY,
                              int32_t nFrames)
    {
        return R"LUA(
g_Classes = {}
__enumflags, __gameflags, __classflags = {}, {}, {}
__cobjectToCObject = {}
function DefineClass(name, parents, members, class_flags)
    local class = members or {}
    class.class, class.__parents, class.__ancestors, class.__index = name, parents, {}, nil
    for _, parent in ipairs(parents) do
        class.__ancestors[parent] = true
        for ancestor in pairs(_G[parent].__ancestors) do class.__ancestors[ancestor] = true end
    end
    class.__index = class
    setmetatable(class, parents[1] and _G[parents[1]] or {__index = g_CObjectFuncs})
    __classflags[name] = class_flags
    __enumflags[name] = __enumflags[name] or const.efVisible
    _G[name] = class
    g_Classes[name] = class
end
function ClassDescendants(root)
    local found = {}
    for name, class in pairs(g_Classes) do if class.__ancestors[root] then found[name] = class end end
    return found
end
function ClassDescendantsList(root)
    local names = {}
    for name in pairs(ClassDescendants(root)) do names[#names + 1] = name end
    table.sort(names)
    return names
end
DefineClass("CObject", {})
function CObject:new(unused, obj)
    local o = setmetatable({[true] = obj}, self)
    __cobjectToCObject[obj] = o
    return o
end
function CObject:delete() __cobjectToCObject[self[true]] = nil end
function Place(class, x, y) return _G[class]:new(nil, __PlaceObject(class, x, y)) end
DefineClass("SampleHouse", {"CObject"})
DefineClass("SampleTree", {"CObject"})
-- The test's own texts are compiled here, so that one that does not compile ends the run with its
-- error instead of leaving a start-up file without a driver (the game would wait for the timeout).
local script_error
local function Compile(text, name)
    local chunk, err = loadstring(text, name)
    if not chunk then script_error = script_error or err end
    return chunk
end
local classes = Compile()LUA" + LuaLongString(sClasses) + R"LUA(, "classes")
if classes then
    local ok, err = pcall(classes)
    if not ok then script_error = script_error or err end
end
function ApplyMapEngineSettings(map) end
pathfind = { pfGeometric = {}, stat0 = { depth = 20000, road0 = 1, terrain = 1, max_radius = 100 } }
const.DefaultCameraRTS = const.DefaultCameraRTS or {}
function DrawSplashScreen() end
function terminal.SysEvent() end
function terminal.KbEvent() end
function terminal.MouseEvent() end
function terminal.XInputInited() end
-- Scripts that wait for the bake read BakedTerrainReady: it may end before the scene runs.
function terminal.OnBakedTerrainReady()
    print("scene: baked terrain ready")
    BakedTerrainReady = true
end
SetVar("config.", "RunUnfocused", 1)
SetVar("gx.", "RenderDeferred", 0)
SetVar("gx.", "CameraRTSDisableMouseScroll", 1)
SetupDirectories(false)
MountPack("SampleMaps", "Packs/Maps.qpk", "in_mem,in_multifs")

local look_x, look_y, frames_wanted = )LUA" +
               std::to_string(nLookX) + ", " + std::to_string(nLookY) + ", " + std::to_string(nFrames) + R"LUA(
local Scene = Compile()LUA" + LuaLongString(sScene) + R"LUA(, "scene")
local frames, step, asked = 0, 1, false
local function finish(line) print(line) step = nil quit() end
local steps = {
    function()
        if script_error then return finish("scene: error " .. tostring(script_error)) end
        LoadBinAssets("")
    end,
    function() if AreBinAssetsLoading() then return true end end,
    function()
        ReloadStaticClasses()
        EngineChangeMap("maps/sample")
        if GetMapPath() == "" then return finish("scene: error no map") end
        cameraRTS.Activate(0)
        cameraRTS.SetCamera(point(look_x, look_y - 4000, 3000), point(look_x, look_y, 0))
        SetRenderMode("scene")
    end,
    function()
        if GetRenderMode() ~= "scene" then return true end
        frames = 0
    end,
    function()
        -- The view's matrices come from a drawn frame: the script's projections need one.
        if frames < 2 then return true end
        ReloadStaticClasses()
        Scene()
        frames = 0
    end,
    function()
        if frames < frames_wanted then return true end
        if AfterFrames and AfterFrames() then
            frames = 0
            return true
        end
    end,
    function()
        if not asked then
            asked = true
            if not WriteScreenshot("AppData/scene.tga") then return finish("scene: error screenshot refused") end
            return true
        end
        if not ScreenshotWritten() then return true end
        finish("scene: done")
    end,
}
function AdvanceThreads(now)
    if not step then return end
    local ok, stay = pcall(steps[step])
    if not ok then return finish("scene: error " .. tostring(stay)) end
    if not stay and step then step = step + 1 end
end
function Msg(message)
    if message == "OnRender" then frames = frames + 1 end
    if message == "DoneMap" then __cobjectToCObject = {} end
end
)LUA";
    }

    TempFolder m_dir;
    XvfbDisplay& m_display = XvfbDisplay::Shared();
    std::string m_sClasses;
    std::string m_sPrelude;
};

// Whether a run ended as the driver ends a good one: exit code 0 after "scene: done", with no
// script error in the game's log (sLog, the scene's Log()). The failure shows the run's output.
inline testing::AssertionResult SceneRanCleanly(const PLAT::ChildResult& result, const std::string& sLog)
{
    if (result.m_nExitCode != 0 || result.m_sOut.find("scene: done") == std::string::npos)
        return testing::AssertionFailure() << "exit code " << result.m_nExitCode << "\n"
                                           << result.m_sOut << result.m_sErr;
    if (sLog.find("[LUA ERROR]") != std::string::npos)
        return testing::AssertionFailure() << "a script error in the log:\n" << sLog;
    return testing::AssertionSuccess();
}

// Lua for a scene script that takes several pictures in one run (run the scene with nFrames 1, so
// that AfterFrames is called every frame): PictureSequence(shots, on_shot) sets AfterFrames to
// take the shots in turn. A shot is {name, setup, frames, ready}: setup() runs, then, once ready()
// holds (when given; it is asked once a frame) and frames more frames are drawn, on_shot(name)
// runs and the picture is written as "AppData/<name>.tga" (read back with EngineScene::Picture);
// the next shot's setup runs once it is written.
inline const char* const kPictureSequence = R"LUA(
local function PictureSequence(shots, on_shot)
    local shot, writing = 1, false
    shots[1][2]()
    local settle = shots[1][3]
    function AfterFrames()
        if writing then
            if not ScreenshotWritten() then return true end
            writing = false
            shot = shot + 1
            if not shots[shot] then return false end
            shots[shot][2]()
            settle = shots[shot][3]
        end
        if shots[shot][4] and not shots[shot][4]() then return true end
        if settle > 0 then
            settle = settle - 1
            return true
        end
        on_shot(shots[shot][1])
        if not WriteScreenshot("AppData/" .. shots[shot][1] .. ".tga") then error("screenshot refused") end
        writing = true
        return true
    end
end
)LUA";

// One run of a picture sequence, kept for the tests that look at it: the run's result, the game's
// log and the pictures it wrote, by name.
struct PictureRun {
    PLAT::ChildResult m_Result;
    std::string m_sLog;
    std::map<std::string, TgaPicture> m_Shots;

    // Runs sScene (Lua that calls PictureSequence) in scene, looking at (nLookX, nLookY), and
    // reads back the pictures named.
    void RunIn(EngineScene& scene, const std::string& sScene, const std::vector<std::string>& names,
               int32_t nLookX = 19200, int32_t nLookY = 21000)
    {
        m_Result = scene.Run(std::string(kPictureSequence) + sScene, nLookX, nLookY, 1);
        m_sLog = scene.Log();
        for (const std::string& sName : names)
            m_Shots[sName] = scene.Picture(sName + ".tga");
    }
};

}  // namespace TEST
