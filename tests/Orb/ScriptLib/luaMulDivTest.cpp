// Tests of the scaled-arithmetic functions and the camera interpolation.
#include <gtest/gtest.h>

#include "Orb/ScriptLib/luaMulDiv.h"
#include "Tav/Core/crRandom.h"
#include "support/ScriptValueState.h"

namespace {

// Feeds script expressions to the scaled-arithmetic functions and to the camera interpolation and
// compares the printed values. Run sets up globals that the following expressions share, then
// Check goes through a table of expression, expected text and, in some rows, an expected message.
// A bad argument ends the expression with an "error:" text, whereas a division by zero still
// yields 0 beside its message.
class luaMulDiv : public TEST::ScriptValueState {};

// Cuts toward zero: 7 * 2 / 4 is 3.5 and gives 3, -3.5 gives -3. A scale of 3 / 3 hands back the
// same point or box object. The quotient of 2147483647 squared by 2147483646 is just above 2^31,
// so it wraps to -2147483648.
TEST_F(luaMulDiv, Truncating)
{
    Run("p = point(10, 20) b = box(0, 0, 10, 10) imin = -2147483647 - 1");
    const Case cases[] = {
        {"MulDivTrunc(7, 2, 4), MulDivTrunc(-7, 2, 4), MulDivTrunc(7, -2, -4), MulDivTrunc('9', 1, 2)", "3 -3 3 4"},
        {"rawequal(MulDivTrunc(p, 3, 3), p), rawequal(MulDivTrunc(b, 3, 3), b), MulDivTrunc('x7', 1, 1)",
         "error: eval:1: bad argument #1 to 'MulDivTrunc' (MulDiv: number, point or box expected)"},
        {"rawequal(MulDivTrunc(p, 3, 3), p), rawequal(MulDivTrunc(b, 3, 3), b), MulDivTrunc('7', 3, 3)", "true true 7"},
        {"MulDivTrunc(b, 1, 2), MulDivTrunc(box(0, 0, 2, 10, 10, 4), 1, 2), MulDivTrunc(point(10, 20, 30), 1, -10)",
         "(0, 0)-(5, 5) (0, 0, 1)-(5, 5, 2) (-1, -2, -3)"},
        {"MulDivTrunc(7, 2, 0)", "0", "MulDiv: division by zero"},
        {"MulDivTrunc(imin, 1, -1), MulDivTrunc(imin, -1, 1), MulDivTrunc(2147483647, 2147483647, 2147483646)",
         "-2147483648 -2147483648 -2147483648"},
        {"MulDivTrunc(7, 2)", "error: eval:1: bad argument #3 to 'MulDivTrunc' (number expected, got no value)"},
    };
    Check(cases);
}

// Halves go away from zero by default (3.5 to 4, -3.5 to -4), and a fourth argument of 0 truncates
// instead. The factors 1, 1 keep the object, while 5, 5 build an equal new one. The halves of
// point(1, 1) come out as 1 and 0, so the coordinates do not round alike.
TEST_F(luaMulDiv, Rounding)
{
    Run("p = point(10, 20)");
    const Case cases[] = {
        {"MulDivRound(7, 2, 4), MulDivRound(-7, 2, 4), MulDivRound(7, 2, 4, 0), MulDivRound(-7, 2, 4, 0)", "4 -4 3 -3"},
        {"MulDivRound(7, 2, -4), MulDivRound(7, -2, 4)", "-4 -4"},
        {"rawequal(MulDivRound(p, 1, 1), p), rawequal(MulDivRound(p, 5, 5), p), MulDivRound(p, 5, 5) == p", "true false true"},
        {"MulDivRound(point(1, 1), 1, 2), MulDivRound(box(1, 1, 1, 1), 1, 2, 0)", "(1, 0) (0, 0)-(0, 0)"},
        {"MulDivRound(1, 1, 0)", "0", "MulDiv: division by zero"},
        {"MulDivRound({}, 1, 2)", "error: eval:1: bad argument #1 to 'MulDivRound' (MulDiv: number, point or box expected)"},
    };
    Check(cases);
    // MulDivRound draws its offsets from the braid step.
    EXPECT_EQ(TAV::BraidStep(1), 4032820158u);
}

// The last argument joins the product before the division: (3 * 4 + 3) / 5 is 3.
TEST_F(luaMulDiv, Add)
{
    const Case cases[] = {
        {"MulDivAdd(3, 4, 5, 3), MulDivAdd(-7, 1, 2, 0), MulDivAdd(-2147483647 - 1, 1, -1, 0)", "3 -3 -2147483648"},
        {"MulDivAdd(1, 2, 0, 3)", "0", "MulDiv: division by zero"},
        {"MulDivAdd(1, 2, 3)", "error: eval:1: bad argument #4 to 'MulDivAdd' (number expected, got no value)"},
    };
    Check(cases);
}

// A zero duration gives the end pose. In the row with two calls the first contributes just its eye
// point, because Lua cuts a call that is not last in a list to one value.
TEST_F(luaMulDiv, CameraLerp)
{
    Run("e1 = point(100, 200, 300) a1 = point(0, 0, 0) e2 = point(-12345, 500, 600) a2 = point(1000, 1000, 0)");
    const Case cases[] = {
        {"CameraLerp(e1, a1, e2, a2, 0, 10, 0, 0)", "(100, 200, 300) (0, 0, 0)"},
        {"CameraLerp(e1, a1, e2, a2, 10, 10, 0, 0)", "(-12344, 500, 600) (1000, 1000, 0)"},
        {"CameraLerp(e1, a1, e2, a2, 5, 10, 0, 0)", "(-6122, 350, 450) (500, 500, 0)"},
        {"CameraLerp(e1, a1, e2, a2, 5, 10, 7, 0)", "(500, 500, 0) (500, 500, 0)"},
        {"CameraLerp(e1, a1, e2, a2, 3, 0, 0, 0)", "(-12344, 500, 600) (1000, 1000, 0)"},
        {"CameraLerp(e1, a1, e1, a1, 5, 10, 1, 1), CameraLerp(e1, a1, e1, a1, 5, 10, 2, 3)",
         "(100, 200, 300) (100, 200, 300) (0, 0, 0)"},
        {"CameraLerp(e1, a1, e2, a2, 5, 10, 0)", "nil", "ORB::lua_CameraLerp: "},
    };
    Check(cases);
}

}  // namespace
