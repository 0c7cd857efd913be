// The script pool the test fixtures give their engine states. The game's 128 MB pool costs a
// sanitized test a quarter of a second to map, poison and free again; the tests' scripts fit in
// far less, and what does not fit goes to the fallback allocator, as it would in the game.
#pragma once
#include <cstdint>

namespace TEST {
constexpr uint32_t kTestScriptPool = 4u << 20;
}  // namespace TEST
