// The Windows test build's stand-in for the shell's services: only the terminal's script events, which the default drops.
#pragma once

namespace ORB {

class IShellServices {
public:
    virtual ~IShellServices() = default;
    // Queues a named event for the terminal's script handlers; the default drops it.
    virtual void PostTerminalEvent(const char*) {}
};

}  // namespace ORB
