// Tests of the cached state fields: what reaches the API for repeated, kept and reset values.
#include "Gx/Device/gxStateCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(gxStateCache, SentinelsAreTheInterfaceValues)
{
    EXPECT_EQ(GX::kKeepFloat, -3.0e38f);
    EXPECT_TRUE(GX::IsKeepFloat(-3.0e38f));
    EXPECT_FALSE(GX::IsKeepFloat(-3.0e37f));
    EXPECT_EQ(GX::kStateReset, -2);
}

// Each row runs its calls on a fresh field: 'v' sets a value, 'r' resets; the expected text
// says which calls reached the API.
TEST(gxStateCache, IntegerFieldSendsOnlyChanges)
{
    struct Step {
        char cOp;
        int32_t nValue;
    };
    struct Case {
        const char* szWhat;
        std::vector<Step> steps;
        std::string sSent;
    };
    const Case cases[] = {
        {"same value twice", {{'v', 4}, {'v', 4}}, "10"},
        {"reset between", {{'v', 4}, {'r', 0}, {'v', 4}}, "1-1"},
        {"keep", {{'v', 4}, {'v', -1}, {'v', 4}}, "100"},
        {"keep first", {{'v', -1}, {'v', 0}}, "01"},
        {"a change", {{'v', 4}, {'v', 5}, {'v', 4}}, "111"},
        {"-2 is only a cache value", {{'r', 0}, {'v', 0}}, "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        GX::CachedInt field;
        std::string sSent;
        for (const Step& step : c.steps) {
            if (step.cOp == 'r') {
                field.Reset();
                sSent += '-';
            } else {
                sSent += field.Change(step.nValue) ? '1' : '0';
            }
        }
        EXPECT_EQ(sSent, c.sSent);
    }
}

TEST(gxStateCache, BindingFieldTreatsMinusOneAsAValue)
{
    GX::CachedInt binding;
    EXPECT_TRUE(binding.ChangeValue(3));
    EXPECT_TRUE(binding.ChangeValue(-1));
    EXPECT_FALSE(binding.ChangeValue(-1));
    // A cache reset to "nothing bound" skips the unbinding the API already is in.
    binding.Reset(-1);
    EXPECT_FALSE(binding.ChangeValue(-1));
    EXPECT_TRUE(binding.ChangeValue(0));
}

TEST(gxStateCache, FloatFieldKeepsByBits)
{
    GX::CachedFloat field;
    EXPECT_FALSE(field.Change(GX::kKeepFloat));
    EXPECT_TRUE(field.Change(0.5f));
    EXPECT_FALSE(field.Change(0.5f));
    EXPECT_FALSE(field.Change(GX::kKeepFloat));
    EXPECT_EQ(field.Get(), 0.5f);
    // Zero and negative zero are different bits, so both are sent.
    EXPECT_TRUE(field.Change(0.0f));
    EXPECT_TRUE(field.Change(-0.0f));
    field.Reset();
    EXPECT_TRUE(field.Change(-0.0f));
    // A NaN compares unequal to itself, but its bits do not: it is sent once.
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(field.Change(fNaN));
    EXPECT_FALSE(field.Change(fNaN));
}

TEST(gxStateCache, FieldGroupsAnswerTheChangedFields)
{
    struct Case {
        const char* szWhat;
        std::array<int32_t, 3> before;
        bool bReset;
        std::array<int32_t, 3> call;
        uint32_t uMask;
    };
    // Depth state: enable, compare, write.
    const Case cases[] = {
        {"SetDepthState(-1, -1, 0) changes only the write field", {1, 4, 1}, false, {-1, -1, 0}, 4},
        {"identical call", {1, 4, 1}, false, {1, 4, 1}, 0},
        {"identical call after a reset", {1, 4, 1}, true, {1, 4, 1}, 7},
        {"everything kept after a reset", {1, 4, 1}, true, {-1, -1, -1}, 0},
        {"compare only", {1, 4, 1}, false, {1, 5, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        GX::CachedFields<3> depth;
        EXPECT_EQ(depth.Change(c.before), 7u);
        if (c.bReset)
            depth.Reset();
        EXPECT_EQ(depth.Change(c.call), c.uMask);
    }
    GX::CachedFields<3> depth;
    depth.Change({1, 4, 1});
    depth.Change({-1, -1, 0});
    EXPECT_EQ(depth.Get(0), 1);
    EXPECT_EQ(depth.Get(1), 4);
    EXPECT_EQ(depth.Get(2), 0);
}

}  // namespace
