// What the Windows device tests read of the build's stand-ins: the log lines written so far.
#pragma once
#include <string>
#include <vector>

namespace TAV {
// Every line any log category wrote, oldest first.
std::vector<std::string>& LoggedLines();
}  // namespace TAV
