// Twofish string encryption: the modes over nettle's block function and the closed form's marker.
#include "Tav/Net/netTwofish.h"

#include <cstring>

#include "Tav/Core/crHash.h"

namespace TAV {

const char* const g_aszTwofishModeNames[5] = {"", "ecb", "cbc", "cfb1", nullptr};

const char g_szTwofishKeySize[] = "key size";
const char g_szTwofishBadData[] = "bad data";
const char g_szTwofishDecryptFail[] = "decrypt fail";

namespace {

constexpr size_t kBlock = kTwofishBlockSize;

// Default counts as closed too, because only Cfb1 is singled out; EncryptBlock likewise chains
// everything that is not Ecb.
bool IsClosed(TwofishMode eMode)
{
    return eMode != TwofishMode::Cfb1;
}

// Never 0: the decrypter finds the marker as the last byte that is not zero.
uint8_t Marker(const uint8_t* p, size_t uLen)
{
    // The cast keeps the low byte of the 32-bit hash, so a hash ending in 0x00 yields 1.
    const uint8_t uMarker = uint8_t(HashXX32(p, uLen, kHashSeed));
    return uMarker ? uMarker : 1;
}

void EncryptBlock(const TwofishKey& key, TwofishMode eMode, uint8_t* pChain, const uint8_t* pIn, uint8_t* pOut)
{
    if (eMode == TwofishMode::Ecb) {
        twofish_encrypt(&key.m_ctx, kBlock, pOut, pIn);
        return;
    }
    uint8_t aMixed[kBlock];
    for (size_t i = 0; i < kBlock; ++i)
        aMixed[i] = pIn[i] ^ pChain[i];
    twofish_encrypt(&key.m_ctx, kBlock, pOut, aMixed);
    // The ciphertext just written is mixed into the next block, including the first block of the
    // next call.
    std::memcpy(pChain, pOut, kBlock);
}

void DecryptBlock(const TwofishKey& key, TwofishMode eMode, uint8_t* pChain, const uint8_t* pIn, uint8_t* pOut)
{
    twofish_decrypt(&key.m_ctx, kBlock, pOut, pIn);
    if (eMode == TwofishMode::Ecb)
        return;
    for (size_t i = 0; i < kBlock; ++i)
        pOut[i] ^= pChain[i];
    // Chains the ciphertext, not the plaintext, so pIn must still be intact after pOut was
    // written.
    std::memcpy(pChain, pIn, kBlock);
}

// One-bit cipher feedback, most significant bit of each byte first: the register is encrypted
// for every bit and then takes in the ciphertext bit at its low end.
void Cfb1(const TwofishKey& key, uint8_t* pRegister, const uint8_t* pIn, size_t uLen, uint8_t* pOut, bool bEncrypt)
{
    uint8_t aStream[kBlock];
    for (size_t i = 0; i < uLen; ++i) {
        uint8_t uOut = 0;
        for (int nBit = 7; nBit >= 0; --nBit) {
            // Both directions run the cipher forwards, since only its output stream is needed.
            // Each data byte costs eight block encryptions.
            twofish_encrypt(&key.m_ctx, kBlock, aStream, pRegister);
            const uint8_t uInBit = (pIn[i] >> nBit) & 1;
            const uint8_t uOutBit = uInBit ^ (aStream[0] >> 7);
            uOut |= uint8_t(uOutBit << nBit);
            // Taking the ciphertext bit in either direction keeps the registers of both sides
            // identical.
            const uint8_t uCipherBit = bEncrypt ? uOutBit : uInBit;
            // Going upwards, byte j + 1 is still unshifted when its top bit moves into byte j.
            for (size_t j = 0; j + 1 < kBlock; ++j)
                pRegister[j] = uint8_t((pRegister[j] << 1) | (pRegister[j + 1] >> 7));
            pRegister[kBlock - 1] = uint8_t((pRegister[kBlock - 1] << 1) | uCipherBit);
        }
        pOut[i] = uOut;
    }
}

}  // namespace

const char* TwofishKey::Set(const void* pKey, size_t uBytes)
{
    if (uBytes != TWOFISH128_KEY_SIZE && uBytes != TWOFISH192_KEY_SIZE && uBytes != TWOFISH256_KEY_SIZE)
        return g_szTwofishKeySize;
    twofish_set_key(&m_ctx, uBytes, static_cast<const uint8_t*>(pKey));
    return nullptr;
}

size_t TwofishCipher::EncryptedSize(size_t uLen) const
{
    // Rounds down to whole blocks and adds one: 0 gives 16, 16 gives 32, 20 gives 32.
    return IsClosed(m_eMode) ? (uLen & ~(kBlock - 1)) + kBlock : uLen;
}

void TwofishCipher::Encrypt(const TwofishKey& key, const uint8_t* pIn, size_t uLen, uint8_t* pOut)
{
    if (!IsClosed(m_eMode)) {
        Cfb1(key, m_aChain, pIn, uLen, pOut, true);
        return;
    }
    const size_t uFull = uLen & ~(kBlock - 1);
    for (size_t i = 0; i < uFull; i += kBlock)
        EncryptBlock(key, m_eMode, m_aChain, pIn + i, pOut + i);
    uint8_t aLast[kBlock] = {};
    const size_t uTail = uLen - uFull;
    if (uTail)
        std::memcpy(aLast, pIn + uFull, uTail);
    // uTail is at most 15, so the marker always fits; the zeros after it are what Decrypt strips.
    // It hashes the whole plaintext, not just the tail.
    aLast[uTail] = Marker(pIn, uLen);
    EncryptBlock(key, m_eMode, m_aChain, aLast, pOut + uFull);
}

const char* TwofishCipher::Decrypt(const TwofishKey& key, const uint8_t* pIn, size_t uLen, uint8_t* pOut,
                                   size_t& uOutLen)
{
    if (!IsClosed(m_eMode)) {
        Cfb1(key, m_aChain, pIn, uLen, pOut, false);
        uOutLen = uLen;
        return nullptr;
    }
    uOutLen = 0;
    if (uLen % kBlock)
        return g_szTwofishBadData;
    for (size_t i = 0; i < uLen; i += kBlock)
        DecryptBlock(key, m_eMode, m_aChain, pIn + i, pOut + i);
    size_t uEnd = uLen;
    // For 20 plaintext bytes in 32, this skips bytes 31 down to 21 and stops with uEnd at 21, the
    // marker being byte 20. Zeros ending the plaintext survive because the nonzero marker follows
    // them.
    while (uEnd && pOut[uEnd - 1] == 0)
        --uEnd;
    // The zero test comes first: empty or all-zero output has no byte before uEnd. On failure pOut
    // already holds the decrypted bytes, but uOutLen stays 0.
    if (uEnd == 0 || pOut[uEnd - 1] != Marker(pOut, uEnd - 1))
        return g_szTwofishDecryptFail;
    uOutLen = uEnd - 1;
    return nullptr;
}

}  // namespace TAV
