// A shell double for the services record that keeps the terminal events posted to it, in order.
#pragma once

#include <string>
#include <vector>

#include "Orb/World/EngineServices.h"
#include "Orb/World/ShellServices.h"

namespace TEST {

class TerminalEventShell : public ORB::IShellServices {
public:
    // Puts this shell into the record, and the default back.
    void Install() { ORB::GetEngineServices().SetShell(this); }
    static void Uninstall() { ORB::GetEngineServices().SetShell(nullptr); }
    void PostTerminalEvent(const char* szEvent) override { m_Events.emplace_back(szEvent); }
    std::vector<std::string> m_Events;
};

}  // namespace TEST
