// Tests of the MD5 hash: the RFC 1321 vectors and independence from how input is split.
#include "Tav/Core/crMD5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Hashes known texts and compares the digests as hex and as raw bytes. Each message takes one or
// more calls of Update, then Final, and only then is the digest read; Init starts a new message on
// the same object. HexOf goes through the IHash interface and returns a std::string, because the
// hash is deleted on return.
std::string HexOf(const std::string& text)
{
    std::unique_ptr<TAV::IHash> pHash(TAV::CreateMD5Hash());
    pHash->Update(text.data(), uint32_t(text.size()));
    pHash->Final();
    return pHash->GetHexDigest();
}

// The lengths matter: 62 bytes leave no room in a 64-byte block for the padding and length, and 80
// bytes need a second block for the text itself.
TEST(crMD5, RfcVectors)
{
    struct Case
    {
        const char* szText;
        const char* szHex;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456"
         "7890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szText);
        EXPECT_EQ(HexOf(c.szText), c.szHex);
    }
}

TEST(crMD5, DigestBytesMatchHexAndSize)
{
    TAV::MD5Hash hash;
    hash.Update("abc", 3);
    hash.Final();
    EXPECT_EQ(hash.GetDigestSize(), 16u);
    // First and last bytes of the digest that reads 9001...7f72 in hex, which fixes the byte
    // order.
    const uint8_t* pDigest = hash.GetDigest();
    EXPECT_EQ(pDigest[0], 0x90);
    EXPECT_EQ(pDigest[15], 0x72);
}

TEST(crMD5, SplitFeedGivesSameDigest)
{
    const std::string data(1000000, 'a');
    TAV::MD5Hash whole;
    whole.Update(data.data(), uint32_t(data.size()));
    whole.Final();
    EXPECT_STREQ(whole.GetHexDigest(), "7707d6ae4e027c70eea2a935c2296f21");

    // Byte by byte, and in pieces that straddle the 64-byte block boundary unevenly.
    for (uint32_t uPiece : {1u, 63u, 65u, 4097u}) {
        SCOPED_TRACE(uPiece);
        TAV::MD5Hash split;
        // The last piece is cut to what remains: with 4097 bytes a piece, the 245th holds only
        // 332.
        for (uint32_t i = 0; i < data.size(); i += uPiece)
            split.Update(data.data() + i, std::min<uint32_t>(uPiece, uint32_t(data.size()) - i));
        split.Final();
        EXPECT_STREQ(split.GetHexDigest(), whole.GetHexDigest());
    }
}

TEST(crMD5, InitStartsOver)
{
    TAV::MD5Hash hash;
    hash.Update("junk", 4);
    hash.Final();
    // Without this call the state left by the first message would carry into the second.
    hash.Init();
    hash.Update("abc", 3);
    hash.Final();
    EXPECT_STREQ(hash.GetHexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace
