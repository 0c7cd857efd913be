// Script side of file-change notifications: the monitor calling "FileSystemChanged", CNSMonitor and CNSProcess.
#pragma once
#include <vector>

#include "Tav/FS/fsChangeNotify.h"

struct lua_State;

namespace ORB {

// Calls the global "FileSystemChanged" of the main state with an array of
// {filename = path with '/' separators, change = "Created" | "Modified" | "Deleted" | "Unknown"}.
// The caller holds the script lock. Script errors are swallowed; the stack is restored.
class CLuaChangeNotificationsMonitor : public TAV::IChangeNotificationsMonitor {
public:
    void Notify(const std::vector<TAV::FileChange>& changes) override;
};

// Registers the global functions CNSMonitor(folders) and CNSProcess().
void OpenChangeNotifyLib(lua_State* L);

}  // namespace ORB
