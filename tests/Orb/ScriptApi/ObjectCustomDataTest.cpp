// Tests of the custom-data and user-data methods: integer and text slots, their flag bits, the custom string, objects without the block and the 16-bit user data.
#include "Orb/ScriptApi/ObjectCustomData.h"

#include "support/ObjectScriptFixture.h"

#include <string>

namespace {

using TAV::Point;
using GObj = ORB::GameObject;

// Values are written to an object's slots, string and user data by script, then read back by
// script and, for the change mask, straight from the component. The object o carries the
// custom-data component and bare does not, so the same calls on both show the stored values and
// the fallbacks.
class ObjectCustomData : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        m_pObj = Obj("o", Class("Crate", ORB::cfComponentAttach | ORB::cfComponentCustomData), Point(1000, 2000));
        Obj("bare", Class("Bare"), Point(3000, 2000));
    }
    // Valid for o alone, because the component pointer is dereferenced without a check.
    ORB::ComponentCustomData& Data() { return *m_pObj->GetComponentCustomData(); }
    GObj* m_pObj = nullptr;
};

TEST_F(ObjectCustomData, SlotsHoldIntegersOrTexts)
{
    // A slot holds one kind at a time: after a text its integer reads 0, and after an integer its
    // text reads empty. Writing slot 2 raises bit 3, and a text raises bit 13 as well. Eval puts a
    // space between values, so "7 " is 7 followed by an empty text.
    const struct {
        const char* szCall;
        const char* szRead;  // GetCustomData(2), GetCustomDataString(2)
        uint32_t uFlags;
    } cases[] = {
        {"o:SetCustomData(2, 7)", "7 ", 1u << 3},
        {"o:SetCustomDataString(2, 'harbour')", "0 harbour", (1u << 3) | (1u << 13)},
        {"o:SetCustomDataString(2, 'quay')", "0 quay", (1u << 3) | (1u << 13)},
        {"o:SetCustomData(2, -4)", "-4 ", 1u << 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        // Zeroed for each row so that the mask shows the bits of this call alone.
        Data().m_changed = 0;
        Run(c.szCall);
        EXPECT_EQ(Eval("o:GetCustomData(2), o:GetCustomDataString(2)"), c.szRead);
        EXPECT_EQ(Data().m_changed, c.uFlags);
    }
    // Two slots with one text and others untouched.
    Run("o:SetCustomDataString(0, 'quay') o:SetCustomDataString(9, 'harbour')");
    // Slots 0 and 9 are the two ends of the range. Slot 9 holds a text, so its integer reads 0
    // just like slot 1, which was never written.
    EXPECT_EQ(Eval("o:GetCustomDataString(0), o:GetCustomDataString(9), o:GetCustomData(9), o:GetCustomData(1)"),
              "quay harbour 0 0");
}

TEST_F(ObjectCustomData, SlotsOutsideTheTenChangeNothing)
{
    // The indices -1 and 10 lie just outside 0 to 9. Writes there are dropped and reads give the
    // neutral value, all without a report.
    const struct {
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"o:SetCustomData(10, 5)", ""},
        {"o:SetCustomData(-1, 5)", ""},
        {"o:SetCustomDataString(10, 'x')", ""},
        {"o:GetCustomData(10), o:GetCustomData(-1)", "0 0"},
        {"o:GetCustomDataString(10)", ""},
        {"bare:GetCustomData(1), bare:GetCustomDataString(1), bare:GetCustomString()", "0 0 "},
        {"bare:SetCustomData(1, 3)", ""},
        {"bare:SetCustomString('x')", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
        EXPECT_EQ(TakeReport(), "");
    }
    EXPECT_EQ(Data().m_changed, 0u);
    // Without the component the text getter returns the number 0, which prints the same as a text
    // "0", so the type is asked for separately.
    EXPECT_EQ(Eval("type(bare:GetCustomDataString(1))"), "number");
}

TEST_F(ObjectCustomData, CustomString)
{
    EXPECT_EQ(Eval("o:GetCustomString()"), "");
    Run("o:SetCustomString('Tower')");
    EXPECT_EQ(Eval("o:GetCustomString()"), "Tower");
    // Bit 0 belongs to the custom string; the slot bits stay clear.
    EXPECT_EQ(Data().m_changed, 1u);
    EXPECT_EQ(Data().m_id, TAV::StrID("Tower"));
}

TEST_F(ObjectCustomData, UserDataKeepsSixteenBits)
{
    // Only the low 16 bits survive and they read back unsigned: 65537 is 65536 + 1 and gives 1,
    // while -1 gives 65535.
    const struct {
        const char* szValue;
        const char* szRead;
    } cases[] = {{"65537", "1"}, {"65535", "65535"}, {"-1", "65535"}, {"0", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szValue);
        Run((std::string("o:SetUserData(") + c.szValue + ")").c_str());
        EXPECT_EQ(Eval("o:GetUserData()"), c.szRead);
    }
    EXPECT_EQ(Eval("bare:GetUserData()"), "0");
}

TEST_F(ObjectCustomData, BadArgumentsAreReported)
{
    // A failed argument check reports the binding's name with nothing after the colon. The last
    // row goes through the function table because false has no methods to call.
    const struct {
        const char* szExpr;
        const char* szReport;
    } cases[] = {
        {"o:GetCustomData()", "ORB::l_GetCustomData: "},
        {"o:SetCustomData(1)", "ORB::l_SetCustomData: "},
        {"o:SetCustomDataString(1, {})", "ORB::l_SetCustomDataString: "},
        {"o:SetUserData('many')", "ORB::l_SetUserData: "},
        {"g_CObjectFuncs.GetUserData(false)", "ORB::l_GetUserData: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), "nil");
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

}  // namespace
