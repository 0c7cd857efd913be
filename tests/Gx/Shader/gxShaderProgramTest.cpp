// Tests of replaying a program's effect states through the device: one call per entry, keep markers elsewhere.
#include "Gx/Shader/gxShaderProgram.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Keeps what the sampler parameters point at, which the recording shows only as "data".
class ParamDevice : public TEST::RecordingRenderDevice {
public:
    // The base call comes first so the recorded order stays intact. The value behind the pointer
    // is then read as a 32-bit integer during the call, because the pointer need not stay valid
    // afterwards. A float parameter therefore shows up here as its bit pattern.
    void SetSamplerParam(int32_t nSampler, int32_t nWhich, const void* pValue) override
    {
        RecordingRenderDevice::SetSamplerParam(nSampler, nWhich, pValue);
        m_Values.push_back(*static_cast<const int32_t*>(pValue));
    }
    // In call order. ClearCalls on the recording is not overridden to empty this list, so it grows
    // for the life of the fixture.
    std::vector<int32_t> m_Values;
};

class gxShaderProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pOld = GX::g_pRenderDevice;
        // The replay reaches its device through this global, so it must point at the recorder
        // before a program is applied. TearDown puts the old pointer back before m_Device is
        // destroyed.
        GX::g_pRenderDevice = &m_Device;
        m_pProgram = new TEST::FakeShaderProgram;
    }
    void TearDown() override { GX::g_pRenderDevice = m_pOld; }

    // The device calls of applying one render state.
    std::vector<std::string> Apply(int32_t nState, int32_t nValue)
    {
        // Both state lists are replaced and the device log emptied, so the result holds this one
        // state's calls. The program's own log is left alone, and the count of applications at the
        // end of the first test relies on that.
        m_pProgram->m_RenderStates = {{nState, nValue}};
        m_pProgram->m_SamplerStates.clear();
        m_Device.ClearCalls();
        m_pProgram->ApplyRenderStates();
        return m_Device.Calls();
    }

    ParamDevice m_Device;
    GX::RenderDevice* m_pOld = nullptr;
    TAV::RefPtr<TEST::FakeShaderProgram> m_pProgram;
};

}  // namespace

TEST_F(gxShaderProgram, EachRenderStateIsOneDeviceCall)
{
    struct Case {
        int32_t m_nState, m_nValue;
        const char* m_szCall;
    };
    // The final stencil argument goes with the state number: 4 and 10 give 0, 11 to 17 give 1, 18
    // and 24 give 2, so states 4, 11 and 18 fill the same argument. Depth bias values are floats
    // carried in integer bits, while state 41 hands its bits on unconverted: 1.0f arrives as
    // 1065353216.
    const Case cases[] = {
        {0, 1, "SetDepthState(1, -1, -1)"},
        {1, 5, "SetDepthState(-1, 5, -1)"},
        {2, 0, "SetDepthState(-1, -1, 0)"},
        {3, 1, "SetStencilState(1, -1, -1, -1, -1, -1, -1, -1, 0)"},
        {4, 2, "SetStencilState(-1, 2, -1, -1, -1, -1, -1, -1, 0)"},
        {10, 2, "SetStencilState(-1, -1, -1, -1, -1, -1, -1, 2, 0)"},
        {11, 4, "SetStencilState(-1, 4, -1, -1, -1, -1, -1, -1, 1)"},
        {12, 128, "SetStencilState(-1, -1, 128, -1, -1, -1, -1, -1, 1)"},
        {13, 15, "SetStencilState(-1, -1, -1, 15, -1, -1, -1, -1, 1)"},
        {14, 3, "SetStencilState(-1, -1, -1, -1, 3, -1, -1, -1, 1)"},
        {15, 1, "SetStencilState(-1, -1, -1, -1, -1, 1, -1, -1, 1)"},
        {16, 6, "SetStencilState(-1, -1, -1, -1, -1, -1, 6, -1, 1)"},
        {17, 7, "SetStencilState(-1, -1, -1, -1, -1, -1, -1, 7, 1)"},
        {18, 6, "SetStencilState(-1, 6, -1, -1, -1, -1, -1, -1, 2)"},
        {24, 5, "SetStencilState(-1, -1, -1, -1, -1, -1, -1, 5, 2)"},
        {25, 1, "SetBlendState(1, -1, -1, -1, 0)"},
        {27, 7, "SetBlendState(-1, -1, 7, -1, 0)"},
        {29, 6, "SetBlendState(-1, 6, -1, -1, 1)"},
        {34, 4, "SetBlendState(-1, -1, -1, 4, 2)"},
        {35, std::bit_cast<int32_t>(-0.5f), "SetDepthBias(-0.5, -3e+38)"},
        {36, std::bit_cast<int32_t>(2.0f), "SetDepthBias(-3e+38, 2)"},
        {37, 1, "SetScissor(1, null)"},
        {38, 2, "SetCullMode(2)"},
        {39, 7, "SetColorWriteMask(0, 7)"},
        {40, 15, "SetColorWriteMask(1, 15)"},
        {41, std::bit_cast<int32_t>(1.0f), "SetRasterState(2, 1065353216)"},
        {42, 1, "SetRasterState(0, 1)"},
        {43, 1, "SetAlphaToCoverage(true)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_nState);
        EXPECT_EQ(Apply(c.m_nState, c.m_nValue), std::vector<std::string>{c.m_szCall});
    }
    // Just below the first state, just past the last one (43), and far outside: each must be
    // ignored without a device call.
    for (int32_t nOut : {-1, 44, 1000}) {
        SCOPED_TRACE(nOut);
        EXPECT_TRUE(Apply(nOut, 1).empty());
    }
    // The table has 28 rows, so 31 entries are expected: ignored states still cost one logged
    // program call each.
    EXPECT_EQ(m_pProgram->m_Calls.size(), std::size(cases) + 3) << "Bind before every application";
}

TEST_F(gxShaderProgram, SamplerStatesFollowRenderStatesInListOrder)
{
    // State 38 stands before state 0, so an implementation that sorted by number would fail.
    m_pProgram->m_RenderStates = {{38, 0}, {0, 1}};
    // Entry fields are sampler, name, state and value. States 0 to 2 set one address axis each, 3
    // the filter, and 4 to 6 become parameters 1 to 3. State 9 produces nothing, so eight entries
    // give seven calls, and the negative sampler -2 is passed on unchanged.
    m_pProgram->m_SamplerStates = {
        {3, "A", 1, 2}, {3, "A", 3, 4}, {-2, "B", 4, std::bit_cast<int32_t>(0.25f)}, {1, "C", 5, 1}, {1, "C", 6, 1},
        {1, "C", 9, 1}, {0, "D", 0, 1}, {0, "D", 2, 0},
    };
    m_Device.ClearCalls();
    m_pProgram->m_Calls.clear();
    m_pProgram->ApplyRenderStates();
    // A single bind covers both the render and the sampler list.
    EXPECT_EQ(m_pProgram->m_Calls, std::vector<std::string>{"Bind"});
    EXPECT_EQ(m_Device.Calls(), (std::vector<std::string>{
                                    "SetCullMode(0)", "SetDepthState(1, -1, -1)", "SetSamplerAddress(3, -1, 2, -1)",
                                    "SetSamplerFilter(3, 4)", "SetSamplerParam(-2, 1, data)", "SetSamplerParam(1, 2, data)",
                                    "SetSamplerParam(1, 3, data)", "SetSamplerAddress(0, 1, -1, -1)",
                                    "SetSamplerAddress(0, -1, -1, 0)"}));
    EXPECT_EQ(m_Device.m_Values, (std::vector<int32_t>{std::bit_cast<int32_t>(0.25f), 1, 1}));
}
