// Tests of the object tables' registration: the constants, the order of the tables against their final lists, and the report and neutral result of every binding given bad arguments.
#include "Orb/ScriptApi/ObjectFunctions.h"

#include "support/GlobalOrder.h"
#include "support/LuaTestState.h"
#include "support/ObjectScriptFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using TAV::Point;

// Tests the script bindings mostly from the Lua side: Eval runs an expression and hands back its
// results as text, TakeReport hands back the error report made meanwhile, and the tests compare
// both with literals. A changed constant, report name or neutral result therefore fails here. The
// order test works on Lua states of its own, because recording an order needs tables that have not
// been filled before.
class ObjectFunctions : public TEST::ObjectScriptFixture {};

// Walks the array up to the entry with a null name, which ends a luaL_Reg table by Lua's
// convention. An array without that end entry would be read past its bounds.
std::vector<std::string> FunctionNames(const luaL_Reg* p)
{
    std::vector<std::string> names;
    for (; p->name; ++p)
        names.push_back(p->name);
    return names;
}

// The first list is taken by value, so appending to it leaves the caller's list, often a shared
// constant, as it was.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ObjectFunctions, ConstantsReadBackAsPublished)
{
    // Values are compared as the text Lua prints. A flag in bit 31 comes back as -2147483648,
    // since the scripts see it as a signed 32-bit number. AllPassAndWalk is AllPass plus 32: 55377
    // + 32 = 55409. The bit 8192 of ClearRoad is clear in both.
    const struct {
        const char* szExpr;
        const char* szValue;
    } cases[] = {
        {"const.efTree", "-2147483648"},
        {"const.gofGameSpecificFlag0", "-2147483648"},
        {"EntitySurfaces.All", "-1"},
        // Road is in it, ClearRoad is not: the number the scripts have always had.
        {"EntitySurfaces.AllPass", "55377"},
        {"EntitySurfaces.AllPassAndWalk", "55409"},
        {"EntitySurfaces.ClearRoad", "8192"},
        {"const.CustomDataCount", "10"},
        {"const.UseDistanceFading", "1"},
        {"const.eTiltByGround", "1024"},
        {"const.eDontCrossfadeNext", "256"},
        {"const.cfAudible", "33554432"},
        {"const.efCameraMakeTransparent", "32"},
        {"const.efRoot", "16777216"},
        {"const.efRoamTarget", "134217728"},
        {"const.efBlockShack", "33554432"},
        {"const.gofLookatTarget", "1048576"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szValue);
    }
    // The mask is read in C++ and compared unsigned, so its top bit stands as 0x80000000 here and
    // not as a negative number.
    EXPECT_EQ(ORB::g_uClassEnumFlagsMask, 0x8020AB03u);
}

// Each table, registered on a fresh state, sets its entries in the order of its final list; the
// globals come first, then the two tables, then the constant tables.
TEST_F(ObjectFunctions, TablesRegisterInTheirFinalOrder)
{
    const std::vector<std::string> objectNames = FunctionNames(ORB::g_CObjectFuncs);
    const std::vector<std::string> globalNames = FunctionNames(ORB::g_ObjectGlobalFuncs);
    // A table may lack names of its final list, but the names it has must stand in the list's
    // order. The collection table is held to more below: it must equal its list.
    EXPECT_TRUE(TEST::IsSubsequence(objectNames, TEST::kCObjectFuncNames));
    EXPECT_TRUE(TEST::IsSubsequence(FunctionNames(ORB::g_CollectionFuncs), TEST::kCollectionFuncNames));
    EXPECT_TRUE(TEST::IsSubsequence(globalNames, TEST::kObjectGlobalFuncNames));
    EXPECT_TRUE(TEST::IsSubsequence(FunctionNames(ORB::g_EntityQueryFuncs), TEST::kEntityQueryFuncNames));
    EXPECT_EQ(FunctionNames(ORB::g_CollectionFuncs), TEST::kCollectionFuncNames);

    // Gives every recording a new Lua state, so that keys set by an earlier registration cannot
    // hide or shift the order. The names are copied into strings before the state is closed, so
    // the returned list outlives it.
    auto record = [](auto fnRecord) {
        lua_State* S = NewTestLuaState();
        std::vector<std::string> order = fnRecord(S);
        lua_close(S);
        return order;
    };
    const std::vector<std::string> methods = record([](lua_State* S) {
        return TEST::RecordTableOrder(S, "g_CObjectFuncs", [S] { ORB::LuaRegisterObjectFunctions(S); });
    });
    // The entity queries are set into the object table as well, after the object's own methods, so
    // that they can be called as methods.
    EXPECT_EQ(methods, Joined(objectNames, FunctionNames(ORB::g_EntityQueryFuncs)));
    EXPECT_TRUE(TEST::IsSubsequence(methods, Joined(TEST::kCObjectFuncNames, TEST::kEntityQueryFuncNames)));
    const std::vector<std::string> collection = record([](lua_State* S) {
        return TEST::RecordTableOrder(S, "g_CollectionFuncs", [S] { ORB::LuaRegisterObjectFunctions(S); });
    });
    EXPECT_EQ(collection, TEST::kCollectionFuncNames);
    const std::vector<std::string> globals = record([](lua_State* S) {
        return TEST::RecordGlobalOrder(S, {}, [S] { ORB::LuaRegisterObjectFunctions(S); });
    });
    // The entity queries appear a second time here, because registration also sets them as
    // globals. A query added to their table thus changes both the method order and the global
    // order.
    std::vector<std::string> expected = Joined(globalNames, FunctionNames(ORB::g_EntityQueryFuncs));
    expected = Joined(expected, {"g_CObjectFuncs", "g_CollectionFuncs", "EntitySurfaces", "const"});
    EXPECT_EQ(globals, expected);
}

TEST_F(ObjectFunctions, BadArgumentsReportTheBindingNameAndGiveTheNeutralResult)
{
    // The flag lets objects of this class be attached to one another.
    ORB::ClassRecord* pCrate = Class("Crate", ORB::cfComponentAttach);
    Obj("o", pCrate, Point(1000, 1000));
    Obj("dead", pCrate, Point(2000, 1000));
    // The script value stays in the global and its methods can still be called, but no object
    // stands behind it any more.
    Run("__DestroyObject(dead)");
    // A surplus argument counts as bad just as a missing or wrongly typed one does: GetPos(1) is
    // refused. The report carries the name of the C++ function, which can differ from the script
    // name, as Face reports l_FacePt. After the colon comes the failed condition, such as pPath,
    // or nothing. The neutral result differs by binding, and the text "" is a different outcome
    // from "nil".
    const struct {
        const char* szCall;
        const char* szReport;
        const char* szResult;
    } cases[] = {
        {"o:GetPos(1)", "ORB::l_GetPos: ", "(0, 0, 0)"},
        {"g_CObjectFuncs.GetPos(false)", "ORB::l_GetPos: ", "(0, 0, 0)"},
        {"g_CObjectFuncs.GetPos(nil)", "ORB::l_GetPos: ", "(0, 0, 0)"},
        {"dead:GetPos()", "ORB::l_GetPos: ", "(0, 0, 0)"},
        {"o:SetPos(point(1, 2), 3, 4)", "ORB::l_SetPos: ", "nil"},
        {"o:GetVisualPos('x')", "ORB::l_GetVisualPos: ", "(0, 0, 0)"},
        {"o:GetVisualPosPrecise('x')", "ORB::l_GetVisualPosPrecise: ", "(0, 0, 0)"},
        {"o:GetAngle(1)", "ORB::l_GetAngle: ", "0"},
        {"o:Face()", "ORB::l_FacePt: ", "nil"},
        {"o:Face3D()", "ORB::l_FacePt3D: ", "nil"},
        {"o:TimeToPosInterpolationEnd(1)", "ORB::l_GetTimeToPosInterpolationEnd: ", "-1"},
        {"o:GetDestination(1)", "ORB::l_GetDestination: ", "(-2147483648, -2147483648, -2147483648)"},
        {"o:GetDestlock()", "ORB::l_GetDestlock: pPath", "nil"},
        {"o:IsValidPos(1)", "ORB::l_IsValidPos: ", "nil"},
        {"o:GetOrientation(1)", "ORB::l_GetOrientation: ", "(0, 0, 0)"},
        {"g_CObjectFuncs.SetPosAndNormalOrientation(1)", "ORB::l_SetPosAndNormalOrientation: pObj", ""},
        {"o:Attach(false)", "ORB::l_AttachObject: ", "Invalid Parameter"},
        {"o:Detach(1)", "ORB::l_DetachObject: ", "nil"},
        {"o:SetAtSpot()", "ORB::l_SetAtSpot: ", "Invalid Parameter"},
        {"o:GetAttachSpot(1)", "ORB::l_GetAttachSpot: ", "-1"},
        {"o:GetAttaches(1, 2)", "ORB::l_GetAttaches: ", "false"},
        {"o:GetAttach()", "ORB::l_GetAttach: ", "false"},
        {"o:DestroyAttaches(1)", "ORB::l_DestroyAttaches: ", "false"},
        {"o:SetAttachOffset(1)", "ORB::l_SetAttachOffset: ", "0"},
        {"o:GetOffsetAxis(1)", "ORB::l_GetOffsetAxis: ", "(0, 0, 0)"},
        {"o:SetLookatTarget('head')", "ORB::l_SetLookatTarget: ", "false"},
        {"o:SetLookatConstraints('head')", "ORB::l_SetLookatConstraints: ", "false"},
        {"o:IsLookAtTargetSet()", "ORB::l_IsLookAtTargetSet: ", "false"},
        {"o:GetVelocity(1, 2, 3)", "ORB::l_GetVelocity: ", "0"},
        {"o:PredictPos()", "ORB::l_PredictPos: ", "(0, 0)"},
        {"o:GetGravityFallTime()", "ORB::l_GetGravityFallTime: ", "nil"},
        {"o:GetAccelerationAndFinalSpeed(point(0, 0))", "ORB::l_GetAccelerationAndFinalSpeed: ", "nil"},
        {"o:GetGameFlags(1, 2)", "ORB::l_GetGameFlags: ", "0"},
        {"o:SetGameFlags()", "ORB::l_SetFlags: ", "nil"},
        {"o:ClearGameFlags('x')", "ORB::l_ClearFlags: ", "nil"},
        {"o:SetHierarchyGameFlags()", "ORB::l_SetHierarchyFlags: ", "nil"},
        {"o:GetCollectionRelation()", "ORB::l_GetCollectionRelation: ", "nil"},
        {"o:Clone(1)", "ORB::l_Clone: ", "0"},
        {"GetClassEnumFlags('Crate')", "ORB::l_GetClassEnumFlags: ", "0"},
        {"g_CollectionFuncs.GetSubCollections('x')", "ORB::l_GetSubCollections: ", "false"},
        {"g_CollectionFuncs.GetRoot()", "ORB::l_GetCollectionRoot: ", "nil"},
        {"g_CollectionFuncs._Lock(1)", "ORB::l_LockCollection: ", "nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        // Drops a report left from the setup or from the case before, so that the later TakeReport
        // sees what this call alone has made.
        TakeReport();
        EXPECT_EQ(Eval(c.szCall), c.szResult);
        EXPECT_EQ(TakeReport(), c.szReport);
    }
}

// Uses an empty Lua table as the yardstick: a method given a destroyed object must return the same
// values, and report or stay silent in the same way, as when it is given {}.
TEST_F(ObjectFunctions, EveryMethodOnADestroyedObjectAnswersAsOnANonObject)
{
    ORB::ClassRecord* pCrate = Class("Crate", ORB::cfComponentAttach);
    Obj("dead", pCrate, Point(2000, 1000));
    Obj("parent", pCrate, Point(3000, 1000));
    Obj("child", pCrate, Point(3000, 1000));
    // Covers two ways to lose an object: dead is destroyed directly, child goes with the parent it
    // is attached to. The IsValid check below confirms both before the comparison starts.
    Run("__DestroyObject(dead) parent:Attach(child) __DestroyObject(parent)");
    // The names come from the live table, so a newly registered method is tested without an edit
    // here. They are sorted because pairs gives no fixed order.
    const std::string sNames = Eval("(function() local t = {} for name in pairs(g_CObjectFuncs) do "
                                    "t[#t + 1] = name end table.sort(t) return table.concat(t, ',') end)()");
    std::vector<std::string> names;
    // Splits at the commas. For the last name find returns npos, which min cuts down to the length
    // of the text. With "a,b" the start goes from 0 to 2 and then to 4, past the size of 3, and
    // the loop ends.
    for (size_t uAt = 0; uAt < sNames.size();) {
        const size_t uEnd = std::min(sNames.find(',', uAt), sNames.size());
        names.push_back(sNames.substr(uAt, uEnd - uAt));
        uAt = uEnd + 1;
    }
    // With an empty or badly split list the loops below would pass without testing anything.
    ASSERT_GT(names.size(), 50u);
    // The results (addresses blanked) and whether a report was made.
    auto Call = [&](const std::string& sSelf, const std::string& sName, const char* szArgs) {
        TakeReport();
        // pcall turns a Lua error into a result that can be compared. Counting with select('#')
        // keeps nil results, and the extra parentheses cut select(i, ...) to one value. Addresses
        // are blanked because two tables never print the same one.
        std::string sResult = Eval("(function(...) local t = {} for i = 1, select('#', ...) do "
                                   "t[i] = tostring((select(i, ...))):gsub('0x%x+', '0x') end "
                                   "return table.concat(t, ' ') end)(pcall(g_CObjectFuncs." +
                                   sName + ", " + sSelf + szArgs + "))");
        return sResult + (TakeReport().empty() ? "" : " | reported");
    };
    // Calls without arguments stop many methods at their argument check; the second set gives a
    // position and two numbers, so that methods taking such arguments get further with the lost
    // object.
    const struct {
        const char* szSelf;
        const char* szArgs;
    } cases[] = {{"dead", ""}, {"dead", ", point(5000, 5000), 60, 1"}, {"child", ""},
                 {"child", ", point(5000, 5000), 60, 1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szSelf) + c.szArgs);
        ASSERT_EQ(Eval(std::string("IsValid(") + c.szSelf + ")"), "false");
        for (const std::string& sName : names) {
            SCOPED_TRACE(sName);
            // C++ leaves open which of the two calls runs first. That does no harm, since Call
            // empties the report before it runs its method.
            EXPECT_EQ(Call(c.szSelf, sName, c.szArgs), Call("{}", sName, c.szArgs));
        }
    }
}

}  // namespace
