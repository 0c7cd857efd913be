// Twofish string encryption shared by the script cipher object and encrypted sockets: key schedules, cipher states in ECB, CBC and one-bit CFB, and the closed form whose last block marks the end of the plaintext.
#pragma once
#include <nettle/twofish.h>

#include <cstddef>
#include <cstdint>

namespace TAV {

constexpr size_t kTwofishBlockSize = 16;

// The modes by their script index. Default (the empty name) behaves as Cbc. Ecb and Cbc give
// the closed form: whole blocks, the last one holding the plaintext's tail and a marker byte
// derived from the plaintext. Cfb1 keeps the length and carries no marker.
enum class TwofishMode : uint8_t { Default = 0, Ecb = 1, Cbc = 2, Cfb1 = 3 };

// "", "ecb", "cbc", "cfb1" at their mode indices, then null: an option list for scripts.
extern const char* const g_aszTwofishModeNames[5];

extern const char g_szTwofishKeySize[];      // "key size": a key other than 16, 24 or 32 bytes
extern const char g_szTwofishBadData[];      // "bad data": a closed-form length not a multiple of 16
extern const char g_szTwofishDecryptFail[];  // "decrypt fail": no marker, or not the plaintext's

// A key schedule. Plain data: it may live in a script userdata and be copied.
struct TwofishKey {
    // The schedule of the uBytes bytes at pKey. Only 16, 24 and 32 bytes make a key; any other
    // count gives g_szTwofishKeySize and leaves the schedule as it was.
    const char* Set(const void* pKey, size_t uBytes);

    twofish_ctx m_ctx;
};

// A mode and its chaining value (the last ciphertext block in CBC, the shift register in CFB1),
// zero when made; there is no initialisation vector. The chain carries over from one call to
// the next, so one direction's messages must be decrypted in the order they were encrypted,
// each once. Encrypting and decrypting through one state share its chain. Plain data.
struct TwofishCipher {
    explicit TwofishCipher(TwofishMode eMode) : m_eMode(eMode) {}

    // The ciphertext length of a uLen-byte plaintext: uLen in CFB1, else the whole blocks of the
    // plaintext and one closing block.
    size_t EncryptedSize(size_t uLen) const;
    // Encrypts uLen bytes at pIn into EncryptedSize(uLen) bytes at pOut (which may not overlap
    // pIn) and advances the chain. Every length is accepted.
    void Encrypt(const TwofishKey& key, const uint8_t* pIn, size_t uLen, uint8_t* pOut);
    // Decrypts uLen bytes at pIn into pOut (room for uLen bytes, not overlapping pIn); uOutLen
    // receives the plaintext length. In the closed form a length that is not a multiple of 16
    // gives g_szTwofishBadData and leaves the chain alone; a missing or wrong marker gives
    // g_szTwofishDecryptFail after the chain has advanced over the data.
    const char* Decrypt(const TwofishKey& key, const uint8_t* pIn, size_t uLen, uint8_t* pOut, size_t& uOutLen);

    TwofishMode m_eMode;
    uint8_t m_aChain[kTwofishBlockSize] = {};
};

}  // namespace TAV
