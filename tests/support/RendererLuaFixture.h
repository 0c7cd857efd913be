// The renderer's script functions under test: the object-script world with a table of expressions checked for their values and reports, optionally a 640 x 480 recording device installed, and a terrain scene that only counts the rebakes it is asked for.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/Render/gxRendererServices.h"
#include "support/ObjectScriptFixture.h"
#include "support/RecordingRenderDevice.h"

namespace TEST {

class CountingTerrainFrame : public GX::ITerrainFrame {
public:
    void PrepareFrame(int32_t, float, float) override {}
    void SelectPatches(GX::TSceneDescr&, int32_t) override {}
    void PushMapObjects(GX::CollectContext&, GX::TSceneDescr&, int32_t, int32_t, uint32_t) override {}
    void UpdateWaterVisibility(const GX::TSceneDescr&, int32_t) override {}
    void RequestRebake() override { ++m_nRebakes; }
    int m_nRebakes = 0;
};

class RendererLuaFixture : public ObjectScriptFixture {
protected:
    // Expressions, the values they give (as EvalToText writes them) and the report they leave.
    struct Case {
        const char* szExprs;
        const char* szValues;
        const char* szReport = "";
    };
    template <size_t N>
    void Check(const Case (&aCases)[N])
    {
        for (const Case& c : aCases) {
            SCOPED_TRACE(c.szExprs);
            Reports().clear();
            EXPECT_EQ(Eval(c.szExprs), c.szValues);
            EXPECT_EQ(TakeReport(), c.szReport);
        }
    }
};

// The same with a 640 x 480 recording device as the render device.
class RendererDeviceLuaFixture : public RendererLuaFixture {
protected:
    void SetUp() override
    {
        RendererLuaFixture::SetUp();
        ASSERT_TRUE(m_Device.Init());
        GX::g_pRenderDevice = &m_Device;
    }
    void TearDown() override
    {
        GX::g_pRenderDevice = nullptr;
        RendererLuaFixture::TearDown();
    }

    RecordingRenderDevice m_Device{640, 480};
};

}  // namespace TEST
