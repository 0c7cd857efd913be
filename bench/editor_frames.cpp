// The map editor's cost per frame: the game draws the sample scene under Xvfb in alternating rounds with the editor active (its brush dispatcher drawing the water marker) and inactive, and the median frame times of the two are compared.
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
std::string SceneScript()
{
    return R"LUA(
    for i, name in ipairs({"TerrainType", "AddWater"}) do SetVar("const.", "ebt" .. name, i) end
    SetVar("EditorState.", "BrushType", 2)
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

}  // namespace

int main()
{
    TEST::EngineScene scene;
    const PLAT::ChildResult result = scene.Run(SceneScript(), 19200, 21000, kFramesPerRound);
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
        std::fprintf(stderr, "editor_frames: the game ran %zu and %zu rounds (exit %d)\n%s\n", on.size(), off.size(),
                     result.m_nExitCode, result.m_sOut.c_str());
        return 1;
    }
    for (size_t i = 0; i < on.size(); ++i)
        ratios.push_back(on[i] / off[i]);
    std::printf("median frame time over %d frames each: editor active %.0f us, inactive %.0f us\n",
                kRounds * kFramesPerRound, Median(on), Median(off));
    std::printf("95th percentile of the frame times (median over the rounds): active %.0f us, inactive %.0f us\n",
                Median(onTail), Median(offTail));
    PrintMedianRatio("editor active / inactive, per round", ratios);
    return 0;
}
