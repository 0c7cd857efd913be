// Tests of the deposition methods: defaults with and without a custom-data block, each parameter in its byte, the type table, the packed axis and the flags the setters raise.
#include "Orb/ScriptApi/ObjectDeposition.h"

#include "Orb/World/ObjectAppearance.h"
#include "support/ObjectScriptFixture.h"

#include <string>

namespace {

using TAV::Point;
using GObj = ORB::GameObject;

// Deposition settings are checked at three levels: the value script reads back, the byte it
// occupies in the custom-data slots, and the flags its setter raises. Getter and setter names are
// built by adding a parameter name to a common prefix, so one loop covers many methods. The object
// o has the custom-data component and bare lacks it. The type table is global and outlives a test,
// so teardown shortens it again.
class ObjectDeposition : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        m_pObj = Obj("o", Class("Crate", ORB::cfComponentCustomData), Point(1000, 2000));
        m_pBare = Obj("bare", Class("Bare"), Point(3000, 2000));
    }
    void TearDown() override
    {
        // Keeps entry 0, which reads as None, and drops what a test has added, so the next test
        // finds the same indices.
        ORB::GetDepositionTypes().resize(1);
        ObjectScriptFixture::TearDown();
    }
    GObj* m_pObj = nullptr;
    GObj* m_pBare = nullptr;
};

// Name endings shared by the getters and setters. Type and Axis are left out because they take a
// name and a point instead of a number.
const char* const kParams[] = {"Scale",      "FadeStart",  "FadeEnd",  "FadeCurve",  "AlphaStart",
                               "AlphaEnd",   "NoiseScale", "NoiseStart", "NoiseEnd", "NoiseCurve"};

TEST_F(ObjectDeposition, DefaultsWithAndWithoutTheBlock)
{
    // Without the block the getters do not agree: scale and the fades give 0, alpha and noise
    // still give their defaults, and the axis is the zero vector.
    const struct {
        const char* szParam;
        const char* szWithBlock;
        const char* szWithout;
    } cases[] = {
        {"Scale", "10", "0"},      {"FadeStart", "40", "0"},  {"FadeEnd", "60", "0"},   {"FadeCurve", "10", "0"},
        {"AlphaStart", "40", "40"}, {"AlphaEnd", "60", "60"}, {"NoiseScale", "10", "10"}, {"NoiseStart", "0", "0"},
        {"NoiseEnd", "1", "1"},    {"NoiseCurve", "10", "10"}, {"Type", "None", "None"}, {"Axis", "(0, 0, 4096)", "(0, 0, 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szParam);
        EXPECT_EQ(Eval(std::string("o:GetDeposition") + c.szParam + "()"), c.szWithBlock);
        EXPECT_EQ(Eval(std::string("bare:GetDeposition") + c.szParam + "()"), c.szWithout);
    }
}

TEST_F(ObjectDeposition, EachParameterKeepsItsOwnValue)
{
    // Distinct values, set in order, must all read back: no setter disturbs another's byte.
    int32_t nValue = 20;
    // The ten values run from 20 for Scale to 29 for NoiseCurve, in list order.
    for (const char* szParam : kParams) {
        SCOPED_TRACE(szParam);
        Run((std::string("o:SetDeposition") + szParam + "(" + std::to_string(nValue++) + ")").c_str());
    }
    nValue = 20;
    // Each parameter is overwritten with 255 right after it is read. The later reads therefore
    // also show that this write leaves the bytes still to be checked alone.
    for (const char* szParam : kParams) {
        SCOPED_TRACE(szParam);
        EXPECT_EQ(Eval(std::string("o:GetDeposition") + szParam + "()"), std::to_string(nValue++));
        // 255 is stored as 0 and reads back as the default.
        Run((std::string("o:SetDeposition") + szParam + "(255)").c_str());
    }
    EXPECT_EQ(Eval("o:GetDepositionScale(), o:GetDepositionAlphaStart(), o:GetDepositionNoiseEnd()"), "10 40 1");
    // Objects without the block take nothing.
    for (const char* szParam : kParams)
        Run((std::string("bare:SetDeposition") + szParam + "(7)").c_str());
    EXPECT_EQ(Eval("bare:GetDepositionScale(), bare:GetDepositionAlphaEnd()"), "0 60");
    EXPECT_EQ(TakeReport(), "");
}

TEST_F(ObjectDeposition, ParametersSitInTheirSlotBytes)
{
    // A byte holds the value plus one, which leaves 0 free to mean unset: 4 is stored as 5, and
    // 255 wraps to 0. Scale is the top byte of slot 3 and the fade curve the third byte of slot 4.
    // Slot 5 holds two fades and two alphas, and slot 6 the four noise values.
    const struct {
        const char* szCall;
        int nSlot;
        uint32_t uMask;
        uint32_t uBits;
    } cases[] = {
        {"o:SetDepositionScale(4)", 3, 0xFF000000u, 5u << 24},
        {"o:SetDepositionFadeStart(4)", 5, 0xFFu, 5u},
        {"o:SetDepositionFadeEnd(4)", 5, 0xFF00u, 5u << 8},
        {"o:SetDepositionFadeCurve(4)", 4, 0xFF0000u, 5u << 16},
        {"o:SetDepositionAlphaStart(4)", 5, 0xFF0000u, 5u << 16},
        {"o:SetDepositionAlphaEnd(4)", 5, 0xFF000000u, 5u << 24},
        {"o:SetDepositionNoiseScale(4)", 6, 0xFFu, 5u},
        {"o:SetDepositionNoiseStart(4)", 6, 0xFF00u, 5u << 8},
        {"o:SetDepositionNoiseEnd(4)", 6, 0xFF0000u, 5u << 16},
        {"o:SetDepositionNoiseCurve(4)", 6, 0xFF000000u, 5u << 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        Run(c.szCall);
        // Bytes written by earlier rows are still in the slot, so the mask picks out the one under
        // test. The unsigned cast keeps a high top byte from turning the comparison negative.
        EXPECT_EQ(uint32_t(m_pObj->GetComponentCustomData()->m_custom[c.nSlot]) & c.uMask, c.uBits);
    }
}

TEST_F(ObjectDeposition, SettersRaiseTheirFlags)
{
    ORB::ComponentCustomData* pData = m_pObj->GetComponentCustomData();
    // The kinds of setting signal differently: scale, axis and the fade end mark the visuals
    // dirty, the alpha start raises nothing, and the noise curve raises change bit 7, the bit for
    // slot 6 if counted from slot 0 at bit 1.
    const struct {
        const char* szCall;
        bool bDirty;
        uint32_t uChanged;
    } cases[] = {
        {"o:SetDepositionScale(1)", true, 0},
        {"o:SetDepositionAxis(point(1, 0, 1))", true, 0},
        {"o:SetDepositionFadeEnd(1)", true, 0},
        {"o:SetDepositionAlphaStart(1)", false, 0},
        {"o:SetDepositionNoiseCurve(1)", false, 1u << 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        // Both flag words are cleared per row, or a flag left by the row before would pass for
        // this setter's work.
        m_pObj->m_gameFlags &= ~ORB::gofDirtyVisuals;
        pData->m_changed = 0;
        Run(c.szCall);
        EXPECT_EQ((m_pObj->m_gameFlags & ORB::gofDirtyVisuals) != 0, c.bDirty);
        EXPECT_EQ(pData->m_changed, c.uChanged);
    }
}

TEST_F(ObjectDeposition, TypesByNameFromTheTypeTable)
{
    // With entry 0 in place, Snow becomes index 1 and Sand index 2. The two paths use different
    // separators, and both must be cut down to the file name.
    ORB::GetDepositionTypes().push_back({"Textures/Deposition/Snow.dds"});
    ORB::GetDepositionTypes().push_back({"Textures\\Deposition\\Sand.dds"});
    const struct {
        const char* szName;
        const char* szRead;
        int32_t nIndex;
    } cases[] = {
        {"Sand", "Sand.dds", 2}, {"None", "None", 0}, {"Snow", "Snow.dds", 1}, {"", "None", 0}, {"Mud", "None", 0},
    };
    // Setting takes the bare name, while reading returns the file name with its extension. The
    // index itself lies in custom-data slot 2, and a name not in the table, such as Mud, stores 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        Run((std::string("o:SetDepositionType('") + c.szName + "')").c_str());
        EXPECT_EQ(Eval("o:GetDepositionType(), o:GetCustomData(2)"), std::string(c.szRead) + " " + std::to_string(c.nIndex));
    }
    EXPECT_EQ(Eval("o:SetDepositionType()"), "nil");
    EXPECT_EQ(TakeReport(), "ORB::l_SetDepositionType: ");
}

TEST_F(ObjectDeposition, AxesArePackedToOneHundredTwentySeven)
{
    // The input length is lost: (0, 0, 5) reads back at length 4096. The sign of the height is
    // lost too, so an axis pointing down comes back pointing up, while horizontal signs are kept.
    const struct {
        const char* szAxis;
        const char* szRead;
    } cases[] = {
        {"point(0, 0, -100)", "(0, 0, 4096)"},
        {"point(0, 0, 5)", "(0, 0, 4096)"},
        {"point(100, 0, 0)", "(4096, 0, 0)"},
        {"point(0, -100, 0)", "(0, -4096, 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szAxis);
        Run((std::string("o:SetDepositionAxis(") + c.szAxis + ")").c_str());
        EXPECT_EQ(Eval("o:GetDepositionAxis()"), c.szRead);
    }
    // Bytes whose squares pass 127² (rounding, or written by hand) give a horizontal axis, never
    // an unset height.
    Run("o:SetCustomData(4, 254 + 254 * 256)");
    // Both low bytes of slot 4 are 254, giving equal positive x and y. The axis is brought to
    // length 4096, so each becomes 4096 / √2, about 2896.
    EXPECT_EQ(Eval("o:GetDepositionAxis()"), "(2896, 2896, 0)");
}

}  // namespace
