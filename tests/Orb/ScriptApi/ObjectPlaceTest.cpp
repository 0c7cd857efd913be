// Tests of placing, cloning, destroying and testing objects from scripts and of the PlaceAndInit family: defaults, missing classes, the last placed object and untrusted saved lines.
#include "Orb/ScriptApi/ObjectPlace.h"

#include "Orb/World/Map.h"
#include "support/ObjectScriptFixture.h"

#include <algorithm>

namespace {

using TAV::Point;
using GObj = ORB::GameObject;

// Runs placing, cloning and destroying calls as script text and checks what appears on the map and
// in the objects' fields. SetUp adds the classes Crate and Barrel to what the base fixture
// provides, and the map holds no objects until a test places one. The PlaceAndInit calls run here
// as plain statements, so their results are looked up on the map through All and Only instead of
// being taken from a return value. Script state, map and report list are shared by the steps of
// one test, so later steps build on what earlier ones left behind.
class ObjectPlace : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        // Class and the map belong to the base fixture, so its SetUp has to come before classes
        // are registered.
        ObjectScriptFixture::SetUp();
        m_pCrate = Class("Crate", ORB::cfComponentAttach);
        Class("Barrel");
    }
    // Every object of the map, positioned or not.
    std::vector<GObj*> All()
    {
        std::vector<GObj*> out;
        m_pMap->CollectAll(out, 0, 0xFFFFFFFF);
        // Adds to the same vector the objects that sit at ptInvalidPos, such as the one a bare
        // __PlaceObject('Crate') makes. Without this call the counts in the tests would miss them.
        m_pMap->CollectWithoutPos(out, 0, 0xFFFFFFFF);
        return out;
    }
    // The one object of the class; fails the test when there is not exactly one.
    GObj* Only(const char* szClass)
    {
        // Looks classes up by name, so a test can ask for an object whose class record it did not
        // keep.
        std::vector<GObj*> found;
        for (GObj* p : All())
            if (p->m_pClass && p->m_pClass->m_Name == TAV::StrID(szClass))
                found.push_back(p);
        // An EXPECT rather than an ASSERT, because ASSERT macros need a function returning void.
        // The search therefore goes on after a mismatch and yields the first match or null, which
        // is why callers test the pointer before using it.
        EXPECT_EQ(found.size(), 1u) << szClass;
        return found.empty() ? nullptr : found.front();
    }
    ORB::ClassRecord* m_pCrate = nullptr;
};

TEST_F(ObjectPlace, PlaceObjectPositions)
{
    // Coordinates left out fall back one by one: with x alone, y becomes 0 and z stays nInvalidZ,
    // while no coordinates at all give ptInvalidPos. The text '200' is converted to a number.
    const struct {
        const char* szCall;
        Point pos;
    } cases[] = {
        {"__PlaceObject('Crate')", TAV::ptInvalidPos},
        {"__PlaceObject('Crate', 100)", Point(100, 0, TAV::nInvalidZ)},
        {"__PlaceObject('Crate', 100, '200', 300)", Point(100, 200, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        // Drops the value left by the previous case, so index -1 belongs to this call.
        lua_settop(L, 0);
        // The "return " in front turns the call into an expression whose value stays on the stack.
        // Zero means the chunk loaded and ran.
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.szCall).c_str()), 0);
        // The result is a raw pointer, not a script object. The type is asserted first because
        // lua_touserdata gives null for other types and the next lines dereference it.
        ASSERT_EQ(lua_type(L, -1), LUA_TLIGHTUSERDATA);
        const GObj* p = static_cast<const GObj*>(lua_touserdata(L, -1));
        EXPECT_EQ(p->m_ptPos, c.pos);
        EXPECT_TRUE(p->IsLive());
    }
    lua_settop(L, 0);
    // A missing class is answered with false and a report, whereas a first argument of the wrong
    // type raises a Lua error, which pcall turns into false plus the message.
    EXPECT_EQ(Eval("__PlaceObject('Nope', 1, 2)"), "false");
    EXPECT_EQ(TakeReport(), "ORB::l_PlaceObject: pClass != NULL");
    EXPECT_EQ(Eval("pcall(__PlaceObject, {})"), "false bad argument #1 to '?' (string expected, got table)");
}

TEST_F(ObjectPlace, PlaceAndInitSetsEveryValueAndIsPermanent)
{
    Run("PlaceAndInit('Crate', point(500, 600), 90, 120, point(0, 4096, 0), 'idle')");
    GObj* p = Only("Crate");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ptPos, Point(500, 600, TAV::nInvalidZ));
    // The script passes degrees and the object stores sixtieths of a degree: 90 * 60 = 5400.
    EXPECT_EQ(p->GetAngle(), 5400);
    EXPECT_EQ(p->m_scale, 120);
    EXPECT_EQ(p->GetAxis(), Point(0, 4096, 0));
    EXPECT_TRUE(p->m_gameFlags & ORB::gofPermanent);
    EXPECT_EQ(TakeReport(), "");
    // Numbers not given, or given as numeric texts, fall back or convert.
    Run("PlaceAndInit2('Barrel', '300', 400)");
    GObj* q = Only("Barrel");
    ASSERT_NE(q, nullptr);
    // The defaults checked here and below are angle 0, scale 100 and the upright axis (0, 0,
    // 4096).
    EXPECT_EQ(q->m_ptPos, Point(300, 400, TAV::nInvalidZ));
    EXPECT_EQ(q->GetAngle(), 0);
    EXPECT_EQ(q->m_scale, 100);
    EXPECT_EQ(q->GetAxis(), Point(0, 0, 4096));
}

TEST_F(ObjectPlace, PlaceAndInitRaisesForItsPoints)
{
    // Argument 5 is the axis. Leaving it out and passing the number 7 both raise, but an explicit
    // nil is accepted, as the call after the loop shows.
    const struct {
        const char* szCall;
        const char* szError;
    } cases[] = {
        {"PlaceAndInit('Crate', point(1, 2), 0, 100)", "bad argument #5"},
        {"PlaceAndInit('Crate', point(1, 2), 0, 100, 7, 'idle')", "bad argument #5"},
        {"PlaceAndInit('Crate', {1, 2}, 0, 100, nil)", "bad argument #2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCall);
        const std::string s = Eval(std::string("pcall(function() ") + c.szCall + " end)");
        EXPECT_NE(s.find(c.szError), std::string::npos) << s;
        EXPECT_NE(s.find("'point' expected"), std::string::npos) << s;
    }
    // The errors come before an object is made, so the failed calls leave nothing on the map.
    EXPECT_TRUE(All().empty());
    Run("PlaceAndInit('Crate', point(1, 2), 0, 100, nil)");
    EXPECT_EQ(All().size(), 1u);
}

TEST_F(ObjectPlace, MissingClassesAreReportedOnceOrPrintedEveryTime)
{
    Run("PlaceAndInit('Nope', point(1, 2), 0, 100, nil) PlaceAndInit('Nope', point(1, 2), 0, 100, nil)");
    EXPECT_EQ(Reports(), std::vector<std::string>{"Object of invalid class 'Nope' present on map"});
    Run("PlaceAndInit2('Gone') PlaceAndInit2('Crate') PlaceAndInit2('Gone')");
    // The list keeps growing between calls: one report for 'Nope' from before, plus two for
    // 'Gone'.
    EXPECT_EQ(Reports().size(), 3u) << "a valid class in between makes the name new again";
    Run("PlaceAndInit3('Lost') PlaceAndInit3('Lost') PlaceAndInit4('Lost', 1, 2, 0) PlaceAndInit4('Lost', 1, 2, 0)");
    EXPECT_EQ(Eval("#printed, printed[1], printed[3]"),
              "3 Invalid object Lost present on the map Invalid object Lost present on the map");
    // The one object is the Crate placed between the two 'Gone' calls; the missing names placed
    // nothing.
    EXPECT_EQ(All().size(), 1u);
}

TEST_F(ObjectPlace, LastPlacedObjectTakesTheSavedSettings)
{
    ORB::ClassRecord* pRock = Class("Rock", 0, 0, ORB::gofOccludes);
    Run("PlaceAndInit3('Rock', 100, 200, 50, 45, 80, 0x123456, 0, 0, 4096, 'idle')");
    GObj* p = Only("Rock");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_pClass, pRock);
    EXPECT_EQ(p->m_ptPos, Point(100, 200, 50));
    // The mask drops the top byte, so just the colour part is compared.
    EXPECT_EQ(p->GetColorModifier(p->GetTime()) & 0xFFFFFF, 0x123456u);
    EXPECT_TRUE(p->m_gameFlags & ORB::gofDirtyVisuals);
    // Neither call names an object; both act on the one placed last. The value 3 has two bits set,
    // matching the two enum flags checked below.
    Run("SetSavedCollection(7) OverridePersistentFlags(1, 3)");
    EXPECT_EQ(p->m_collection, 7);
    EXPECT_FALSE(p->m_gameFlags & ORB::gofOccludes) << "the class default, toggled";
    EXPECT_TRUE(p->m_enumFlags & ORB::efWalkable);
    EXPECT_TRUE(p->m_enumFlags & ORB::efBlockPass);
    // A missing class forgets the last object.
    Run("PlaceAndInit3('Nope') SetSavedCollection(9)");
    EXPECT_EQ(p->m_collection, 7);
}

// The last placed object is kept as a handle: once it is gone and its memory serves another
// object, the saved settings touch nothing.
TEST_F(ObjectPlace, LastPlacedObjectGoneLeavesItsSuccessorAlone)
{
    Run("PlaceAndInit3('Crate', 100, 200)");
    GObj* p = Only("Crate");
    ASSERT_NE(p, nullptr);
    ORB::LuaPushObject(L, p);
    lua_setglobal(L, "placed");
    // Clears the global and swaps the lookup table for an empty one, so the script side starts
    // without the old object when its address is used again.
    Run("__DestroyObject(placed) placed = nil __cobjectToCObject = {}");
    for (int i = 0; i < 4; ++i)
        m_pMap->FlushGarbage();
    // This relies on the old memory having been released by the flushes; otherwise q would land
    // elsewhere and the test would prove nothing.
    GObj* q = Make(m_pCrate, Point(300, 300));
    ASSERT_EQ(q, p) << "the freed memory serves the next object";
    Run("SetSavedCollection(5) OverridePersistentFlags(1, 1)");
    EXPECT_EQ(q->m_collection, 0);
    // Crate has no gofOccludes by default, so a toggle reaching q would show up as a set bit.
    EXPECT_EQ(q->m_gameFlags & ORB::gofOccludes, 0u);
}

// Saved map text is untrusted: a zero axis stays upright, unknown mask bits are ignored, and an
// exhausted pool skips the object with a report naming the class.
TEST_F(ObjectPlace, SavedLinesAreReadSafely)
{
    // The mask is the last argument and the values it announces stand before it; here 0x10 goes
    // with the three zeros of an axis.
    Run("PlaceAndInit4('Crate', 10, 20, 0, 0, 0, 0x10)");
    GObj* p = Only("Crate");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetAxis(), Point(0, 0, 4096));
    // The sum is -2147417596, in 32 bits 0x80010204, so the sign bit is set as well. Subtracting
    // in two steps avoids writing 2147483648, which does not fit a signed 32-bit number.
    Run("PlaceAndInit4('Barrel', 30, 40, 77, 0x10204 - 2147483647 - 1)");
    GObj* q = Only("Barrel");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->m_scale, 77);
    EXPECT_EQ(q->m_ptPos, Point(30, 40, TAV::nInvalidZ));
    EXPECT_TRUE(q->m_gameFlags & ORB::gofPermanent);

    std::vector<void*> blocks;
    // Takes big blocks first and then smaller ones until each size returns null, so no gap is left
    // that a new object could use.
    for (size_t uSize : {4096, 256, 16})
        while (void* pBlock = ORB::ObjectPoolAlloc(uSize))
            blocks.push_back(pBlock);
    const size_t nBefore = All().size();
    Run("PlaceAndInit4('Crate', 50, 60, 0)");
    EXPECT_EQ(All().size(), nBefore);
    EXPECT_NE(TakeReport().find("'Crate'"), std::string::npos);
    // The checks above are EXPECTs, so this point is reached even when they fail and the pool is
    // given back for later tests.
    for (void* pBlock : blocks)
        ORB::ObjectPoolFree(pBlock);
}

TEST_F(ObjectPlace, CloneCopiesIntoTheSameOrAnotherClass)
{
    GObj* p = Obj("o", m_pCrate, Point(700, 800));
    p->SetAngle(600, 0, 0);
    EXPECT_EQ(Eval("o:Clone() ~= o, o:Clone('Barrel').class"), "true nil");
    std::vector<GObj*> crates, barrels;
    // Everything that is not a Crate goes into the second list; the Crate list holds the original
    // and its clone.
    for (GObj* q : All())
        (q->m_pClass == m_pCrate ? crates : barrels).push_back(q);
    ASSERT_EQ(crates.size(), 2u);
    ASSERT_EQ(barrels.size(), 1u);
    for (GObj* q : {crates[0], crates[1], barrels[0]}) {
        EXPECT_EQ(q->m_ptPos, p->m_ptPos);
        EXPECT_EQ(q->GetAngle(), 600);
    }
}

TEST_F(ObjectPlace, ValidityTests)
{
    Obj("o", m_pCrate, Point(100, 100));
    Obj("dead", m_pCrate, Point(200, 100));
    // A number or no argument at all is ignored without a report.
    Run("__DestroyObject(dead) __DestroyObject(5) __DestroyObject()");
    EXPECT_EQ(TakeReport(), "");
    const struct {
        const char* szExpr;
        const char* szResult;
    } cases[] = {
        {"IsValid(o)", "true"},
        {"IsValid(dead)", "false"},
        {"IsValid({})", "false"},
        {"IsValid({[true] = 5})", "false"},
        {"IsValid()", "false"},
        {"AnyValid({})", "false"},
        {"AllValid({})", "true"},
        {"AnyValid({dead, o})", "true"},
        {"AnyValid({dead, 5})", "false"},
        {"AllValid({o, o})", "true"},
        {"AllValid({o, dead})", "false"},
        {"AllValid({o, 5})", "false"},
        {"AnyValid(o)", "false"},
        {"AllValid(5)", "false"},
    };
    // An empty list has no invalid member, so AllValid gives true and AnyValid false. An object
    // passed in place of a list, or a number, gives false.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szExpr);
        EXPECT_EQ(Eval(c.szExpr), c.szResult);
    }
}

}  // namespace
