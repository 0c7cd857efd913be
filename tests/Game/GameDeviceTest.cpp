// End-to-end test of the render device's choice: a file named "opengl" in the game's files makes the game change its graphics API setting to OpenGL before it makes the device.
#include <gtest/gtest.h>

#include <string>

#include "support/EngineScene.h"

namespace {

TEST(GameDevice, OpenglFileSetsTheGraphicsApiBeforeTheDeviceIsMade)
{
    TEST::EngineScene scene;
    scene.WriteRootFile("opengl", "");
    const PLAT::ChildResult result =
        scene.Run(R"LUA(print("graphics api: [" .. tostring(GetVar("config.", "GraphicsApi")) .. "]"))LUA", 19200, 21000, 2);
    ASSERT_EQ(result.m_nExitCode, 0) << result.m_sOut;
    EXPECT_NE(result.m_sOut.find("graphics api: [opengl]"), std::string::npos) << result.m_sOut;
}

}  // namespace
