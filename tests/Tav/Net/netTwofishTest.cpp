// Tests of the Twofish string encryption: published block vectors through the modes, the closed form and its marker, chaining across calls, one-bit feedback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Tav/Core/crHash.h"
#include "Tav/Net/netTwofish.h"

namespace {

using TAV::TwofishCipher;
using TAV::TwofishKey;
using TAV::TwofishMode;
using Bytes = std::vector<uint8_t>;

Bytes FromHex(const char* szHex)
{
    Bytes bytes;
    for (size_t i = 0; szHex[i] && szHex[i + 1]; i += 2)
        bytes.push_back(uint8_t(std::stoi(std::string(szHex + i, 2), nullptr, 16)));
    return bytes;
}

Bytes FromText(const char* sz, size_t uLen)
{
    return Bytes(sz, sz + uLen);
}

Bytes Slice(const Bytes& bytes, size_t uStart, size_t uLen)
{
    return Bytes(bytes.begin() + ptrdiff_t(uStart), bytes.begin() + ptrdiff_t(uStart + uLen));
}

TwofishKey MakeKey(const Bytes& bytes)
{
    TwofishKey key;
    EXPECT_EQ(key.Set(bytes.data(), bytes.size()), nullptr);
    return key;
}

const Bytes kZeroKey(16, 0);

Bytes Encrypt(TwofishCipher& cipher, const TwofishKey& key, const Bytes& plain)
{
    Bytes out(cipher.EncryptedSize(plain.size()));
    cipher.Encrypt(key, plain.data(), plain.size(), out.data());
    return out;
}

// The plaintext, or the failure text.
std::string Decrypt(TwofishCipher& cipher, const TwofishKey& key, const Bytes& data)
{
    Bytes out(data.size());
    size_t uLen = 0;
    if (const char* szErr = cipher.Decrypt(key, data.data(), data.size(), out.data(), uLen))
        return szErr;
    return std::string(out.begin(), out.begin() + ptrdiff_t(uLen));
}

std::string Text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The raw block function, to check what the modes build around it.
Bytes EncryptBlock(const TwofishKey& key, const Bytes& block)
{
    Bytes out(16);
    twofish_encrypt(&key.m_ctx, 16, out.data(), block.data());
    return out;
}

Bytes DecryptBlock(const TwofishKey& key, const Bytes& block)
{
    Bytes out(16);
    twofish_decrypt(&key.m_ctx, 16, out.data(), block.data());
    return out;
}

TEST(netTwofish, KeySizes)
{
    const Bytes key32(32, 7);
    for (size_t uBytes : {0, 1, 15, 16, 20, 24, 31, 32}) {
        SCOPED_TRACE(uBytes);
        TwofishKey key;
        const bool bValid = uBytes == 16 || uBytes == 24 || uBytes == 32;
        EXPECT_EQ(key.Set(key32.data(), uBytes), bValid ? nullptr : TAV::g_szTwofishKeySize);
    }
}

// The published vectors of the three key lengths (zero plaintext) are the first block of the
// closed form of 16 zero bytes; the closing block follows.
TEST(netTwofish, PublishedVectorsThroughEcb)
{
    const struct {
        const char* szKey;
        const char* szCipher;
    } cases[] = {
        {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
        {"0123456789ABCDEFFEDCBA98765432100011223344556677", "CFD1D2E5A9BE9CDF501F13B892BD2248"},
        {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "37527BE0052334B89F0CFCCAE87CFA20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szKey);
        const TwofishKey key = MakeKey(FromHex(c.szKey));
        TwofishCipher cipher(TwofishMode::Ecb);
        const Bytes out = Encrypt(cipher, key, Bytes(32, 0));
        ASSERT_EQ(out.size(), 48u);
        EXPECT_EQ(Slice(out, 0, 16), FromHex(c.szCipher));
        EXPECT_EQ(Slice(out, 16, 16), FromHex(c.szCipher)) << "ECB encrypts equal blocks alike";
    }
}

// With the zero key, the encryption of the zero block's ciphertext is itself a published
// vector, which is what CBC makes of a second zero block.
TEST(netTwofish, CbcChainsThePublishedVectors)
{
    const TwofishKey key = MakeKey(kZeroKey);
    for (TwofishMode eMode : {TwofishMode::Cbc, TwofishMode::Default}) {
        SCOPED_TRACE(int(eMode));
        TwofishCipher cipher(eMode);
        const Bytes out = Encrypt(cipher, key, Bytes(32, 0));
        ASSERT_EQ(out.size(), 48u);
        EXPECT_EQ(Slice(out, 0, 16), FromHex("9F589F5CF6122C32B6BFEC2F2AE8C35A"));
        EXPECT_EQ(Slice(out, 16, 16), FromHex("D491DB16E7B1C39E86CB086B789F5419"));
        EXPECT_EQ(Bytes(cipher.m_aChain, cipher.m_aChain + 16), Slice(out, 32, 16));
    }
}

// The closing block holds the plaintext's tail, the marker (the low byte of the plaintext's
// xxHash32 with the engine's seed, 1 in place of 0) and zeros. Plaintexts ending in zeros
// and those whose hash ends in a zero byte come back whole.
TEST(netTwofish, ClosedFormAndMarker)
{
    const TwofishKey key = MakeKey(FromHex("000102030405060708090A0B0C0D0E0F1011121314151617"));
    const Bytes zeros17(17, 0);
    const struct {
        Bytes plain;
        size_t uCipherLen;
    } cases[] = {
        {{}, 16},
        {FromText("a", 1), 16},
        {FromText("fifteen bytes!!", 15), 16},
        {FromText("sixteen bytes!!!", 16), 32},
        {FromText("abc\0\0", 5), 16},
        {zeros17, 32},
        {FromText("msg6", 4), 16},              // its hash's low byte is 0
        {FromText("000000000000252", 15), 16},  // the same, and the marker ends the block
        {Bytes(33, 0xFF), 48},
    };
    ASSERT_EQ(TAV::HashXX32("msg6", 4, 0x12345678) & 0xFF, 0u);
    ASSERT_EQ(TAV::HashXX32("000000000000252", 15, 0x12345678) & 0xFF, 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(Text(c.plain) + " of " + std::to_string(c.plain.size()) + " bytes");
        uint8_t uMarker = uint8_t(TAV::HashXX32(c.plain.data(), c.plain.size(), 0x12345678));
        if (uMarker == 0)
            uMarker = 1;
        for (TwofishMode eMode : {TwofishMode::Ecb, TwofishMode::Cbc}) {
            SCOPED_TRACE(int(eMode));
            TwofishCipher encrypter(eMode), decrypter(eMode);
            const Bytes out = Encrypt(encrypter, key, c.plain);
            ASSERT_EQ(out.size(), c.uCipherLen);
            Bytes last = DecryptBlock(key, Slice(out, out.size() - 16, 16));
            if (eMode == TwofishMode::Cbc && out.size() > 16) {
                for (size_t i = 0; i < 16; ++i)
                    last[i] ^= out[out.size() - 32 + i];
            }
            const size_t uTail = c.plain.size() % 16;
            Bytes expected = Slice(c.plain, c.plain.size() - uTail, uTail);
            expected.push_back(uMarker);
            expected.resize(16, 0);
            EXPECT_EQ(last, expected);
            EXPECT_EQ(Decrypt(decrypter, key, out), Text(c.plain));
        }
    }
}

TEST(netTwofish, DecryptFailures)
{
    const TwofishKey key = MakeKey(kZeroKey);
    const TwofishKey otherKey = MakeKey(Bytes(16, 1));
    const Bytes plain = FromText("a message of some length", 24);
    for (TwofishMode eMode : {TwofishMode::Ecb, TwofishMode::Cbc}) {
        SCOPED_TRACE(int(eMode));
        TwofishCipher encrypter(eMode);
        const Bytes out = Encrypt(encrypter, key, plain);
        {
            TwofishCipher decrypter(eMode);
            EXPECT_EQ(Decrypt(decrypter, otherKey, out), TAV::g_szTwofishDecryptFail);
        }
        {
            // A bad length decrypts nothing, so the chain still fits the next message.
            TwofishCipher decrypter(eMode);
            Bytes cut = out;
            cut.pop_back();
            EXPECT_EQ(Decrypt(decrypter, key, cut), TAV::g_szTwofishBadData);
            EXPECT_EQ(Decrypt(decrypter, key, out), Text(plain));
        }
        TwofishCipher decrypter(eMode);
        EXPECT_EQ(Decrypt(decrypter, key, {}), TAV::g_szTwofishDecryptFail);
    }
    // A block that decrypts to zeros holds no marker at all.
    TwofishCipher ecb(TwofishMode::Ecb);
    EXPECT_EQ(Decrypt(ecb, key, EncryptBlock(key, Bytes(16, 0))), TAV::g_szTwofishDecryptFail);
}

// CBC's chaining value carries over from one message to the next: a second message's first
// block is the encryption of its plaintext mixed with the first message's last block, and it
// decrypts only after the first.
TEST(netTwofish, CbcChainsAcrossCalls)
{
    const TwofishKey key = MakeKey(kZeroKey);
    TwofishCipher encrypter(TwofishMode::Cbc);
    const Bytes first = Encrypt(encrypter, key, FromText("first", 5));
    const Bytes second = Encrypt(encrypter, key, Bytes(16, 0));
    ASSERT_EQ(first.size(), 16u);
    ASSERT_EQ(second.size(), 32u);
    EXPECT_EQ(Slice(second, 0, 16), EncryptBlock(key, first));

    TwofishCipher inOrder(TwofishMode::Cbc);
    EXPECT_EQ(Decrypt(inOrder, key, first), "first");
    EXPECT_EQ(Decrypt(inOrder, key, second), std::string(16, '\0'));
    TwofishCipher skipped(TwofishMode::Cbc);
    EXPECT_EQ(Decrypt(skipped, key, second), TAV::g_szTwofishDecryptFail);

    // ECB has no chain: the same message encrypts alike every time.
    TwofishCipher ecb(TwofishMode::Ecb);
    EXPECT_EQ(Encrypt(ecb, key, FromText("same", 4)), Encrypt(ecb, key, FromText("same", 4)));
}

TEST(netTwofish, Cfb1)
{
    const TwofishKey key = MakeKey(kZeroKey);
    const Bytes plain = FromText("one-bit feedback keeps every length, 40B", 40);

    // The first key-stream bit is the top bit of the zero block's encryption (0x9F), and the
    // register then holds that ciphertext bit: the second bit comes from encrypting 00..01.
    TwofishCipher first(TwofishMode::Cfb1);
    const Bytes zeroByte = Encrypt(first, key, Bytes(1, 0));
    ASSERT_EQ(zeroByte.size(), 1u);
    Bytes shifted(16, 0);
    shifted[15] = 1;
    EXPECT_EQ(zeroByte[0] >> 6, 2 | (EncryptBlock(key, shifted)[0] >> 7));

    // Bit by bit, so messages chain into one stream.
    TwofishCipher whole(TwofishMode::Cfb1), parts(TwofishMode::Cfb1);
    const Bytes out = Encrypt(whole, key, plain);
    ASSERT_EQ(out.size(), plain.size());
    Bytes joined = Encrypt(parts, key, Slice(plain, 0, 3));
    for (uint8_t u : Encrypt(parts, key, Slice(plain, 3, 37)))
        joined.push_back(u);
    EXPECT_EQ(joined, out);
    TwofishCipher decrypter(TwofishMode::Cfb1);
    EXPECT_EQ(Decrypt(decrypter, key, Slice(out, 0, 17)), Text(Slice(plain, 0, 17)));
    EXPECT_EQ(Decrypt(decrypter, key, Slice(out, 17, 23)), Text(Slice(plain, 17, 23)));

    // A flipped ciphertext bit damages that bit and the next 128, then the register holds
    // good ciphertext again.
    Bytes damaged = out;
    damaged[2] ^= 0x10;
    TwofishCipher fresh(TwofishMode::Cfb1);
    const std::string back = Decrypt(fresh, key, damaged);
    ASSERT_EQ(back.size(), plain.size());
    EXPECT_EQ(back.substr(0, 2), Text(Slice(plain, 0, 2)));
    EXPECT_EQ((uint8_t(back[2]) ^ plain[2]) & 0xF0, 0x10);
    EXPECT_NE(back.substr(3, 16), Text(Slice(plain, 3, 16)));
    EXPECT_EQ(back.substr(19), Text(Slice(plain, 19, 21)));

    TwofishCipher empty(TwofishMode::Cfb1);
    EXPECT_TRUE(Encrypt(empty, key, {}).empty());
    EXPECT_EQ(Decrypt(empty, key, {}), "");
}

}  // namespace
