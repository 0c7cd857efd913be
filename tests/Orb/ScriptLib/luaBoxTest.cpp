// Tests of the script box type: constructors, methods, the global box functions and the same-value rule.
#include <gtest/gtest.h>

#include "support/ScriptValueState.h"

namespace {

// These tests evaluate script expressions on boxes and compare the printed results with expected
// text. Each fixture starts from two script globals, the 2D box b and the 3D box b3, on which most
// rows of the tables build. A row holds the expression, its results joined by spaces and, for
// misused calls, the report naming the ORB function. Rows with rawequal ask whether a function
// hands back the very box it was given, which equal coordinates alone would not show.
class luaBox : public TEST::ScriptValueState {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because Run needs the script state to define the globals in.
        TEST::ScriptValueState::SetUp();
        Run("b = box(0, 0, 10, 10) b3 = box(0, 0, 0, 10, 10, 10)");
    }
};

TEST_F(luaBox, Constructors)
{
    // The diagonal form sorts its corners per axis, so (10, 0) and (0, 10) make b. The size form
    // adds the size to the minimum: 1 + 4 gives a maximum x of 5. When just one of two points has
    // a z, the box counts as 2D and prints without z, yet min() still returns the z of its corner.
    const Case cases[] = {
        {"box(), box(7), b, b3", "(0, 0)-(0, 0) (0, 0)-(0, 0) (0, 0)-(10, 10) (0, 0, 0)-(10, 10, 10)"},
        {"box(1, 2, 3)", "nil", "ORB::lua_BoxNew: "},
        {"box(point(1, 2), point(3, 4, 5)):IsValidZ(), box(point(1, 2, 0), point(3, 4, 5))", "false (1, 2, 0)-(3, 4, 5)"},
        {"box(1, 2, 3, 4, 5, 'x')", "nil", "ORB::lua_BoxNew: "},
        {"boxdiag(10, 0, 0, 10) == b, boxdiag(10, 10, 10, 0, 0, 0) == b3", "true true"},
        {"boxdiag(point(5, 5), point(0, 0, 3)):minz(), boxdiag(point(5, 5), point(0, 0, 3)):IsValidZ()", "nil false"},
        {"boxdiag(point(5, 5), point(0, 0, 3)):min()", "(0, 0, 3)"},
        {"boxdiag(1)", "nil", "ORB::lua_BoxDiag: "},
        {"sizebox(point(1, 1), point(4, 5)), sizebox(point(1, 1, 1), point(4, 5, 6)), sizebox(point(1, 1, 1), point(1, 1))",
         "(1, 1)-(5, 6) (1, 1, 1)-(5, 6, 7) (1, 1)-(2, 2)"},
        {"sizebox(point(1, 1, 1), point(1, 1)):min()", "(1, 1, 1)"},
        {"sizebox(point(1, 1))", "nil", "ORB::lua_SizeBox: "},
        {"IsBox(b), IsBox(point(0, 0)), IsBox()", "true false false"},
        {"const.irInside, const.irOutside, const.irIntersect", "1 0 2"},
    };
    Check(cases);
}

TEST_F(luaBox, Accessors)
{
    // Halves round down, so a box from 0 to 5 has its center at 2, and a 30 by 40 box has the
    // radius 25 from half sides 15 and 20. An inverted box reports size 0, not a negative one. A
    // bad argument yields a fallback value and a report, while a wrong self raises a script error.
    const Case cases[] = {
        {"b3:min(), b3:max(), b:minx(), b:maxy(), b:minz(), b3:maxz()", "(0, 0, 0) (10, 10, 10) 0 10 nil 10"},
        {"b:size(), b3:size(), box(5, 5, 0, 0):sizex(), box(5, 5, 0, 0):IsValid(), b:sizez()",
         "(10, 10) (10, 10, 10) 0 false nil"},
        {"b.size(b, 1)", "nil", "ORB::lua_BoxGetSize: "},
        {"rawequal(b:grow(0), b), b:grow(2), b3:grow(-1)", "true (-2, -2)-(12, 12) (1, 1, 1)-(9, 9, 9)"},
        {"b:grow('2')", "(0, 0)-(0, 0)", "ORB::lua_BoxGrow: "},
        {"box(0, 0, 5, 5):Center(), b3:Center(), box(0, 0, 30, 40):Radius(), box(0, 0, 30, 40):Radius2D()",
         "(2, 2) (5, 5, 5) 25 25"},
        {"box(0, 0, 30, 40):GetBSphere()", "(15, 20) 25"},
        {"b:IsEmpty(), box():IsEmpty(), b3:IsValidZ()", "false true true"},
        {"box(0, 0, 10, 20):ToPoints2D()", "(0, 0) (10, 0) (10, 20) (0, 20)"},
        {"b == box(0, 0, 10, 10), b == b3", "true false"},
        {"b.minx(point(0, 0))", "error: eval:1: bad argument #1 to 'minx' ('box' expected)"},
    };
    Check(cases);
}

TEST_F(luaBox, Intersections)
{
    // The results are the const values: 0 outside, 1 inside, 2 intersecting. Maximum edges are
    // exclusive, so a box starting at x 10 only touches b and counts as outside. Intersecting
    // disjoint boxes takes the larger minimum, 20, and the smaller maximum, 10, which leaves an
    // inverted box.
    const Case cases[] = {
        {"b:Intersect2D(box(2, 2, 5, 5)), b:Intersect2D(box(5, 5, 15, 15)), b:Intersect2D(box(10, 0, 20, 10)), "
         "b:Intersect2D(box())",
         "1 2 0 0"},
        {"b:Intersect2D()", "false", "ORB::lua_BoxIntersect2D: param_count > 1"},
        {"b:Intersect()", "false", "ORB::lua_BoxIntersect: param_count > 1"},
        {"b:Intersect2D(point(2, 2), point(5, 5)), b3:Intersect(point(1, 1, 1), point(5, 5, 50))", "1 2"},
        {"b:Intersect(box(2, 2, 5, 5)), b3:Intersect(box(2, 2, 2, 5, 5, 5)), b3:Intersect(box(0, 0, 10, 10, 10, 20))",
         "0 1 0"},
        {"b:Intersect2D(5)", "error: eval:1: bad argument #1 to 'Intersect2D' ('box' expected)"},
        {"rawequal(AddRects(b, box()), b), AddRects(b, box(5, 5, 20, 30)), AddRects(b, b3)",
         "true (0, 0)-(20, 30) (0, 0, 0)-(10, 10, 10)"},
        {"rawequal(IntersectRects(b, box(2, 2, 5, 5)), b) , IntersectRects(b, box(20, 20, 30, 30))",
         "false (20, 20)-(10, 10)"},
    };
    Check(cases);
    // The global c is still nil here, hence the type error. Once c is defined inside b, the
    // intersection is c itself, not a copy.
    EXPECT_EQ(Eval("rawequal(IntersectRects(b, c), c)").strValues, "error: eval:1: bad argument #2 to 'IntersectRects' ('box' expected)");
    Run("c = box(2, 2, 5, 5)");
    EXPECT_EQ(Eval("rawequal(IntersectRects(b, c), c)").strValues, "true");
}

TEST_F(luaBox, Distances)
{
    // A point is measured from the last covered coordinate, 9 and not 10: (12, 13) lies 3 and 4
    // away, which gives 5. A missing z leaves that axis out. Misuse reports and returns 0.
    const Case cases[] = {
        {"b:Dist2D(point(12, 13)), b:Dist2D(point(5, 5)), b:Dist2D(box(20, 0, 30, 10)), b:Dist2D(box(11, 4, 12, 5))",
         "5 0 10 2"},
        {"b3:Dist(box(0, 0, 100, 10, 10, 110)), b:Dist(b), b:Dist2D(box(5, 5, 15, 15))", "1 1 0"},
        {"b3:Dist(InvalidPos()), b:Dist2D(point(-2147483647 - 1, -2147483647 - 1))", "2147483647 2147483647"},
        {"b3:Dist(point(13, 14, 10)), b3:Dist(point(13, 14)), b3:Dist(point(9, 9, 20)), b:Dist2D(point(9, 9, 20))",
         "6 6 11 0"},
        {"b:Dist2D(1)", "0", "ORB::lua_BoxDist2D: "},
        {"b:Dist()", "0", "ORB::lua_BoxDist: "},
    };
    Check(cases);
}

TEST_F(luaBox, MovingAndScaling)
{
    // Scale factors are in thousandths, so 500 turns 10 into 5. Extending by a point keeps the
    // maximum exclusive: (3, 4) alone becomes (3, 4)-(4, 5). Calls that change nothing return the
    // same box, but a refused Extend returns an equal copy, and its two calls in one row report
    // twice.
    const Case cases[] = {
        {"rawequal(MoveTo(b, point(0, 0)), b), MoveTo(b, point(5, 5)), MoveTo(b3, point(1, 1))",
         "true (5, 5)-(15, 15) (1, 1)-(11, 11)"},
        {"Offset(b, point(1, 2)), rawequal(Offset(b, point(0, 0)), b), Offset(b3, point(1, 1, 1))",
         "(1, 2)-(11, 12) true (1, 1, 1)-(11, 11, 11)"},
        {"Resize(b, point(3, 4)), rawequal(Resize(b, point(10, 10)), b)", "(0, 0)-(3, 4) true"},
        {"Offset(b)", "(0, 0)-(-1, -1)", "ORB::lua_BoxOffset: "},
        {"Resize(b, 1)", "(0, 0)-(-1, -1)", "ORB::lua_BoxResize: "},
        {"MoveTo(1, 2)", "(0, 0)-(-1, -1)", "ORB::lua_BoxMoveTo: "},
        {"ScaleBox(b, 500), ScaleBox(b, point(2000, 1000, 1000)), ScaleBox(b3, 1000, 2000), ScaleBox(b3, 1000, 1000, 500)",
         "(0, 0)-(5, 5) (0, 0)-(20, 10) (0, 0, 0)-(10, 20, 10) (0, 0, 0)-(10, 10, 5)"},
        {"rawequal(ScaleBox(b, 1000), b)", "true"},
        {"ScaleBox(b, 'x')", "(0, 0)-(-1, -1)", "ORB::lua_BoxScale: "},
        {"Extend(box(), point(3, 4)), Extend(b, point(20, 5), point(-1, 0, 7)), rawequal(Extend(b, point(1, 1)), b)",
         "(3, 4)-(4, 5) (-1, 0, 7)-(21, 10, 8) true"},
        {"Extend(b, b3)", "(0, 0, 0)-(10, 10, 10)"},
        {"rawequal(Extend(b, 5), b), Extend(b, 5) == b", "false true", "ORB::lua_BoxExtend: p1 || b1|ORB::lua_BoxExtend: p1 || b1"},
    };
    Check(cases);
}

}  // namespace
