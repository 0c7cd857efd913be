// End-to-end test of the sample's shader pack: the sample game, as shipped and with the drawing settings README names changed, runs to its end with every permutation its scene asks for in the pack.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/EngineScene.h"
#include "support/TempFolder.h"
#include "support/WholeFile.h"

namespace {

// Settings appended to the sample's start-up file (after its own, which it sets as it loads).
struct SettingsCase {
    const char* m_szName;
    const char* m_szLua;
};
const SettingsCase kCases[] = {
    {"as shipped", ""},
    {"forward, no sun shadow, water without refraction or reflection",
     "SetVar(\"gx.\", \"RenderDeferred\", 0)\nSetVar(\"gx.\", \"Shadowmap\", 0)\n"
     "SetVar(\"gx.\", \"WaterRefraction\", 0)\nSetVar(\"gx.\", \"WaterReflection\", 0)\n"},
    {"reflection drawn deferred, no refraction, shadow taps 8",
     "SetVar(\"gx.\", \"WaterReflection\", 1)\nSetVar(\"gx.\", \"EnableDeferredReflection\", 1)\n"
     "SetVar(\"gx.\", \"WaterRefraction\", 0)\nSetVar(\"gx.\", \"ShadowTaps\", 8)\n"},
};

TEST(GameShaderPack, SampleAndItsDocumentedSettingsFindEveryPermutationInThePack)
{
    namespace fs = std::filesystem;
    const fs::path sample = (fs::path(ENGINE_TEST_DATA_DIR) / "../../data/game").lexically_normal();
    const std::string sAutorun = TEST::ReadWholeFile((sample / "CommonLua/Core/autorun.lua").string());
    ASSERT_FALSE(sAutorun.empty());
    TEST::XvfbDisplay display;
    ASSERT_TRUE(display.IsReady());
    for (const SettingsCase& c : kCases) {
        SCOPED_TRACE(c.m_szName);
        TEST::TempFolder dir;
        const std::string sRoot = dir.Root() + "root/";
        fs::copy(sample, sRoot, fs::copy_options::recursive);
        // The loose start-up file is read when the script pack is missing.
        fs::remove(sRoot + "Packs/Lua.qpk");
        dir.WriteFile("root/CommonLua/Core/autorun.lua", sAutorun + "\n" + c.m_szLua);
        PLAT::ChildResult result;
        ASSERT_TRUE(TEST::RunGameCommand(sRoot, TEST::GameCommandIn(dir, "timeout 300 '" + std::string(ENGINE_BIN_DIR) +
                                                                            "/game'"),
                                         result));
        EXPECT_EQ(result.m_nExitCode, 0) << result.m_sOut << result.m_sErr;
        EXPECT_NE(result.m_sOut.find("Msg Autodone"), std::string::npos) << result.m_sOut;
        std::string sLog;
        const fs::path logs = dir.Root() + "data/Palmora 5/logs";
        ASSERT_TRUE(fs::is_directory(logs));
        for (const auto& entry : fs::directory_iterator(logs))
            sLog += TEST::ReadWholeFile(entry.path());
        EXPECT_EQ(sLog.find("no permutation"), std::string::npos) << sLog;
    }
}

}  // namespace
