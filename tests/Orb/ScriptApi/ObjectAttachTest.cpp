// Tests of the attachment and look-at methods: attaching with its refusals, the child queries and filters, destroying children, offsets and the look-at targets.
#include "Orb/ScriptApi/ObjectAttach.h"

#include "Orb/World/Lookat.h"
#include "support/ObjectScriptFixture.h"

namespace {

using TAV::Point;
using GObj = ORB::GameObject;

// Each test runs script text through Run or Eval on a small map and compares the printed values
// and the taken report with expected text. Setup publishes its objects as the script globals cart,
// crate, box and stone, so snippets can name them directly. Rows of the refusal table share these
// objects and run in order, so later rows rely on attachments made by earlier ones. Where script
// shows too little, the tests read the attach component or the look-at record from C++.
class ObjectAttach : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        m_pCart = Class("Cart", ORB::cfComponentAttach);
        Class("Crate", ORB::cfComponentAttach);
        // Stone gets no attach component, which is why attaching it is refused and CanAttach
        // answers false for it.
        Class("Stone");
        m_pParent = Obj("cart", m_pCart, Point(5000, 5000));
        Obj("crate", ORB::FindClassRecord(TAV::StrID("Crate")), Point(100, 100));
        Obj("box", ORB::FindClassRecord(TAV::StrID("Crate")), Point(200, 100));
        Obj("stone", ORB::FindClassRecord(TAV::StrID("Stone")), Point(300, 100));
    }
    // The object behind the script global cart, kept for checks made directly in C++.
    GObj* m_pParent = nullptr;
    ORB::ClassRecord* m_pCart = nullptr;
};

TEST_F(ObjectAttach, AttachAndItsRefusals)
{
    // Success prints nil and a refusal prints Failed. A child without the attach component is
    // refused silently, while a cycle is also reported. Attaching without a spot stores -1,
    // whereas an object that hangs on nothing reads spot 0.
    const struct {
        const char* szCall;
        const char* szResult;
        const char* szReport;
    } cases[] = {
        {"cart:Attach(crate)", "nil", ""},
        {"cart:Attach(crate)", "nil", ""},  // the same parent and spot: nothing changes
        {"crate:GetParent() == cart, crate:GetAttachSpot(), cart:GetNumAttaches()", "true -1 1", ""},
        {"cart:Attach(stone)", "Failed", ""},
        {"cart:Attach(cart)", "Failed", "ORB::l_AttachObject: the parent is the child or hangs below it"},
        {"crate:Attach(cart)", "Failed", "ORB::l_AttachObject: the parent is the child or hangs below it"},
        {"cart:GetParent(), cart:GetAttachSpot(), stone:GetAttachSpot()", "nil 0 0", ""},
        {"cart:CanAttach(), stone:CanAttach()", "true false", ""},
        {"cart:Attach(box, 3)", "nil", ""},
        {"box:GetAttachSpot(), cart:GetNumAttaches()", "3 2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        EXPECT_EQ(Eval(c.szCall), c.szResult);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
    // Both cycle attempts would have given cart a parent, so the component is checked to have
    // stayed untouched.
    EXPECT_EQ(m_pParent->GetComponentAttach()->m_pParent, nullptr);
    Run("crate:Detach()");
    // Box still hangs at spot 3, so one of the two children is left.
    EXPECT_EQ(Eval("crate:GetParent(), cart:GetNumAttaches()"), "nil 1");
}

TEST_F(ObjectAttach, ChildQueriesAndFilters)
{
    Run("cart:Attach(crate) cart:Attach(box)");
    ORB::ClassRecord* pLamp = Class("Lamp", ORB::cfComponentAttach);
    Obj("lamp", pLamp, Point(1, 1));
    Run("cart:Attach(lamp)");
    // Children count from the newest back: crate, box and lamp were attached in that order, so
    // index 1 is lamp and index 3 is crate. With select('#') the number of returned values is
    // counted, which tells no result from a nil. A class name returns each match as its own value,
    // here crate and box.
    const struct {
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"#cart:GetAttaches()", "3"},
        {"#cart:GetAttaches('Crate')", "2"},
        {"#cart:GetAttaches({'Lamp', 'Stone'})", "1"},
        {"#cart:GetAttaches('Nothing')", "0"},
        {"getmetatable(cart:GetAttaches()) == objlist", "true"},
        {"cart:GetAttach(1) == lamp, cart:GetAttach(3) == crate", "true true"},
        {"select('#', cart:GetAttach(4))", "0"},
        {"select('#', cart:GetAttach('Crate'))", "2"},
        {"select('#', cart:GetAttach('Nothing'))", "0"},
    };
    // The metatable row compares with this global, so a real table must stand there before the
    // queries run; a nil global would equal a missing metatable.
    Run("objlist = {}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
    }
}

TEST_F(ObjectAttach, DestroyAttachesTakesOnlyMatchingChildren)
{
    ORB::ClassRecord* pLamp = Class("Lamp", ORB::cfComponentAttach);
    Obj("lamp", pLamp, Point(1, 1));
    // Lamp is attached between the two crates, so the filter has to pass over a child it keeps and
    // still reach the one behind it.
    Run("cart:Attach(crate) cart:Attach(lamp) cart:Attach(box)");
    Run("cart:DestroyAttaches('Crate')");
    EXPECT_EQ(Eval("IsValid(crate), IsValid(box), IsValid(lamp), lamp:GetParent() == cart"), "false false true true");
    Run("cart:DestroyAttaches()");
    EXPECT_EQ(Eval("IsValid(lamp), cart:GetNumAttaches(), IsValid(cart)"), "false 0 true");
}

TEST_F(ObjectAttach, Offsets)
{
    Run("cart:Attach(crate)");
    // A new attachment starts with no offset, the axis pointing up at length 4096 and no turn.
    EXPECT_EQ(Eval("crate:GetOffsetPos(), crate:GetOffsetAxis(), crate:GetOffsetAngle()"), "(0, 0, 0) (0, 0, 4096) 0");
    Run("crate:SetAttachOffset(point(10, 20, 30)) crate:SetAttachAngle(600) crate:SetAttachAxis(point(0, 4096, 0))");
    EXPECT_EQ(Eval("crate:GetOffsetPos(), crate:GetOffsetAxis(), crate:GetOffsetAngle()"),
              "(10, 20, 30) (0, 4096, 0) 600");
}

TEST_F(ObjectAttach, LookatTargets)
{
    EXPECT_EQ(Eval("cart:IsLookAtTargetSet('head')"), "false");
    Run("cart:RemoveLookatTarget('head')");
    EXPECT_EQ(TakeReport(), "");
    EXPECT_EQ(Eval("cart:IsLookAtTargetSet('head')"), "false") << "removing an unknown target makes none";
    Run("cart:SetLookatConstraints('head', -90, 90, -45, 45)");
    // The pointer is used until the end of the test, so the record must stay in place while later
    // calls change it.
    ORB::LookatTarget* pTarget = GObj::FindLookatTarget(m_pParent, TAV::StrID("head"), false);
    ASSERT_NE(pTarget, nullptr);
    // Script passes degrees and the record holds radians: -90 becomes -π/2 and 45 becomes π/4. The
    // first pair of limits fills Min1 and Max1, the second Min2 and Max2.
    EXPECT_FLOAT_EQ(pTarget->m_fMin1, -3.14159265f / 2);
    EXPECT_FLOAT_EQ(pTarget->m_fMax1, 3.14159265f / 2);
    EXPECT_FLOAT_EQ(pTarget->m_fMin2, -3.14159265f / 4);
    EXPECT_FLOAT_EQ(pTarget->m_fMax2, 3.14159265f / 4);
    // The look axis is stored at unit length: (300, 0, 400) is 500 long, giving 0.6 and 0.8. The
    // up axis has no length to divide by and must come out as 0; a NaN would fail the comparison.
    Run("cart:SetLookatAxes('head', point(300, 0, 400), point(0, 0, 0))");
    EXPECT_FLOAT_EQ(pTarget->m_Look[0], 0.6f);
    EXPECT_FLOAT_EQ(pTarget->m_Look[2], 0.8f);
    EXPECT_EQ(pTarget->m_Up[2], 0.0f);
    // The comma expression first pushes the global and then passes -1, the index where it now
    // lies. The pop below balances that push.
    GObj* pStone = ORB::GetCObjectFromTable(L, (lua_getglobal(L, "stone"), -1));
    lua_pop(L, 1);
    // The spot is passed by name and looked up in the EntitySpots table, so the record holds the
    // number 7.
    Run("EntitySpots = {Head = 7} cart:SetLookatTarget('head', stone, 'Head', 250)");
    EXPECT_EQ(pTarget->m_pObject, pStone);
    EXPECT_EQ(pTarget->m_nSpot, 7);
    EXPECT_EQ(pTarget->m_nDuration, 250);
    EXPECT_TRUE(pStone->m_gameFlags & ORB::gofLookatTarget);
    // A point target replaces the object target, so the object pointer must be cleared.
    // Coordinates are stored divided by 100: 300 becomes 3.0.
    Run("cart:SetLookatTarget('head', point(300, 400), 100)");
    EXPECT_EQ(pTarget->m_pObject, nullptr);
    EXPECT_FLOAT_EQ(pTarget->m_Point[0], 3.0f);
    Run("cart:RemoveLookatTarget('head')");
    // Removing a known target only marks it, so it still counts as set right after the call.
    EXPECT_EQ(pTarget->m_bRemoveRequested, 1);
    EXPECT_EQ(Eval("cart:IsLookAtTargetSet('head')"), "true");
}

}  // namespace
