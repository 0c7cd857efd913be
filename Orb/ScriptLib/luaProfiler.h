// The script profiler: per-thread call stacks kept by a call/return hook, time charged per function, and the "profile.html" report.
#pragma once
#include <cstdint>
#include <string>

struct lua_State;

namespace ORB {

// The opener run at state creation: the table "profiler". Also
// forgets what a profiler of an earlier state left (records, stacks, the running flag).
void OpenProfilerLib(lua_State* L);

// The counter ticks as the report writes them: "%.3fs", "%.3fms", "%.3fus" or "%.3fns".
std::string ProfilerTimeText(int64_t nTicks, uint64_t uFrequency);

}  // namespace ORB
