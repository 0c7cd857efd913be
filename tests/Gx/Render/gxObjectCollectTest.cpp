// Tests of the collection's fade by view distance.
#include "Gx/Render/gxObjectCollect.h"

#include <gtest/gtest.h>

TEST(gxObjectCollect, FadeFromTheViewDistanceWord)
{
    struct Case {
        const char* szName;
        uint16_t v;
        float fModifier, fDistance, fOpacity, fExpected;
    };
    constexpr uint16_t kFar100Near80 = 100 << 5 | 10;
    const Case cases[] = {
        {"no distances", 0, 1.0f, 5000.0f, 60.0f, 0.6f},
        {"before the near end", kFar100Near80, 1.0f, 50.0f, 100.0f, 1.0f},
        {"between the ends", kFar100Near80, 1.0f, 90.0f, 100.0f, 0.5f},
        {"between, half opaque", kFar100Near80, 1.0f, 90.0f, 50.0f, 0.25f},
        {"exactly at the far end", kFar100Near80, 1.0f, 100.0f, 100.0f, 0.0f},
        {"beyond", kFar100Near80, 1.0f, 150.0f, 100.0f, 0.0f},
        {"modifier halves both ends", kFar100Near80, 0.5f, 45.0f, 100.0f, 0.5f},
        {"far end 0", 0 << 5 | 3, 1.0f, 5000.0f, 100.0f, 1.0f},
        // Near end below zero: the range is 62 m long.
        {"long range", 10 << 5 | 31, 1.0f, 0.0f, 100.0f, 10.0f / 62.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_FLOAT_EQ(GX::FadeFromViewDistance(c.v, c.fModifier, c.fDistance, c.fOpacity), c.fExpected);
    }
}
