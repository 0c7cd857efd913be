// Tests of the frame's draw-pass list: the order of a step, single registration, set-up and the begin of frames once per pass.
#include "Gx/Render/gxDrawPass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks GX::DrawPassList by the text its passes leave behind. The passes of a test append to one
// shared string: + for set-up, - for tear-down, < for the begin of a frame and the bare name for a
// draw, the last two followed by the parity. Comparing the whole string therefore checks at once
// which passes ran, how often and in what order.
struct LoggingPass : GX::IDrawPass {
    LoggingPass(const char* szName, std::string& log, GX::BeginPhase ePhase = GX::BeginPhase::None)
        : m_szName(szName), m_Log(log), m_ePhase(ePhase)
    {
    }
    const char* GetName() const override { return m_szName; }
    GX::BeginPhase GetBeginPhase() const override { return m_ePhase; }
    void SetUp() override { m_Log += std::string("+") + m_szName; }
    void TearDown() override { m_Log += std::string("-") + m_szName; }
    void BeginFrame(const GX::DrawPassArgs& args) override
    {
        m_Log += std::string("<") + m_szName + std::to_string(args.m_nParity);
    }
    void Draw(const GX::DrawPassArgs& args) override { m_Log += std::string(m_szName) + std::to_string(args.m_nParity); }

    const char* m_szName;
    std::string& m_Log;
    GX::BeginPhase m_ePhase;
};

}  // namespace

class gxDrawPass : public ::testing::Test {
protected:
    // Declared before the passes, since members are constructed in this order and each pass keeps
    // a reference to it.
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
    // Find looks in one step only: a is registered at Water, so Text does not know it.
    EXPECT_EQ(m_Passes.Find(GX::DrawStep::Text, "a"), nullptr);
}

TEST_F(gxDrawPass, UnregisteringTakesAPassOutOfTheListAndEveryStep)
{
    m_Passes.Register(&m_A);
    m_Passes.Register(GX::DrawStep::Water, &m_A);
    m_Passes.Register(GX::DrawStep::Text, &m_A);
    m_Passes.Register(GX::DrawStep::Text, &m_B);
    m_Passes.Unregister(&m_A);
    m_Passes.BeginFrame(GX::DrawPassArgs());
    m_Passes.Draw(GX::DrawStep::Water, GX::DrawPassArgs());
    m_Passes.Draw(GX::DrawStep::Text, GX::DrawPassArgs());
    // Default arguments carry parity 0. Registering b at a step also put it in the list of passes,
    // so it begins the frame as well as drawing.
    EXPECT_EQ(m_Log, "<b0b0");
}

TEST_F(gxDrawPass, EveryPassSetsUpBeginsFramesAndTearsDownOnceInTheOrderItFirstRegistered)
{
    // A later step first, a pass of no step, then a pass already there at another step.
    m_Passes.Register(GX::DrawStep::Interface, &m_A);
    m_Passes.Register(GX::DrawStep::Water, &m_B);
    m_Passes.Register(&m_C);
    m_Passes.Register(&m_B);
    m_Passes.Register(GX::DrawStep::Text, &m_A);
    GX::DrawPassArgs args;
    args.m_nParity = 1;
    m_Passes.SetUp();
    m_Passes.BeginFrame(args);
    m_Passes.TearDown();
    // Both a and b were registered twice, yet each logs once per call. Tear-down runs in the same
    // order as set-up, not in reverse.
    EXPECT_EQ(m_Log, "+a+b+c<a1<b1<c1-a-b-c");
    std::vector<GX::IDrawPass*> expected{&m_A, &m_B, &m_C};
    EXPECT_EQ(m_Passes.Passes(), expected);
}

TEST_F(gxDrawPass, APassOfNoStepOnlyBeginsFrames)
{
    m_Passes.Register(&m_C);
    // Count ends the enumeration, so the loop tries each step by its number.
    for (int step = 0; step < int(GX::DrawStep::Count); ++step) {
        m_Passes.Draw(GX::DrawStep(step), GX::DrawPassArgs());
        EXPECT_EQ(m_Passes.Find(GX::DrawStep(step), "c"), nullptr);
    }
    EXPECT_EQ(m_Log, "");
    m_Passes.BeginFrame(GX::DrawPassArgs());
    EXPECT_EQ(m_Log, "<c0");
}

TEST_F(gxDrawPass, AFrameBeginsByPhaseWhateverTheOrderOfRegistration)
{
    // The phases backwards, two passes sharing one, a pass of no phase first.
    LoggingPass targets{"targets", m_Log, GX::BeginPhase::OwnTargets};
    LoggingPass upload{"upload", m_Log, GX::BeginPhase::Upload};
    LoggingPass upload2{"upload2", m_Log, GX::BeginPhase::Upload};
    LoggingPass lists{"lists", m_Log, GX::BeginPhase::OpenLists};
    m_Passes.Register(&m_A);
    m_Passes.Register(&targets);
    m_Passes.Register(GX::DrawStep::Text, &upload);
    m_Passes.Register(&upload2);
    m_Passes.Register(&lists);
    m_Passes.Register(&upload);  // already there: keeps its place
    m_Passes.BeginFrame(GX::DrawPassArgs());
    // Passes that share a phase keep their order of registration, and a, which has no phase, comes
    // last although it was registered first. The text upload20 is upload2 followed by parity 0.
    EXPECT_EQ(m_Log, "<lists0<upload0<upload20<targets0<a0");
    m_Log.clear();
    m_Passes.SetUp();
    EXPECT_EQ(m_Log, "+lists+upload+upload2+targets+a") << "set-up follows the list's order too";
}
