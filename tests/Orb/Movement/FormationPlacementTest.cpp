// Tests of formation placement: units on their slots, slots snapped out of walls, formation points on walls, relative distances and the refused calls.
#include "Orb/Movement/FormationPlacement.h"
#include "support/MovementFixture.h"

#include <string>
#include <vector>

namespace {

using TAV::Point;

class FormationPlacement : public TEST::MovementFixture {
protected:
    // Both results of a placement as "spots | relative distances".
    static constexpr const char* kJoin =
        "function Join(spots, rel) local s = '' for i = 1, #spots do s = s .. (i > 1 and ' ' or '') .. "
        "tostring(spots[i]) end s = s .. ' |' for i = 1, #rel do s = s .. ' ' .. rel[i] end return s end";
};

TEST_F(FormationPlacement, UnitsOnTheirSlotsStay)
{
    Run(kJoin);
    // The formation centre (787, 787) with slots 150 to either side.
    Unit("a", Point(637, 787));
    Unit("b", Point(937, 787));
    const Case cases[] = {
        {"return Join(pf.PlaceSample({a, b}, 0, {point(-150, 0), point(150, 0)}, point(300, 0), point(787, 787), 0))",
         "(637, 787) (937, 787) | 1000 1000", ""},
        {"return Join(pf.PlaceSample4({a, b}, 0, {point(-150, 0), point(150, 0), point(5, 5)}, point(300, 300), "
         "point(787, 787), 0))",
         "(637, 787) (937, 787) | 1000 1000", ""},
        // Turned a quarter: the slots lie across, one of the orientations lays them back.
        {"return Join(pf.PlaceSample2({a, b}, 0, {point(-150, 0), point(150, 0)}, point(0, 0), point(787, 787), "
         "5400))",
         "(637, 787) (937, 787) | 1000 1000", ""},
        // Relative distances: one unit on its slot, the other 300 away, the average 150.
        {"b = nil", "", ""},
    };
    RunCases(cases);
    Unit("b", Point(1237, 787));
    const Case relative[] = {
        {"return Join(pf.PlaceSample3({a, b}, 0, {point(-150, 0), point(150, 0)}, point(0, 0), point(787, 787), 0))",
         "(637, 787) (937, 787) | 0 2000", ""},
        {"local spots, rel = pf.PlaceSample({}, 0, {}, point(0, 0), point(787, 787), 0) return #spots, #rel", "0 0",
         ""},
    };
    RunCases(relative);
}

TEST_F(FormationPlacement, SlotsInsideWallsSnapTowardTheFormationPoint)
{
    Run(kJoin);
    // Column 13 is a wall from top to bottom.
    std::string row(64, '.');
    row[13] = '#';
    std::vector<const char*> rows(64, row.c_str());
    Draw(rows);
    Unit("u", Point(412, 787));
    const Case cases[] = {
        // The slot (1237, 787) lies behind the wall; the first region cell toward (787, 787) is 12.
        {"return Join(pf.PlaceSample3({u}, 0, {point(450, 0)}, point(500, 0), point(787, 787), 0))",
         "(937, 787) | 1000", ""},
        // A formation point on the wall seeds nothing: the unit stays where it stands.
        {"return Join(pf.PlaceSample3({u}, 0, {point(450, 0)}, point(500, 0), point(1012, 787), 0))",
         "(412, 787, 0) | 1000", ""},
    };
    RunCases(cases);
}

TEST_F(FormationPlacement, RefusedCalls)
{
    Unit("a", Point(100, 100));
    Unit("b", Point(200, 100));
    Unit("c", Point(300, 100));
    ORB::ClassRecord* pPlain = TEST::RegisterClass("Plain");
    Bind("plain", new (ORB::GameObject::Allocate(pPlain)) ORB::GameObject(pPlain, Point(400, 100)));
    const Case cases[] = {
        {"return pf.PlaceSample({a, b, c}, 0, {point(0, 0), point(1, 1)}, point(0, 0), point(787, 787), 0)", "false",
         "ORB::l_PlaceSample: vPositions[0].size() >= olUnits.size()"},
        {"return pf.PlaceSample({a}, 0, {point(0, 0)}, point(0, 0), point(787, 787))", "false", "ORB::l_PlaceSample: "},
        {"return pf.PlaceSample2({plain, a}, 0, {point(0, 0), point(0, 0)}, point(0, 0), point(787, 787), 0)",
         "false", "ORB::l_PlaceSample: pPath"},
        {"return pf.PlaceSample({a, 5}, 0, {point(0, 0), point(0, 0)}, point(0, 0), point(787, 787), 0)", "false",
         "ORB::l_PlaceSample: "},
        {"return pf.PlaceSample({a}, 'Walk', {point(0, 0)}, point(0, 0), point(787, 787), 0)", "false",
         "ORB::l_PlaceSample: "},
        {"return pf.PlaceSample3({a}, 'Walk', {point(0, 0)}, point(0, 0), point(787, 787), 0)", "false",
         "ORB::l_PlaceSample: "},
        {"return pf.PlaceSample4({a}, 0, {point(0, 0)}, point(100000, 0), point(787, 787), 0)", "false",
         "ORB::l_PlaceSample: radius"},
    };
    RunCases(cases);
    PathOf(Unit("seven", Point(500, 100))).m_uFlags = 7;
    const Case classes[] = {
        {"return pf.PlaceSample({seven}, 0, {point(0, 0)}, point(0, 0), point(787, 787), 0)", "false",
         "ORB::l_PlaceSample: nClass >= 0 && nClass < 7"},
    };
    RunCases(classes);
}

}  // namespace
