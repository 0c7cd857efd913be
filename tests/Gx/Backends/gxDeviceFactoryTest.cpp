// Tests of choosing the render device from the configured graphics API.
#include <gtest/gtest.h>

#include <string>

#include "Gx/Backends/gxDeviceFactory.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Device/gxTextureFormat.h"
#include "Orb/Script/luaConfigVars.h"
#include "Tav/Core/crDebug.h"
#include "support/CapturedOutput.h"
#include "support/DeviceCoreChecks.h"

namespace {

constexpr const char* kFallbackLine = "is not available on this platform; using OpenGL";

int CountLines(const std::string& sLog, const std::string& sLine)
{
    int nCount = 0;
    for (size_t uAt = sLog.find(sLine); uAt != std::string::npos; uAt = sLog.find(sLine, uAt + 1))
        ++nCount;
    return nCount;
}

// Every known name gets the OpenGL device; the Direct3D names say once per spelling that OpenGL
// stands in, "opengl" says nothing, and an unset setting (empty or null) quietly takes this
// platform's default.
TEST(gxDeviceFactory, KnownApisFallBackToOpenGLAndSaySoOncePerName)
{
    struct Case {
        const char* szApi;
        bool bDevice;
        const char* szLogged;  // the quoted name of the fallback line, null when none
    } cases[] = {
        {"opengl", true, nullptr}, {"OpenGL", true, nullptr}, {"d3d9", true, "'d3d9'"},
        {"D3D11", true, "'D3D11'"}, {"", true, nullptr},        {nullptr, true, nullptr},
        {"vulkan", false, nullptr}, {"opengl ", false, nullptr}, {"d3d", false, nullptr},
    };
    TAV::Debug::SetDebuggerOutput(true);
    for (int nRound = 0; nRound < 2; ++nRound) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.szApi ? c.szApi : "null") + " round " + std::to_string(nRound));
            TEST::CaptureStderr();
            GX::RenderDevice* pDevice = GX::CreateRenderDeviceForApi(c.szApi);
            const std::string sLog = TEST::GetCapturedStderr();
            EXPECT_EQ(pDevice != nullptr, c.bDevice);
            if (pDevice) {
                // Made without touching the graphics API: no context, no back buffer yet.
                EXPECT_EQ(pDevice->GetDeviceType(), GX::kDeviceOpenGL);
                EXPECT_EQ(pDevice->GetBackBuffer(), GX::kNoResource);
            }
            delete pDevice;
            const bool bFirst = nRound == 0;
            const std::string sLine = std::string("config.GraphicsApi ") + (c.szLogged ? c.szLogged : "") + " " +
                                      kFallbackLine;
            EXPECT_EQ(CountLines(sLog, kFallbackLine), c.szLogged && bFirst ? 1 : 0) << sLog;
            if (c.szLogged && bFirst) {
                EXPECT_NE(sLog.find(sLine), std::string::npos) << sLog;
            }
        }
    }
}

// "null", in any letter case, is the device that draws nothing: it starts without a window or a
// graphics API, keeps what every device keeps in its core and gives the neutral answers.
TEST(gxDeviceFactory, NullIsTheDeviceThatDrawsNothing)
{
    for (const char* szApi : {"null", "NULL"}) {
        SCOPED_TRACE(szApi);
        TEST::CaptureStderr();
        GX::RenderDevice* pDevice = GX::CreateRenderDeviceForApi(szApi);
        EXPECT_EQ(TEST::GetCapturedStderr(), "");
        ASSERT_NE(pDevice, nullptr);
        EXPECT_STREQ(pDevice->GetAdapterName(), "Null device");
        ASSERT_TRUE(pDevice->Init());
        TEST::CheckDeviceCore(*pDevice, GX::kFormatBGRA8);
        EXPECT_EQ(pDevice->GetStreamOutTarget(0), GX::kNoResource);
        EXPECT_EQ(pDevice->CreateGpuTimer(), nullptr);
        EXPECT_EQ(pDevice->GetNativeDevice(), nullptr);
        EXPECT_FALSE(pDevice->GetWireframe());
        delete pDevice;
    }
}

// The variable exists for scripts and keeps what the user wrote, whatever device runs.
TEST(gxDeviceFactory, GraphicsApiVariableKeepsTheUsersValue)
{
    ORB::LuaVar* pVar = ORB::FindLuaVar("config.GraphicsApi");
    ASSERT_NE(pVar, nullptr);
    ASSERT_STREQ(pVar->TypeName(), "str");
    auto* pApi = static_cast<ORB::LuaStr*>(pVar);
    EXPECT_STREQ(pApi->c_str(), "");
    pApi->Set("D3D11");
    GX::RenderDevice* pDevice = GX::CreateRenderDeviceForApi(pApi->c_str());
    ASSERT_NE(pDevice, nullptr);
    EXPECT_EQ(pDevice->GetDeviceType(), GX::kDeviceOpenGL);
    EXPECT_STREQ(pApi->c_str(), "D3D11");
    delete pDevice;
    pApi->Set("");
}

}  // namespace
