// The map editor's cost per frame: the game draws the sample scene under Xvfb in alternating rounds with the editor active and inactive, and the median frame times of the two are compared; once with the water brush (the brush dispatcher drawing its marker) and once with the single-object placement brush (its preview following the cursor each frame).
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "support/EngineScene.h"

namespace {

// Rounds of each kind and frames per round: 600 frames of each.
constexpr int kRounds = 6;
constexpr int kFramesPerRound = 100;

// The scene script: after the first frames settle, rounds of kFramesPerRound presented frames,
// the editor switched on for every other one (first off, then on; the order alternates per pair),
// each round printing "round <on> <median us> <95th percentile us>" from the intervals between
// presented frames (the percentile measures the jitter).
std::string SceneScript(const std::string& sBrush)
{
    return sBrush + R"LUA(
    local round, rounds, per_round = 0, )LUA" +
           std::to_string(2 * kRounds) + ", " + std::to_string(kFramesPerRound) + R"LUA(
    local times, last
    local function switch(on)
        SetVar("EditorState.", "Active", on and 1 or 0)
        editor.Reload()
    end
    local function on_for(r) return (r % 2 == 1) == (((r - r % 2) / 2) % 2 == 0) end
    local old_msg = Msg
    function Msg(message, ...)
        if message == "OnRender" and times then
            local now = GetPreciseTicks(1000000)
            if last then times[#times + 1] = now - last end
            last = now
        end
        return old_msg(message, ...)
    end
    function AfterFrames()
        if times then
            table.sort(times)
            local n = #times
            print(("round %d %d %d"):format(on_for(round) and 1 or 0, times[(n - n % 2) / 2 + 1],
                times[(n * 95 - (n * 95) % 100) / 100]))
            round = round + 1
        end
        if round >= rounds then switch(false) return false end
        switch(on_for(round))
        times, last = {}, nil
        return true
    end
)LUA";
}

// Runs the scene with the brush chosen by sBrush (Lua) and prints the figures; false when the game
// did not run every round.
bool MeasureFrames(const char* szName, const std::string& sBrush)
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(SceneScript(sBrush), 19200, 21000, kFramesPerRound);
    std::vector<double> on, off, onTail, offTail, ratios;
    std::istringstream in(result.m_sOut);
    for (std::string sLine; std::getline(in, sLine);) {
        int nOn = 0, nMicros = 0, nTail = 0;
        if (std::sscanf(sLine.c_str(), "round %d %d %d", &nOn, &nMicros, &nTail) == 3) {
            (nOn ? on : off).push_back(nMicros);
            (nOn ? onTail : offTail).push_back(nTail);
        }
    }
    if (on.size() != size_t(kRounds) || off.size() != size_t(kRounds)) {
        std::fprintf(stderr, "editor_frames (%s): the game ran %zu and %zu rounds (exit %d)\n%s\n", szName, on.size(),
                     off.size(), result.m_nExitCode, result.m_sOut.c_str());
        return false;
    }
    for (size_t i = 0; i < on.size(); ++i)
        ratios.push_back(on[i] / off[i]);
    std::printf("%s: median frame time over %d frames each: editor active %.0f us, inactive %.0f us\n", szName,
                kRounds * kFramesPerRound, Median(on), Median(off));
    std::printf("%s: 95th percentile of the frame times (median over the rounds): active %.0f us, inactive %.0f us\n",
                szName, Median(onTail), Median(offTail));
    PrintMedianRatio((std::string(szName) + ": editor active / inactive, per round").c_str(), ratios);
    return true;
}

}  // namespace

int main()
{
    const bool bWater = MeasureFrames("water brush", R"LUA(
    for i, name in ipairs({"TerrainType", "AddWater"}) do SetVar("const.", "ebt" .. name, i) end
    SetVar("EditorState.", "BrushType", 2)
)LUA");
    // The placement brush's preview of a sample tree, moved to the cursor under the script lock on
    // the render thread every frame.
    const bool bPreview = MeasureFrames("placement preview", R"LUA(
    function CObject.EditorCanPlace() return true end
    SetVar("const.", "ebtPlaceSingleObject", 3)
    SetVar("EditorState.", "ObjClassList", "SampleTree")
    SetVar("EditorState.", "BrushType", 3)
)LUA");
    return bWater && bPreview ? 0 : 1;
}
