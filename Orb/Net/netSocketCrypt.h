// Socket encryption: the script functions sockEncryptionKey, sockEncrypt and sockDecrypt over a socket's Twofish key and chains.
#pragma once

struct lua_State;

namespace ORB {

// sockEncryptionKey(socket, key, mode name ("cbc" when absent), key bits (256 when absent)).
int l_sockEncryptionKey(lua_State* L);
// sockEncrypt(socket, plaintext): nil and the ciphertext, or the failure text.
int l_sockEncrypt(lua_State* L);
// sockDecrypt(socket, ciphertext): nil and the plaintext, or the failure text.
int l_sockDecrypt(lua_State* L);

}  // namespace ORB
