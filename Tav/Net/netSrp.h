// SRP-6 password-authenticated key exchange (k = 3, RFC 2945 proofs, a 40-byte MGF1-SHA1 session key): client and server contexts, built-in groups, the group file reader and account creation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TAV {

using SrpBytes = std::vector<uint8_t>;

// A group: modulus N and generator g as big-endian bytes without leading zero bytes.
struct SrpGroup {
    SrpBytes m_N;
    SrpBytes m_g;
};

// Groups smaller than this are refused by both roles and by account creation.
constexpr unsigned kSrpMinModulusBits = 1024;
// Secret exponents are drawn from this many random bytes.
constexpr size_t kSrpSecretBytes = 32;
constexpr size_t kSrpKeyBytes = 40;
constexpr size_t kSrpProofBytes = 20;
constexpr size_t kSrpSaltBytes = 10;
constexpr size_t kSrpMaxUserName = 32;

// The 13 accepted groups in their fixed order, smallest first: the engine's own safe primes of
// 512, 640 and 768 bits, the 768-bit Oakley prime with g = 7, the 1024-bit group of RFC 5054, the
// 1024-bit Oakley prime with g = 5, the engine's 1280-bit safe prime, then the RFC 5054 groups of
// 1536 to 8192 bits. Decoded on first use. Entries below kSrpMinModulusBits stay listed (a group
// file may name them) but every role refuses them.
constexpr size_t kSrpBuiltInGroupCount = 13;
const SrpGroup& GetSrpBuiltInGroup(size_t uIndex);
// True when N and g are byte for byte one of the built-in groups that is large enough.
// FindAcceptedSrpGroup gives its index, -1 for none.
int FindAcceptedSrpGroup(const uint8_t* pN, size_t uNLen, const uint8_t* pG, size_t uGLen);
bool IsAcceptedSrpGroup(const uint8_t* pN, size_t uNLen, const uint8_t* pG, size_t uGLen);

// A radix-64 numeral over "0-9A-Za-z./" (leading spaces, tabs and line feeds skipped, digits read
// up to the first character outside the alphabet) as big-endian bytes without leading zeros.
// uUsed (when given) is the count of characters consumed.
SrpBytes DecodeSrpRadix64(std::string_view text, size_t* pUsed = nullptr);
std::string EncodeSrpRadix64(const uint8_t* p, size_t uLen);

// Reads the entries of a group file's text: lines of "index:N:g" (a decimal index above 0 of at
// most 15 characters, N and g radix-64 numerals, the rest of the line ignored); lines that do not
// read are skipped.
class SrpGroupReader {
public:
    explicit SrpGroupReader(std::string_view text) : m_text(text) {}
    // The next valid entry; false at the end of the text.
    bool Next(SrpGroup& out, uint64_t* pIndex = nullptr);

private:
    std::string_view m_text;
    size_t m_uPos = 0;
};

// The kernel's random bytes; false when none could be had.
bool SrpRandomBytes(void* pBuffer, size_t uCount);

// SHA-1 of bytes.
void SrpSha1(const void* p, size_t uLen, uint8_t aDigest[20]);

enum class SrpRole : uint8_t { Client = 12, Server = 28 };

// One side of one exchange. Each step feeds the proof hashes in the order the protocol runs it:
//   client: SetUserName, SetParams, SetPassword, MakePublicKey (A), MakeSessionKey (B),
//           MakeProof (M1), CheckProof (the server's answer);
//   server: SetUserName, SetParams, SetAuthenticator (v), MakePublicKey (B), MakeSessionKey (A),
//           CheckProof (M1), MakeProof (the answer).
// A false result leaves the context good only for being destroyed. The secrets (a or b, x, S, K)
// are wiped when the context is destroyed.
class SrpContext {
public:
    explicit SrpContext(SrpRole role);
    ~SrpContext();
    SrpContext(const SrpContext&) = delete;
    SrpContext& operator=(const SrpContext&) = delete;

    SrpRole GetRole() const { return m_role; }
    void SetUserName(std::string_view name);
    // False for a missing value, an N below kSrpMinModulusBits or a group outside the built-in list.
    bool SetParams(const uint8_t* pN, size_t uNLen, const uint8_t* pG, size_t uGLen, const uint8_t* pSalt, size_t uSaltLen);
    // The client's x (v = g^x mod N follows), the server's verifier v.
    bool SetAuthenticator(const uint8_t* p, size_t uLen);
    // x = SHA1(salt | SHA1(user | ":" | password)) and v = g^x mod N, in both roles.
    bool SetPassword(std::string_view password);
    // A for a client, B for a server, from fresh random secret bytes.
    bool MakePublicKey(SrpBytes& out);
    // The same with the secret's kSrpSecretBytes random bytes given (tests).
    bool MakePublicKeyFrom(const uint8_t aSecret[kSrpSecretBytes], SrpBytes& out);
    // The 40-byte K from the peer's public key; false for a key out of range.
    bool MakeSessionKey(const uint8_t* pPeer, size_t uLen, SrpBytes& out);
    bool CheckProof(const uint8_t* p, size_t uLen);
    // The client's M1, the server's answer (after CheckProof succeeded).
    bool MakeProof(SrpBytes& out);

    SrpBytes GetN() const;
    SrpBytes GetG() const;
    SrpBytes GetVerifier() const;

private:
    struct Numbers;
    struct Hashes;
    bool HasGroup() const { return m_bHasGroup; }

    SrpRole m_role;
    size_t m_uGroup = 0;  // index in the built-in list
    bool m_bHasGroup = false;
    bool m_bHasVerifier = false;
    bool m_bHasX = false;
    bool m_bHasPublic = false;
    bool m_bHasKey = false;
    bool m_bVerified = false;
    std::string m_userName;
    SrpBytes m_salt;
    SrpBytes m_public;       // own public key as sent
    SrpBytes m_peerPublic;   // the peer's, as received
    uint8_t m_aKey[kSrpKeyBytes] = {};
    uint8_t m_aProof[kSrpProofBytes] = {};  // client: M1 once made; server: the answer
    bool m_bProofMade = false;
    std::unique_ptr<Numbers> m_pNum;
    std::unique_ptr<Hashes> m_pHash;
};

// A stored account: the verifier and salt of a user name for one group.
struct SrpAccount {
    std::string m_userName;  // at most kSrpMaxUserName characters
    SrpBytes m_verifier;
    SrpBytes m_salt;
};
// Salt as given, or kSrpSaltBytes random bytes (not all zero, a first zero byte made 255); false
// for a group that SetParams would refuse.
bool CreateSrpAccount(std::string_view userName, std::string_view password, const SrpBytes* pSalt,
    const SrpGroup& group, SrpAccount& out);

}  // namespace TAV
