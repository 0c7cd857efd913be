// Known values of the engine's xxHash32: the algorithm and the seed that stored hashes depend on.
#include "Tav/Core/crHash.h"

#include <gtest/gtest.h>

#include <cstdint>

// "0123456789" hashes to 0x8ED12491 under the engine's seed 0x12345678 (0x950C9C0A under seed
// 0); scripts see the value as a signed number.
TEST(crHash, SeedAndAlgorithm)
{
    EXPECT_EQ(TAV::kHashSeed, 0x12345678u);
    EXPECT_EQ(TAV::HashXX32("0123456789", 10, 0), 0x950C9C0Au);
    EXPECT_EQ(TAV::HashXX32("0123456789", 10), 0x8ED12491u);
    EXPECT_EQ(TAV::HashXX32("0123456789"), 0x8ED12491u);
    EXPECT_EQ(int32_t(0x8ED12491u), -1898896239);
}
