// Tests of the frame's draw-pass list: the order of a step, single registration, set-up once per pass.
#include "Gx/Render/gxDrawPass.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LoggingPass : GX::IDrawPass {
    LoggingPass(const char* szName, std::string& log) : m_szName(szName), m_Log(log) {}
    const char* GetName() const override { return m_szName; }
    void SetUp() override { m_Log += std::string("+") + m_szName; }
    void TearDown() override { m_Log += std::string("-") + m_szName; }
    void Draw(const GX::DrawPassArgs& args) override { m_Log += std::string(m_szName) + std::to_string(args.m_nParity); }

    const char* m_szName;
    std::string& m_Log;
};

}  // namespace

class gxDrawPass : public ::testing::Test {
protected:
    std::string m_Log;
    LoggingPass m_A{"a", m_Log}, m_B{"b", m_Log}, m_C{"c", m_Log};
    GX::DrawPassList m_Passes;
};

TEST_F(gxDrawPass, AStepDrawsItsPassesInTheOrderTheyRegistered)
{
    m_Passes.Register(GX::DrawStep::Water, &m_B);
    m_Passes.Register(GX::DrawStep::Water, &m_A);
    m_Passes.Register(GX::DrawStep::Water, &m_B);  // already there: keeps its place
    m_Passes.Register(GX::DrawStep::Text, &m_C);
    GX::DrawPassArgs args;
    args.m_nParity = 1;
    m_Passes.Draw(GX::DrawStep::Water, args);
    EXPECT_EQ(m_Log, "b1a1");
    m_Log.clear();
    m_Passes.Draw(GX::DrawStep::Interface, args);
    EXPECT_EQ(m_Log, "") << "a step without passes draws nothing";
    EXPECT_EQ(m_Passes.Find(GX::DrawStep::Water, "a"), &m_A);
    EXPECT_EQ(m_Passes.Find(GX::DrawStep::Text, "a"), nullptr);
}

TEST_F(gxDrawPass, UnregisteringTakesAPassOutOfEveryStep)
{
    m_Passes.Register(GX::DrawStep::TextBegin, &m_A);
    m_Passes.Register(GX::DrawStep::Text, &m_A);
    m_Passes.Register(GX::DrawStep::Text, &m_B);
    m_Passes.Unregister(&m_A);
    m_Passes.Draw(GX::DrawStep::TextBegin, GX::DrawPassArgs());
    m_Passes.Draw(GX::DrawStep::Text, GX::DrawPassArgs());
    EXPECT_EQ(m_Log, "b0");
}

TEST_F(gxDrawPass, EveryPassSetsUpAndTearsDownOnceInTheOrderOfTheSteps)
{
    m_Passes.Register(GX::DrawStep::Interface, &m_A);
    m_Passes.Register(GX::DrawStep::MinimapObjects, &m_B);
    m_Passes.Register(GX::DrawStep::TextBegin, &m_A);
    m_Passes.SetUp();
    m_Passes.TearDown();
    EXPECT_EQ(m_Log, "+a+b-a-b");
}
