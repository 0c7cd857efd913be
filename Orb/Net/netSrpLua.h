// The script table srp: both sides of the SRP exchange, account creation for a server, the module's group parameters and its hashing and random functions.
#pragma once
#include <string>

struct lua_State;

namespace ORB {

// The group file of the module's parameters, read from the game root.
extern const char g_szSrpGroupFile[];  // "srp-tpasswd.conf"

// Opens the global table srp. Run once by the application's own library registration; contexts
// the scripts leave are freed when the state closes.
void OpenSrpLib(lua_State* L);

// Forgets the module's group parameters and that loading them was tried (tests).
void ResetSrpModuleParams();

}  // namespace ORB
