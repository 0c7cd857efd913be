// The Windows test build's stand-in for the services record: only the shell's slot.
#pragma once
#include "Orb/World/ShellServices.h"

namespace ORB {

class EngineServices {
public:
    EngineServices() { SetShell(nullptr); }
    IShellServices& Shell() const { return *m_pShell; }
    // Null puts the default back.
    void SetShell(IShellServices* p);

private:
    IShellServices* m_pShell = nullptr;
};

// The one record of the process.
EngineServices& GetEngineServices();

}  // namespace ORB
