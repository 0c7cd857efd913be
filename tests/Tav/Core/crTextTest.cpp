// Tests of the string hash and the signed-byte text order.
#include "Tav/Core/crText.h"

#include <gtest/gtest.h>

namespace {

// Pins HashString to a fixed value and StrLess to a strict order in which characters compare as
// signed bytes.
TEST(crText, TextHelpers)
{
    EXPECT_EQ(TAV::HashString(nullptr), 0u);
    EXPECT_EQ(TAV::HashString("0123456789"), 0x8ED12491u);
    EXPECT_NE(TAV::HashString("abc"), TAV::HashString("abd"));
    struct Case {
        const char* a;
        const char* b;
        bool m_bLess;
    };
    // As signed bytes \x80 is -128 and \xff is -1, so both sort before 'a', which is 97.
    const Case cases[] = {{"a", "b", true}, {"b", "a", false}, {"a", "a", false}, {"a", "ab", true},
        {"\x80", "a", true}, {"a", "\xff", false}, {"", "a", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " < " << c.b);
        EXPECT_EQ(TAV::StrLess(c.a, c.b), c.m_bLess);
    }
}

}  // namespace
