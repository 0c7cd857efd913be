// Tests of the map dump: the header, the saved-object lines, their order, what is left out, and that a dumped map read back dumps the same text.
#include "Orb/ScriptApi/ObjectDump.h"

#include "Orb/World/Entity.h"
#include "support/MapObjects.h"
#include "support/ObjectScriptFixture.h"

#include <cstring>

namespace {

using TAV::Point;
using GObj = ORB::GameObject;

// The saved map text is checked in three steps: single lines built by AppendObjectLine, the order
// and selection of lines in a whole dump, and a round trip that runs the dump as a script and
// dumps again. Whole-map tests create their objects with Permanent, since others are left out;
// line tests can use plain ones. State names go into a shared table, whose former size is restored
// after each test.
class ObjectDump : public TEST::ObjectScriptFixture {
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        m_uSavedStates = ORB::g_StateNames.size();
        // Quotes, backslashes and line ends are the characters that need escaping in a script
        // string. Names already present are not added twice, and new ones go to the end, so
        // cutting the table to its saved size removes just these.
        for (const char* sz : {"idle", "walk", "say \"hi\"", "back\\slash", "two\nlines", "cr\rhere"})
            if (ORB::Entity::GetStateIdx(TAV::StrID(sz)) < 0)
                ORB::g_StateNames.push_back(TAV::StrID(sz));
        m_pCrate = Class("Crate", ORB::cfComponentAttach);
        m_pTree = Class("Tree", ORB::cfComponentAttach, ORB::efCollision);
        m_pLamp = Class("Lamp", ORB::cfComponentAttach);
    }
    void TearDown() override
    {
        ORB::g_StateNames.resize(m_uSavedStates);
        ObjectScriptFixture::TearDown();
    }
    GObj* Permanent(ORB::ClassRecord* pClass, const Point& pt)
    {
        GObj* p = Make(pClass, pt);
        p->SetGameFlags(ORB::gofPermanent);
        return p;
    }
    std::string Line(GObj* p)
    {
        std::string s;
        ORB::AppendObjectLine(p, s);
        return s;
    }
    std::string Dump() { return Eval("__DumpObjPropsForSave()"); }
    // The dump's lines after the header.
    std::string Body() { return Dump().substr(std::strlen(ORB::g_szObjDumpHeader)); }
    int State(const char* sz) { return ORB::Entity::GetStateIdx(TAV::StrID(sz)); }

    size_t m_uSavedStates = 0;
    ORB::ClassRecord* m_pCrate = nullptr;
    ORB::ClassRecord* m_pTree = nullptr;
    ORB::ClassRecord* m_pLamp = nullptr;
};

TEST_F(ObjectDump, HeaderIsTheSixLines)
{
    // An empty map dumps the header and nothing else. Its last 25 characters, from 311 to 336,
    // bind the short name p that every object line calls.
    EXPECT_EQ(std::strlen(ORB::g_szObjDumpHeader), 336u);
    EXPECT_EQ(Dump(), ORB::g_szObjDumpHeader);
    EXPECT_EQ(std::string(ORB::g_szObjDumpHeader).substr(311), "local p = PlaceAndInit4\n\n");
}

TEST_F(ObjectDump, LinesWriteWhatDiffersFromTheDefaults)
{
    const int32_t t = m_session.GetGameTime();
    // The last number of a line tells which optional fields precede it: 1 for a height, 2 for an
    // angle, 4 for a scale, 8 for a colour, 16 for an axis and 32 for a state. Angle and scale
    // give 6; colour, axis and state give 8 + 16 + 32 = 56. The reader depends on this sum, since
    // omitted fields leave no gap.
    const struct {
        const char* szName;
        // A plain function pointer takes only lambdas without captures, so the game time is handed
        // in as a parameter.
        void (*pfnSet)(GObj* p, int32_t t);
        Point pos;
        const char* szLine;
    } cases[] = {
        {"defaults on the ground", [](GObj*, int32_t) {}, Point(12000, 34500), "p(\"Crate\",12000,34500,0)\n"},
        {"turned and scaled", [](GObj* p, int32_t t) { p->SetAngle(90 * 60, t, 0), p->SetScale(120); },
         Point(12000, 34500), "p(\"Crate\",12000,34500,90,120,6)\n"},
        {"a height and 45 degrees", [](GObj* p, int32_t t) { p->SetAngle(45 * 60, t, 0); }, Point(5, 6, 500),
         "p(\"Crate\",5,6,500,45,3)\n"},
        {"59 arc-minutes are no degree", [](GObj* p, int32_t t) { p->SetAngle(59, t, 0); }, Point(5, 6),
         "p(\"Crate\",5,6,0)\n"},
        {"colour, axis and state", [](GObj* p, int32_t t) {
             // Colours are written in decimal: 0x102030 is 1056816.
             p->SetColorModifier(0x102030, 0, t);
             p->SetAxis(Point(0, 0, -4096), t, 0);
             p->SetState(ORB::Entity::GetStateIdx(TAV::StrID("walk")), 0, 100);
         },
         Point(1, 2), "p(\"Crate\",1,2,1056816,0,0,-4096,\"walk\",56)\n"},
        {"names with quotes, backslashes and line ends", [](GObj* p, int32_t) {
             // The line end is written as a backslash followed by a real line break, which a
             // script string reads back as one line end.
             p->m_state = int16_t(ORB::Entity::GetStateIdx(TAV::StrID("two\nlines")));
         },
         Point(1, 2), "p(\"Crate\",1,2,\"two\\\nlines\",32)\n"},
        // The reader would take -2147483648 as -2147483647.
        {"no position", [](GObj*, int32_t) {}, TAV::ptInvalidPos,
         "p(\"Crate\",-2147483647-1,-2147483647-1,-2147483647-1,1)\n"},
        {"a state outside the names", [](GObj* p, int32_t) { p->m_state = 30000; }, Point(1, 2),
         "p(\"Crate\",1,2,\"\",32)\n"},
        {"flags, collection and the rest", [](GObj* p, int32_t t) {
             // The line holds flag differences from the object's defaults, not raw flag words: 3
             // for the two game flags and 1 for the walkable flag.
             p->SetGameFlags(ORB::gofOccludes | ORB::gofMirrored);
             p->SetEnumFlags(ORB::efWalkable);
             // The collection is written as a signed 16-bit number, so 40000 appears as 40000 -
             // 65536 = -25536.
             p->m_collection = 40000;
             p->SetOpacity(40, t, 0, false);
             p->SetColorization(1, 0x0000FF);
             p->SetModulation(50);
         },
         Point(-7, -8), "p(\"Crate\",-7,-8,3,1,-25536,40,255,50,21952)\n"},
        // Only a tint's colour is written, so a tint of the default colour is the default whatever
        // its top byte (a placed value above 24 bits wraps it): written, it would come back as the
        // default and leave the line on the next dump.
        {"a tint of the default colour", [](GObj* p, int32_t) { p->GetExForWrite()->m_colors[2] = 0x00646464; },
         Point(1, 2), "p(\"Crate\",1,2,0)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        GObj* p = Make(m_pCrate, c.pos);
        c.pfnSet(p, t);
        EXPECT_EQ(Line(p), c.szLine);
    }
}

TEST_F(ObjectDump, OrderAndWhatIsLeftOut)
{
    // Lines are ordered by place first, x before y: (0, 1) precedes (1, 0) although it was made
    // later. At the same place Crate precedes Tree, again against the order of creation. The
    // script-object class is left out even though its object is permanent.
    ORB::ClassRecord* pScripted = Class("Scripted", ORB::cfLuaObject);
    Permanent(m_pCrate, Point(1, 0));
    Permanent(m_pCrate, Point(0, 1));
    Permanent(m_pTree, Point(3, 3));
    Permanent(m_pCrate, Point(3, 3));
    Permanent(pScripted, Point(2, 2));
    Make(m_pCrate, Point(2, 2));  // not permanent
    EXPECT_EQ(Body(), "p(\"Crate\",0,1,0)\n"
                      "p(\"Crate\",1,0,0)\n"
                      "p(\"Crate\",3,3,0)\n"
                      "p(\"Tree\",3,3,0)\n");
}

// A world with every field, negative and missing positions, attached children, collections and
// odd state names: its dump, run as a script in an emptied world, dumps the same text. The clocks
// stand still, so opacity and colour read the same at both dumps.
TEST_F(ObjectDump, DumpRunDumpIsTheSameText)
{
    const int32_t t = m_session.GetGameTime();
    GObj* pCart = Permanent(m_pCrate, Point(20000, 20000));
    pCart->SetAngle(30 * 60, t, 0);
    for (int i = 0; i < 3; ++i) {
        GObj* pChild = Permanent(i == 1 ? m_pTree : m_pLamp, Point(20000, 20000));
        // Attach returns null on success and an error text otherwise.
        ASSERT_EQ(GObj::Attach(pChild, pCart, -1), nullptr);
        pChild->m_collection = uint16_t(5 + i);
    }
    const char* aStates[] = {"say \"hi\"", "back\\slash", "two\nlines", "cr\rhere"};
    // Each field is set at a different stride of i, so the forty objects carry many different
    // combinations of fields.
    for (int i = 0; i < 40; ++i) {
        ORB::ClassRecord* pClass = i % 3 == 0 ? m_pTree : (i % 3 == 1 ? m_pLamp : m_pCrate);
        // Negative x runs up to i = 9, where 8973 - 9000 is -27. Only every fourth object has a
        // height of its own, and i = 0 tests a height of 0, which must not be mistaken for none.
        GObj* p = Permanent(pClass, Point(i * 997 - 9000, (i * 7919) % 30000 - 4000, i % 4 ? TAV::nInvalidZ : i * 10));
        // Whole degrees only, because a line drops the arc-minutes below a degree. The largest is
        // 39 * 37 = 1443 degrees, several full turns.
        p->SetAngle(i * 37 * 60, t, 0);
        if (i % 2)
            p->SetScale(50 + i);
        if (i % 5 == 0)
            p->SetColorModifier(0x010203u * uint32_t(i), 0, t);
        if (i % 6 == 0)
            p->SetAxis(Point(i * 100, -i * 50, 4096), t, 0);
        // Here i is 1, 5, 9, 13 and so on, so (i / 4) % 4 steps through all four odd names in
        // turn.
        if (i % 4 == 1)
            p->SetState(State(aStates[(i / 4) % 4]), 0, 100);
        if (i % 7 == 0)
            p->SetGameFlags(ORB::gofOccludes);
        if (i % 3 == 0)
            p->ClearEnumFlags(ORB::efCollision);
        if (i % 8 == 2)
            p->SetEnumFlags(ORB::efWalkable | ORB::efVisible);
        // At i = 36 the index is 36000, which the line has to write as a negative number and read
        // back unchanged.
        if (i % 9 == 0)
            p->m_collection = uint16_t(i * 1000);
        if (i % 10 == 3)
            p->SetOpacity(i, t, 0, false);
        if (i % 11 == 4)
            p->SetColorization(i % 3, 0x00AB00u + uint32_t(i));
        if (i % 12 == 5)
            p->SetModulation(uint8_t(i));
    }
    // Twins: the same line twice, and the same place with different classes.
    Permanent(m_pLamp, Point(100, 100));
    Permanent(m_pLamp, Point(100, 100));
    Permanent(m_pTree, Point(100, 100));
    Permanent(m_pCrate, TAV::ptInvalidPos);

    const std::string sFirst = Dump();
    // More than the header must be there, or the final comparison would pass on two empty maps.
    ASSERT_GT(sFirst.size(), 336u);
    EXPECT_NE(sFirst.find("\"two\\\nlines\""), std::string::npos);
    // The map is emptied first so that the second dump can contain only what the script creates.
    TEST::DestroyAllMapObjects(L);
    ASSERT_TRUE(TEST::AllMapObjects().empty());
    // Loading and running are separate steps, so a failure shows whether the text does not parse
    // or a call in it fails. The error message is then on top of the stack.
    ASSERT_EQ(luaL_loadbuffer(L, sFirst.data(), sFirst.size(), "=dump"), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    EXPECT_EQ(TakeReport(), "");
    // Equal text proves that what the lines carry survives the trip; it says nothing about state
    // the lines omit.
    EXPECT_EQ(Dump(), sFirst);
}

}  // namespace
