// Tests of the SRP-6 library: the RFC 5054 vector under k = 3, exchanges, refused groups and peer values, proofs, radix-64 numerals, group files, accounts and wiping.
#include "Tav/Net/netSrp.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

using namespace TAV;

namespace {

// Runs both sides of an SRP-6 login in one process and checks them against each other and against
// values worked out with GMP. A context takes the user name, then group and salt, then its secret:
// a password or x for a client, the verifier for a server. Each side next makes its public key,
// derives the session key from the other's, and proves that key, client first. A step taken out of
// this order returns false. The remaining tests cover the parts around the exchange: group list,
// numerals, group files, accounts and wiping.
SrpBytes SrpHex(const char* sz)
{
    SrpBytes out;
    // Two digits make one byte; a single digit left over at the end is dropped. Text that is not
    // hexadecimal makes std::stoi throw.
    for (size_t i = 0; sz[i] && sz[i + 1]; i += 2)
        out.push_back(uint8_t(std::stoi(std::string(sz + i, 2), nullptr, 16)));
    return out;
}

// A big number for computing the expected values by hand.
struct SrpNum {
    mpz_t z;
    SrpNum() { mpz_init(z); }
    explicit SrpNum(const SrpBytes& b)
    {
        mpz_init(z);
        // Most significant byte first, the order used for every number in SrpBytes here.
        mpz_import(z, b.size(), 1, 1, 1, 0, b.data());
    }
    ~SrpNum() { mpz_clear(z); }
    SrpBytes Bytes() const
    {
        // Rounds the bit length up to whole bytes: 1024 has 11 bits and needs 2. Zero counts as
        // one bit and gets one byte, but mpz_export then reports n = 0, so zero becomes an empty
        // vector. The result has no leading zero bytes, so a value to be compared with it must
        // have none either.
        SrpBytes out((mpz_sizeinbase(z, 2) + 7) / 8);
        size_t n = 0;
        mpz_export(out.data(), &n, 1, 1, 1, 0, z);
        out.resize(n);
        return out;
    }
};

// Hashes a followed by b with nothing between them. The result is the 20 bytes of a SHA-1 digest.
SrpBytes SrpSha(const SrpBytes& a, const SrpBytes& b = {})
{
    SrpBytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    SrpBytes out(20);
    SrpSha1(both.data(), both.size(), out.data());
    return out;
}

// Indices into the built-in list.
constexpr size_t kRfc1024 = 4;
constexpr size_t kOakley1024 = 5;
constexpr size_t kEngine1280 = 6;
// These indices depend on the order of the built-in list. The table of bit sizes further down has
// 2048 at index 8, and fails if an entry is inserted before it.
constexpr size_t kRfc2048 = 8;

// Returns the verdict of SetParams on group and salt. The name is set here as well because the
// proof M1 includes its hash.
bool SrpSetUp(SrpContext& ctx, const SrpGroup& group, const SrpBytes& salt, const char* szUser = "alice")
{
    ctx.SetUserName(szUser);
    return ctx.SetParams(group.m_N.data(), group.m_N.size(), group.m_g.data(), group.m_g.size(), salt.data(), salt.size());
}

// A client and a server of one group, salt and password, up to both public keys.
struct SrpPair {
    SrpContext client{SrpRole::Client};
    SrpContext server{SrpRole::Server};
    SrpBytes A, B;
    // The two passwords can differ, which gives a pair whose keys do not match. The checks are
    // EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow.
    SrpPair(const SrpGroup& group, const char* szPassword = "password123", const char* szServerPassword = "password123")
    {
        const SrpBytes salt = SrpHex("BEB25379D1A8581EB5A727673A2441EE");
        SrpAccount account;
        // The server side gets only the verifier made from its password, as a stored account would
        // supply it; the password itself goes no further.
        EXPECT_TRUE(CreateSrpAccount("alice", szServerPassword, &salt, group, account));
        EXPECT_TRUE(SrpSetUp(client, group, salt));
        // The secret can only follow accepted parameters: a context whose group was refused
        // refuses the password too.
        EXPECT_TRUE(client.SetPassword(szPassword));
        EXPECT_TRUE(SrpSetUp(server, group, salt));
        EXPECT_TRUE(server.SetAuthenticator(account.m_verifier.data(), account.m_verifier.size()));
        EXPECT_TRUE(client.MakePublicKey(A));
        EXPECT_TRUE(server.MakePublicKey(B));
    }
};

}  // namespace

// The verifier and A do not depend on the multiplier k, so they are compared with fixed values. B,
// the session key and the proofs do depend on it and are computed here for k = 3.
TEST(netSrp, Rfc5054VectorWithMultiplierThree)
{
    const SrpGroup& group = GetSrpBuiltInGroup(kRfc1024);
    const SrpBytes salt = SrpHex("BEB25379D1A8581EB5A727673A2441EE");
    SrpContext client(SrpRole::Client);
    ASSERT_TRUE(SrpSetUp(client, group, salt));
    ASSERT_TRUE(client.SetPassword("password123"));
    const SrpBytes v = SrpHex(
        "7E273DE8696FFC4F4E337D05B4B375BEB0DDE1569E8FA00A9886D8129BADA1F1822223CA1A605B530E379BA4729FDC59"
        "F105B4787E5186F5C671085A1447B52A48CF1970B4FB6F8400BBF4CEBFBB168152E08AB5EA53D15C1AFF87B2B9DA6E04"
        "E058AD51CC72BFC9033B564E26480D78E955A5E29E7AB245DB2BE315E2099AFB");
    EXPECT_EQ(client.GetVerifier(), v);
    // A client given x itself derives the same verifier.
    SrpContext fromX(SrpRole::Client);
    const SrpBytes x = SrpHex("94B7555AABE9127CC58CCF4993DB6CF84D16C124");
    ASSERT_TRUE(SrpSetUp(fromX, group, salt));
    // The meaning of the bytes depends on the role: a client takes the exponent x and raises g to
    // it, while the server further down takes the finished verifier.
    ASSERT_TRUE(fromX.SetAuthenticator(x.data(), x.size()));
    EXPECT_EQ(fromX.GetVerifier(), v);

    // The client adds N's bit length (1024 = 0x400) to its random bytes: inject a - 0x400.
    const SrpBytes aRandom = SrpHex("60975527035CF2AD1989806F0407210BC81EDC04E2762A56AFD529DDDA2D3F93");
    SrpBytes A;
    // The last bytes 3F93 become 4393 after the addition of 0x400, and A is g to that sum. The
    // call takes no length, so the array must hold as many bytes as the context reads; both
    // exponents here have 32.
    ASSERT_TRUE(client.MakePublicKeyFrom(aRandom.data(), A));
    EXPECT_EQ(A, SrpHex("61D5E490F6F1B79547B0704C436F523DD0E560F0C64115BB72557EC44352E8903211C04692272D8B"
                        "2D1A5358A2CF1B6E0BFCF99F921530EC8E39356179EAE45E42BA92AEACED825171E1E8B9AF6D9C03"
                        "E1327F44BE087EF06530E69F66615261EEF54073CA11CF5858F0EDFDFE15EFEAB349EF5D76988A36"
                        "72FAC47B0769447B"));

    SrpContext server(SrpRole::Server);
    ASSERT_TRUE(SrpSetUp(server, group, salt));
    ASSERT_TRUE(server.SetAuthenticator(v.data(), v.size()));
    const SrpBytes b = SrpHex("E487CB59D31AC550471E81F00F6928E01DDA08E974A004F49E61F5D105284D20");
    SrpBytes B;
    // The server uses its random bytes unchanged: the hand calculation below raises g to b itself,
    // with no bit length added.
    ASSERT_TRUE(server.MakePublicKeyFrom(b.data(), B));

    // By hand: B = 3v + g^b, u = SHA1(A | B) unpadded, S = (A v^u)^b, K = MGF1-SHA1(S, 40).
    SrpNum N(group.m_N), g(group.m_g), vn(v), bn(b), An(A), expB, u(SrpSha(A, B)), S;
    // g^b is below N and 3v below 3N, so their sum can exceed N and needs the reduction that
    // follows.
    mpz_powm(expB.z, g.z, bn.z, N.z);
    mpz_addmul_ui(expB.z, vn.z, 3);
    mpz_mod(expB.z, expB.z, N.z);
    EXPECT_EQ(B, expB.Bytes());
    mpz_powm(S.z, vn.z, u.z, N.z);
    // The product is left unreduced, since mpz_powm reduces its base in the next step.
    mpz_mul(S.z, S.z, An.z);
    mpz_powm(S.z, S.z, bn.z, N.z);
    // The mask function hashes S followed by a four-byte counter. Counters 0 and 1 give 20 bytes
    // each, together the 40 of the session key.
    SrpBytes K = SrpSha(S.Bytes(), {0, 0, 0, 0});
    const SrpBytes K2 = SrpSha(S.Bytes(), {0, 0, 0, 1});
    K.insert(K.end(), K2.begin(), K2.begin() + 20);

    SrpBytes clientK, serverK;
    // The two sides reach K by different routes: the client from B and the password, the server
    // from A and the verifier. Both must match the value computed by hand.
    ASSERT_TRUE(client.MakeSessionKey(B.data(), B.size(), clientK));
    ASSERT_TRUE(server.MakeSessionKey(A.data(), A.size(), serverK));
    EXPECT_EQ(clientK, K);
    EXPECT_EQ(serverK, K);

    // M1 = SHA1(SHA1(N) xor SHA1(g) | SHA1(I) | s | A | B | K), the answer SHA1(A | M1 | K).
    SrpBytes hn = SrpSha(group.m_N);
    const SrpBytes hg = SrpSha(group.m_g);
    // Only the hashes of N and g are combined by xor; the other items of the proof are appended in
    // order.
    for (size_t i = 0; i < 20; ++i)
        hn[i] ^= hg[i];
    SrpBytes m1In = hn;
    // The user name goes in as its hash, the other four items as raw bytes. A change in their
    // order changes M1.
    for (const SrpBytes& part : {SrpSha(SrpBytes{'a', 'l', 'i', 'c', 'e'}), salt, A, B, K})
        m1In.insert(m1In.end(), part.begin(), part.end());
    SrpBytes M1;
    ASSERT_TRUE(client.MakeProof(M1));
    EXPECT_EQ(M1, SrpSha(m1In));
    // The server has to accept M1 before MakeProof gives its answer, which covers M1 as well.
    ASSERT_TRUE(server.CheckProof(M1.data(), M1.size()));
    SrpBytes answer, answerIn = A;
    ASSERT_TRUE(server.MakeProof(answer));
    answerIn.insert(answerIn.end(), M1.begin(), M1.end());
    answerIn.insert(answerIn.end(), K.begin(), K.end());
    EXPECT_EQ(answer, SrpSha(answerIn));
    EXPECT_TRUE(client.CheckProof(answer.data(), answer.size()));
}

TEST(netSrp, ExchangesAgreeOnEveryUsableGroupSize)
{
    // These four span 1024 to 2048 bits. The smaller groups of the list cannot be used here,
    // because SetParams refuses them.
    for (size_t uGroup : {kRfc1024, kOakley1024, kEngine1280, kRfc2048}) {
        SCOPED_TRACE(uGroup);
        SrpPair pair(GetSrpBuiltInGroup(uGroup));
        SrpBytes clientK, serverK, M1, answer;
        ASSERT_TRUE(pair.client.MakeSessionKey(pair.B.data(), pair.B.size(), clientK));
        ASSERT_TRUE(pair.server.MakeSessionKey(pair.A.data(), pair.A.size(), serverK));
        // The key has the same length for each group, since it is a hash output and not S itself.
        EXPECT_EQ(clientK.size(), kSrpKeyBytes);
        EXPECT_EQ(clientK, serverK);
        ASSERT_TRUE(pair.client.MakeProof(M1));
        EXPECT_TRUE(pair.server.CheckProof(M1.data(), M1.size()));
        ASSERT_TRUE(pair.server.MakeProof(answer));
        EXPECT_TRUE(pair.client.CheckProof(answer.data(), answer.size()));
    }
}

TEST(netSrp, WrongPasswordAndBadProofsFail)
{
    // The client has "password124" and the server the verifier of "password123".
    SrpPair pair(GetSrpBuiltInGroup(kRfc1024), "password124");
    SrpBytes clientK, serverK, M1, answer;
    // A wrong password does not stop the key derivation. Both sides get a key, the keys differ,
    // and only the proofs bring it to light.
    ASSERT_TRUE(pair.client.MakeSessionKey(pair.B.data(), pair.B.size(), clientK));
    ASSERT_TRUE(pair.server.MakeSessionKey(pair.A.data(), pair.A.size(), serverK));
    EXPECT_NE(clientK, serverK);
    // The client checks nothing before it made its own proof; the server answers nothing unchecked.
    SrpBytes zeros(20, 0);
    EXPECT_FALSE(pair.client.CheckProof(zeros.data(), zeros.size()));
    EXPECT_FALSE(pair.server.MakeProof(answer));
    ASSERT_TRUE(pair.client.MakeProof(M1));
    EXPECT_FALSE(pair.server.CheckProof(M1.data(), M1.size()));
    // A proof must have its full length of 20 bytes.
    EXPECT_FALSE(pair.server.CheckProof(M1.data(), 19));
    EXPECT_FALSE(pair.server.MakeProof(answer));

    // With matching passwords the refusals below can only come from the altered proofs. They also
    // show that a failed check does not end the exchange, as the server still accepts the right M1
    // afterwards.
    SrpPair good(GetSrpBuiltInGroup(kRfc1024));
    ASSERT_TRUE(good.client.MakeSessionKey(good.B.data(), good.B.size(), clientK));
    ASSERT_TRUE(good.server.MakeSessionKey(good.A.data(), good.A.size(), serverK));
    ASSERT_TRUE(good.client.MakeProof(M1));
    // These 19 bytes are all correct, so a comparison over the given length alone would accept
    // them.
    EXPECT_FALSE(good.server.CheckProof(M1.data(), 19));
    // The old SHA1(B | K) proof is not accepted.
    const SrpBytes oldStyle = SrpSha(good.B, serverK);
    EXPECT_FALSE(good.server.CheckProof(oldStyle.data(), oldStyle.size()));
    ASSERT_TRUE(good.server.CheckProof(M1.data(), M1.size()));
    ASSERT_TRUE(good.server.MakeProof(answer));
    EXPECT_FALSE(good.client.CheckProof(answer.data(), 19));
    // One flipped bit in an otherwise right answer is enough for a refusal.
    answer[0] ^= 1;
    EXPECT_FALSE(good.client.CheckProof(answer.data(), answer.size()));
}

TEST(netSrp, GroupsOutsideTheAcceptedListAreRefusedByBothRoles)
{
    const SrpBytes salt = {1, 2, 3};
    const SrpGroup& big = GetSrpBuiltInGroup(kRfc2048);
    SrpGroup alteredN = big;
    // Flipping bit 1 keeps the number odd and its length unchanged, so size or parity cannot give
    // it away; the modulus has to be compared with the list.
    alteredN.m_N.back() ^= 2;
    SrpGroup otherG = big;
    otherG.m_g = {3};
    SrpGroup paddedG = big;
    // As a number this is still 2, the right generator. It is refused because the generator must
    // match byte for byte.
    paddedG.m_g = {0, 2};
    struct Case {
        const char* szName;
        SrpGroup group;
    } cases[] = {
        {"engine 512", GetSrpBuiltInGroup(0)},
        {"engine 640", GetSrpBuiltInGroup(1)},
        {"engine 768", GetSrpBuiltInGroup(2)},
        {"Oakley 768", GetSrpBuiltInGroup(3)},
        {"unknown modulus", alteredN},
        {"unknown generator", otherG},
        {"generator with a zero byte", paddedG},
    };
    for (const Case& c : cases) {
        for (SrpRole role : {SrpRole::Client, SrpRole::Server}) {
            SCOPED_TRACE(std::string(c.szName) + (role == SrpRole::Client ? " client" : " server"));
            SrpContext ctx(role);
            EXPECT_FALSE(SrpSetUp(ctx, c.group, salt));
            SrpBytes key;
            // A refused group leaves the context unusable: the later steps fail as well, so a
            // caller that missed the first false still gets no key.
            EXPECT_FALSE(ctx.SetPassword("pw"));
            EXPECT_FALSE(ctx.MakePublicKey(key));
        }
    }
    SrpContext ctx(SrpRole::Client);
    // Modulus, generator and salt are each left out once while the other two stay valid.
    EXPECT_FALSE(ctx.SetParams(nullptr, 0, big.m_g.data(), 1, salt.data(), salt.size()));
    EXPECT_FALSE(ctx.SetParams(big.m_N.data(), big.m_N.size(), nullptr, 0, salt.data(), salt.size()));
    EXPECT_FALSE(ctx.SetParams(big.m_N.data(), big.m_N.size(), big.m_g.data(), 1, nullptr, 0));
    // Bit sizes of the list as documented: the engine's own moduli are exact.
    const size_t aBits[kSrpBuiltInGroupCount] = {512, 640, 768, 768, 1024, 1024, 1280, 1536, 2048, 3072, 4096, 6144, 8192};
    for (size_t i = 0; i < kSrpBuiltInGroupCount; ++i) {
        // The bit length ignores leading zeros, so it shows the true size of the modulus and not
        // merely its byte count.
        SrpNum n(GetSrpBuiltInGroup(i).m_N);
        EXPECT_EQ(mpz_sizeinbase(n.z, 2), aBits[i]) << i;
    }
}

TEST(netSrp, EngineModuliAreSafePrimes)
{
    // A safe prime is a prime p for which q = (p - 1) / 2 is prime too. This rules out small
    // subgroups other than those of order 1 and 2.
    for (size_t i : {size_t(0), size_t(1), size_t(2), kEngine1280}) {
        SrpNum p(GetSrpBuiltInGroup(i).m_N), q;
        mpz_sub_ui(q.z, p.z, 1);
        // p is odd, so p - 1 is even and the shift by one bit halves it exactly.
        mpz_fdiv_q_2exp(q.z, q.z, 1);
        // Zero means certainly composite. Other results mean prime, or probably prime after the
        // given 25 rounds.
        EXPECT_NE(mpz_probab_prime_p(p.z, 25), 0) << i;
        EXPECT_NE(mpz_probab_prime_p(q.z, 25), 0) << i;
    }
}

// A peer value of 0 modulo N would make the server's S = (A v^u)^b zero whatever the password is.
// Zero is therefore refused in each form: as one byte, padded, and as N itself.
TEST(netSrp, HostilePeerPublicValues)
{
    const SrpGroup& group = GetSrpBuiltInGroup(kRfc1024);
    SrpNum N(group.m_N), nPlus2;
    mpz_add_ui(nPlus2.z, N.z, 2);
    SrpBytes longer = group.m_N;
    // A leading 1 makes the value one byte longer than N. It is refused for that length, although
    // reduction modulo N would bring it into range.
    longer.insert(longer.begin(), 1);
    SrpBytes paddedZero(group.m_N.size(), 0);
    struct Case {
        const char* szName;
        SrpBytes peer;
        bool bClientTakes;
        bool bServerTakes;
    } cases[] = {
        {"empty", {}, false, false},
        {"zero", {0}, false, false},
        {"zero padded to N's length", paddedZero, false, false},
        {"N", group.m_N, false, false},
        {"longer than N", longer, false, false},
        // Values are reduced modulo N first: N + 2 is judged as 2.
        {"two", {2}, true, true},
        {"N plus two", nPlus2.Bytes(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // A context makes its session key only once, so each case needs a new pair.
        SrpPair pair(group);
        SrpBytes key;
        EXPECT_EQ(pair.client.MakeSessionKey(c.peer.data(), c.peer.size(), key), c.bClientTakes);
        EXPECT_EQ(pair.server.MakeSessionKey(c.peer.data(), c.peer.size(), key), c.bServerTakes);
        if (c.bClientTakes) {
            EXPECT_EQ(key.size(), kSrpKeyBytes);
        }
    }
    // A session key needs the own public key first, and is made once.
    SrpPair pair(group);
    // This context has no group, secret or public key, so even a valid B gives it no session key.
    SrpContext fresh(SrpRole::Client);
    SrpBytes key;
    EXPECT_FALSE(fresh.MakeSessionKey(pair.B.data(), pair.B.size(), key));
    EXPECT_TRUE(pair.client.MakeSessionKey(pair.B.data(), pair.B.size(), key));
    // The second call is refused although its input is the one that has just succeeded.
    EXPECT_FALSE(pair.client.MakeSessionKey(pair.B.data(), pair.B.size(), key));
}

TEST(netSrp, Radix64Numerals)
{
    struct Case {
        const char* szText;
        SrpBytes bytes;
        // Number of characters read, skipped blanks and leading zeros included. Digits count 0 to
        // 9 and capitals go on from 10, so J is 19 or 0x13. "10" is 64 or 0x40, and "//" is 63 *
        // 64 + 63 = 4095 or 0x0FFF. Reading stops at the first character that is no digit, as at
        // the colon of "J:10". "0" and "" both give no bytes and differ only in this count.
        size_t uUsed;
    } cases[] = {
        {"J", {0x13}, 1},
        {"10", {0x40}, 2},
        {" \t\nJ", {0x13}, 4},
        {"0", {}, 1},
        {"", {}, 0},
        {"//", {0x0F, 0xFF}, 2},
        {"000J", {0x13}, 4},
        {"J:10", {0x13}, 1},
        {"1000", {0x04, 0x00, 0x00}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szText);
        // Starts at a value no case expects, so the 0 for the empty text proves that the count is
        // written.
        size_t uUsed = 99;
        EXPECT_EQ(DecodeSrpRadix64(c.szText, &uUsed), c.bytes);
        EXPECT_EQ(uUsed, c.uUsed);
    }
    for (size_t i = 0; i < kSrpBuiltInGroupCount; ++i) {
        const SrpBytes& N = GetSrpBuiltInGroup(i).m_N;
        // The round trip is exact for the moduli because they have no leading zero byte; the count
        // of characters is optional.
        EXPECT_EQ(DecodeSrpRadix64(EncodeSrpRadix64(N.data(), N.size())), N) << i;
    }
    EXPECT_EQ(EncodeSrpRadix64(nullptr, 0), "0");
    // A leading zero byte does not survive encoding: 00 13 gives "J", which decodes to 13 alone.
    const uint8_t abJ[] = {0, 0x13};
    EXPECT_EQ(EncodeSrpRadix64(abJ, 2), "J");
}

TEST(netSrp, GroupFileReaderSkipsLinesThatDoNotRead)
{
    const SrpGroup& group = GetSrpBuiltInGroup(kRfc2048);
    const std::string N = EncodeSrpRadix64(group.m_N.data(), group.m_N.size());
    // A line reads as index, modulus and generator with colons between them. Each bad line breaks
    // one rule and holds valid fields otherwise, so it is skipped for that reason alone. LF, CR
    // and CRLF all end a line.
    const std::string text = "0:" + N + ":2\n"             // index 0
                             "x1:" + N + ":2\n"            // not a number
                             "1234567890123456:" + N + ":2\n"  // index of 16 characters
                             "\n"
                             "5::2\n"                      // empty modulus
                             "5:" + N + "\n"               // no generator
                             "5:" + N + "!:2\n"            // modulus ended by a stray character
                             "5:" + N + ":\n"              // empty generator
                             "7:" + N + ":2\r"             // the valid entry, ended by CR
                             "8:J:10:anything else\r\n";   // the rest of a line is ignored
    SrpGroupReader reader(text);
    SrpGroup out;
    uint64_t uIndex = 0;
    // One call passes over the eight bad lines and returns the entry with index 7. Bad lines are
    // not reported to the caller.
    ASSERT_TRUE(reader.Next(out, &uIndex));
    EXPECT_EQ(uIndex, 7u);
    EXPECT_EQ(out.m_N, group.m_N);
    EXPECT_EQ(out.m_g, group.m_g);
    // The modulus here is just 19. The reader checks the form of a line only; whether a group may
    // be used is decided by SetParams.
    ASSERT_TRUE(reader.Next(out, &uIndex));
    EXPECT_EQ(uIndex, 8u);
    EXPECT_EQ(out.m_N, SrpBytes{0x13});
    EXPECT_EQ(out.m_g, SrpBytes{0x40});
    // False marks the end of the text. The index pointer may be left out.
    EXPECT_FALSE(reader.Next(out));
    SrpGroupReader empty("");
    EXPECT_FALSE(empty.Next(out));
}

TEST(netSrp, AccountCreation)
{
    const SrpGroup& group = GetSrpBuiltInGroup(kRfc2048);
    // The salt is random, so one round says little about its first byte. If zero were possible
    // there, 20 rounds would meet it with a chance of about 7.5%.
    for (int i = 0; i < 20; ++i) {
        SrpAccount account;
        // Without a given salt the account makes its own, kSrpSaltBytes long.
        ASSERT_TRUE(CreateSrpAccount("bob", "secret", nullptr, group, account));
        ASSERT_EQ(account.m_salt.size(), kSrpSaltBytes);
        EXPECT_NE(account.m_salt[0], 0);
        // The verifier is that of a client with the same salt and password.
        SrpContext client(SrpRole::Client);
        // The name must be the account's own, since the verifier is checked for the same name,
        // salt and password.
        ASSERT_TRUE(SrpSetUp(client, group, account.m_salt, "bob"));
        ASSERT_TRUE(client.SetPassword("secret"));
        EXPECT_EQ(client.GetVerifier(), account.m_verifier);
    }
    SrpAccount account;
    // The 768-bit group is refused here as it is by SetParams, so no account is made that could
    // not log in.
    EXPECT_FALSE(CreateSrpAccount("bob", "secret", nullptr, GetSrpBuiltInGroup(2), account));
    // A name of 40 characters is accepted, and the account keeps exactly kSrpMaxUserName of them.
    ASSERT_TRUE(CreateSrpAccount(std::string(40, 'n'), "pw", nullptr, group, account));
    EXPECT_EQ(account.m_userName.size(), kSrpMaxUserName);
}

TEST(netSrp, DestructionWipesTheSessionKey)
{
    SrpPair pair(GetSrpBuiltInGroup(kRfc1024));
    // The context is built inside this array, so its bytes can still be examined after the
    // destructor has run. The alignment is what placement new requires for the type.
    alignas(SrpContext) unsigned char storage[sizeof(SrpContext)];
    SrpContext* pClient = new (storage) SrpContext(SrpRole::Client);
    const SrpGroup& group = GetSrpBuiltInGroup(kRfc1024);
    const SrpBytes salt = SrpHex("BEB25379D1A8581EB5A727673A2441EE");
    ASSERT_TRUE(SrpSetUp(*pClient, group, salt));
    ASSERT_TRUE(pClient->SetPassword("password123"));
    SrpBytes A, K;
    ASSERT_TRUE(pClient->MakePublicKey(A));
    // The pair only supplies a valid B. K is a copy outside the storage, so it remains available
    // for the search after the wipe.
    ASSERT_TRUE(pClient->MakeSessionKey(pair.B.data(), pair.B.size(), K));
    auto holdsKey = [&] {
        // Tries each offset at which the whole key still fits, because the place of the key within
        // the object is not known here.
        for (size_t i = 0; i + K.size() <= sizeof(storage); ++i)
            if (std::memcmp(storage + i, K.data(), K.size()) == 0)
                return true;
        return false;
    };
    // Without this check the test would prove nothing: if the context kept its key outside its own
    // bytes, the search after destruction would find nothing either way.
    ASSERT_TRUE(holdsKey());
    // An object made by placement new is destroyed by an explicit call, which leaves the storage
    // in place.
    pClient->~SrpContext();
    EXPECT_FALSE(holdsKey());
}

TEST(netSrp, VerifierFromExponentsOfEverySize)
{
    // Exponents within the generator's precomputed windows (up to 320 bits) and beyond them.
    for (size_t uGroup : {kRfc1024, kEngine1280, kRfc2048}) {
        const SrpGroup& group = GetSrpBuiltInGroup(uGroup);
        // 40 bytes are exactly 320 bits and the last size within the windows; 41 is the first
        // beyond them. Zero bytes stand for the exponent 0, whose verifier is g^0 = 1.
        for (size_t uBytes : {0, 1, 20, 33, 40, 41, 64}) {
            SCOPED_TRACE(std::to_string(uGroup) + " / " + std::to_string(uBytes));
            SrpBytes x(uBytes);
            // The bytes run FF, F8, F1 and so on, wrapping modulo 256 from the 38th. The leading
            // FF makes the exponent use its full bit length.
            for (size_t i = 0; i < uBytes; ++i)
                x[i] = uint8_t(0xFF - i * 7);
            SrpContext client(SrpRole::Client);
            ASSERT_TRUE(SrpSetUp(client, group, {1}));
            // data() of an empty vector may be null, so the zero-length case passes a real address
            // with the size 0.
            const uint8_t abNone[1] = {};
            ASSERT_TRUE(client.SetAuthenticator(x.empty() ? abNone : x.data(), x.size()));
            SrpNum N(group.m_N), g(group.m_g), xn(x), v;
            // GMP computes g^x mod N without the library's windows, which makes it an independent
            // check of both ranges.
            mpz_powm(v.z, g.z, xn.z, N.z);
            EXPECT_EQ(client.GetVerifier(), v.Bytes());
        }
    }
}
