// The Windows test build's stand-in for the terminal's script events: a recorder the tests read.
#pragma once
#include <string>
#include <vector>

namespace ORB {
// Records the event name instead of queueing it for the scripts.
void PostTerminalEvent(const char* szName);
// The names posted so far, oldest first.
std::vector<std::string>& PostedTerminalEvents();
}  // namespace ORB
