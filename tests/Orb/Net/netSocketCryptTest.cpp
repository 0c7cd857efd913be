// Tests of socket encryption: key checks, the closed form's lengths, chains per direction, wrong keys and sockets without a key.
#include <gtest/gtest.h>

#include "Orb/Net/netSockets.h"
#include "support/ScriptValueState.h"

namespace {

// Drives the script socket encryption calls on three unconnected sockets, so ciphertext passes
// from one to another as plain strings. The fixture builds the sockets and helper functions in the
// Lua state, and each test then sets keys and compares results as text. Rows run in order on the
// same sockets, so later ones rely on keys and chains left by earlier ones.
class netSocketCrypt : public TEST::ScriptValueState {
protected:
    void SetUp() override
    {
        TEST::ScriptValueState::SetUp();
        ORB::LuaRegisterSockets(L);
        // trip returns the error of whichever step failed, otherwise whether the decrypted text
        // equals s.
        Run("a = {[true] = sockNew()} b = {[true] = sockNew()} c = {[true] = sockNew()} "
            "key = string.rep('k', 32) "
            "function len(err, s) return err or #s end "
            "function trip(from, to, s) local e, x = sockEncrypt(from, s) if e then return e end "
            "  local d, p = sockDecrypt(to, x) return d or p == s end");
    }
    void TearDown() override
    {
        // Needs the Lua state, so it runs before the base TearDown.
        Run("sockDelete(a[true]) sockDelete(b[true]) sockDelete(c[true])");
        TEST::ScriptValueState::TearDown();
    }
};

TEST_F(netSocketCrypt, KeysModesAndLengths)
{
    // The first two rows must precede any key. Padding is always added: 16 bytes become 32, 15
    // become 16, and empty input 16.
    Check({
        {"sockEncrypt(a, 'x')", "no encryption set"},
        {"sockDecrypt(a, 'x')", "no encryption set"},
        {"sockEncryptionKey(a, 'short')", "key too short"},
        {"sockEncryptionKey(a, key, 'cbc', 100)", "invalid keybits"},
        {"sockEncryptionKey(a, string.rep('k', 16), 'cbc', 128)", ""},
        {"sockEncryptionKey(a, key), sockEncryptionKey(b, key, 'cbc'), sockEncryptionKey(c, string.rep('j', 32))",
         "nil nil"},
        {"len(sockEncrypt(a, string.rep('p', 16))), len(sockEncrypt(a, string.rep('p', 15)))", "32 16"},
        {"len(sockEncrypt(a, ''))", "16"},
        {"sockEncrypt(a, {})", ""},
    });
}

TEST_F(netSocketCrypt, EachDirectionKeepsItsChainAndAWrongKeyFails)
{
    Run("sockEncryptionKey(a, key) sockEncryptionKey(b, key) sockEncryptionKey(c, string.rep('j', 32))");
    // The second trip passes only if b's decrypt chain advanced in step with a's encrypt chain. 17
    // bytes are no whole number of 16-byte blocks.
    Check({
        {"trip(a, b, 'hello'), trip(a, b, string.rep('z', 40)), trip(b, a, 'back')", "true true true"},
        {"trip(a, c, 'hello')", "decrypt fail"},
        {"sockDecrypt(b, string.rep('q', 17))", "bad data"},
    });
    // cfb1 works without padding, so 17 bytes stay 17 and even garbage decrypts without an error.
    Run("sockEncryptionKey(a, key, 'cfb1') sockEncryptionKey(b, key, 'cfb1')");
    Check({
        {"len(sockDecrypt(b, string.rep('q', 17)))", "17"},
        {"len(sockEncrypt(a, string.rep('q', 17)))", "17"},
        {"sockEncryptionKey(a, key, 'nomode')", "error: eval:1: bad argument #3 to 'sockEncryptionKey' (invalid option 'nomode')"},
    });
}

}  // namespace
