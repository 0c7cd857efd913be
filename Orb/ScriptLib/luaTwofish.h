// The script cipher object: the table twofish with its cipher and key objects over the engine's Twofish scheme.
#pragma once

struct lua_State;

namespace ORB {

// The opener run at state creation: the metatables "twofish_cipher" (which is also the global
// table twofish, its own __index, holding cipher, key, encrypt and decrypt) and "twofish_key"
// (no methods). The stack is left as it was.
void OpenTwofishLib(lua_State* L);

}  // namespace ORB
