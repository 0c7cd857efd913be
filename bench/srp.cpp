// SRP exchanges on the 2048-bit group against the same modular exponentiations through OpenSSL's BN_mod_exp.
#include <openssl/bn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "Tav/Net/netSrp.h"

namespace {

using TAV::SrpBytes;
using TAV::SrpContext;
using TAV::SrpRole;

// Times complete client and server exchanges against the bare modular exponentiations they
// contain. PreparePeer replays the arithmetic of each exchange once, outside the timing, and
// stores the base and exponent of its six powers; the peer then only raises those. The ratio thus
// shows what the engine's own exponentiation, hashing, set-up and proofs cost over OpenSSL's
// powers. The account and the secrets must exist before PreparePeer runs, since it derives its
// numbers from them.
constexpr int kExchanges = 200;
constexpr int kRounds = 5;
constexpr size_t kGroup2048 = 8;

// The secrets of one exchange, drawn before timing so that both sides work on the same numbers.
struct ExchangeInput {
    uint8_t aClient[TAV::kSrpSecretBytes];
    uint8_t aServer[TAV::kSrpSecretBytes];
};

// One modular exponentiation of an exchange, for the peer.
struct PowInput {
    // Plain pointers that entries share: g, x and v recur in each exchange and b appears twice, so
    // freeing numbers entry by entry would free some repeatedly.
    BIGNUM* base;
    BIGNUM* exp;
};

// Filled in order: the group by its initialiser, then the account, the inputs, and last pows and N
// by PreparePeer.
struct Setup {
    TAV::SrpGroup group = TAV::GetSrpBuiltInGroup(kGroup2048);
    TAV::SrpAccount account;
    std::vector<ExchangeInput> inputs;
    std::vector<PowInput> pows;
    BIGNUM* N = nullptr;
};

// Reads the bytes as a big-endian number and returns a new BIGNUM that belongs to the caller.
BIGNUM* Bn(const SrpBytes& b)
{
    return BN_bin2bn(b.data(), int(b.size()), nullptr);
}

// Hashes a followed by b into 20 bytes; without b it is the hash of a alone.
SrpBytes Sha(const SrpBytes& a, const SrpBytes& b = {})
{
    SrpBytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    SrpBytes out(20);
    TAV::SrpSha1(both.data(), both.size(), out.data());
    return out;
}

// Gives both sides the same name, group and salt, but the password only to the client and the
// verifier only to the server. Stops at the first call that fails.
bool SetUpPair(const Setup& s, SrpContext& client, SrpContext& server)
{
    const SrpBytes& N = s.group.m_N;
    const SrpBytes& g = s.group.m_g;
    const SrpBytes& salt = s.account.m_salt;
    client.SetUserName("alice");
    server.SetUserName("alice");
    return client.SetParams(N.data(), N.size(), g.data(), g.size(), salt.data(), salt.size()) &&
           client.SetPassword("password123") &&
           server.SetParams(N.data(), N.size(), g.data(), g.size(), salt.data(), salt.size()) &&
           server.SetAuthenticator(s.account.m_verifier.data(), s.account.m_verifier.size());
}

// One complete exchange; false when the two sides disagree.
bool RunExchange(const Setup& s, const ExchangeInput& in)
{
    // New contexts for each exchange, so their set-up is part of the measured time.
    SrpContext client(SrpRole::Client), server(SrpRole::Server);
    SrpBytes A, B, clientK, serverK, M1, answer;
    // The order matters: each side needs the other's public key before its session key, and the
    // server checks the client's proof before making its answer. A failed step skips the rest.
    return SetUpPair(s, client, server) && client.MakePublicKeyFrom(in.aClient, A) &&
           server.MakePublicKeyFrom(in.aServer, B) && client.MakeSessionKey(B.data(), B.size(), clientK) &&
           server.MakeSessionKey(A.data(), A.size(), serverK) && client.MakeProof(M1) &&
           server.CheckProof(M1.data(), M1.size()) && server.MakeProof(answer) &&
           client.CheckProof(answer.data(), answer.size()) && clientK == serverK;
}

// The six exponentiations of each exchange as the engine does them: g^x, g^a, g^b, the client's
// S, v^u and the server's S.
void PreparePeer(Setup& s)
{
    BN_CTX* ctx = BN_CTX_new();
    s.N = Bn(s.group.m_N);
    BIGNUM* g = Bn(s.group.m_g);
    // Name and password joined by a colon, as main passes them to CreateSrpAccount; with other
    // text x would no longer match the verifier.
    SrpBytes inner = Sha(SrpBytes{'a', 'l', 'i', 'c', 'e', ':', 'p', 'a', 's', 's', 'w', 'o', 'r', 'd', '1', '2', '3'});
    BIGNUM* x = Bn(Sha(s.account.m_salt, inner));
    BIGNUM* v = Bn(s.account.m_verifier);
    for (const ExchangeInput& in : s.inputs) {
        BIGNUM* a = BN_bin2bn(in.aClient, sizeof(in.aClient), nullptr);
        // Done before a is first used, so A and the client's exponent below both contain the
        // addition.
        BN_add_word(a, 2048);
        BIGNUM* b = BN_bin2bn(in.aServer, sizeof(in.aServer), nullptr);
        BIGNUM *A = BN_new(), *B = BN_new(), *t = BN_new();
        BN_mod_exp(A, g, a, s.N, ctx);
        BN_mod_exp(B, g, b, s.N, ctx);
        // A copy, because BN_mul_word changes its operand and v is needed unchanged for the next
        // exchange. B becomes g^b + 3v mod N.
        BIGNUM* v3 = BN_dup(v);
        BN_mul_word(v3, 3);
        BN_mod_add(B, B, v3, s.N, ctx);
        // Sized to the numbers themselves, so a leading zero byte isn't hashed; padding would give
        // a different u.
        std::vector<uint8_t> aBytes(size_t(BN_num_bytes(A))), bBytes(size_t(BN_num_bytes(B)));
        BN_bn2bin(A, aBytes.data());
        BN_bn2bin(B, bBytes.data());
        BIGNUM* u = Bn(Sha(aBytes, bBytes));
        // Client: base B - 3v, exponent a + u x. Server: t = A v^u, then t^b.
        BIGNUM *base = BN_new(), *exp = BN_new(), *vu = BN_new();
        // Removing 3v leaves g^b, so the client's power is g^(b(a + ux)), the same value as the
        // server's (A v^u)^b.
        BN_mod_sub(base, B, v3, s.N, ctx);
        // The exponent stays a full integer; reducing it modulo N would change the power.
        BN_mul(exp, u, x, ctx);
        BN_add(exp, exp, a);
        BN_mod_exp(vu, v, u, s.N, ctx);
        BN_mod_mul(t, A, vu, s.N, ctx);
        s.pows.push_back({g, x});
        s.pows.push_back({g, a});
        s.pows.push_back({g, b});
        s.pows.push_back({base, exp});
        s.pows.push_back({v, u});
        s.pows.push_back({t, b});
        // Only the numbers that no entry of pows points to are freed here; the others are read by
        // the timed loop.
        BN_free(A);
        BN_free(B);
        BN_free(v3);
        BN_free(vu);
    }
    BN_CTX_free(ctx);
}

}  // namespace

int main()
{
    Setup s;
    const SrpBytes salt = {0xBE, 0xB2, 0x53, 0x79, 0xD1, 0xA8, 0x58, 0x1E, 0xB5, 0xA7};
    if (!TAV::CreateSrpAccount("alice", "password123", &salt, s.group, s.account))
        return 1;
    s.inputs.resize(kExchanges);
    // The secrets differ from run to run, but within a run both sides use the same ones.
    for (ExchangeInput& in : s.inputs) {
        TAV::SrpRandomBytes(in.aClient, sizeof(in.aClient));
        TAV::SrpRandomBytes(in.aServer, sizeof(in.aServer));
    }
    PreparePeer(s);

    bool bAgreed = true;
    auto engine = [&](int n) {
        // RunExchange stands before the && below so that it still runs after a disagreement; the
        // other way round, later exchanges would be skipped and the time would be too short.
        for (int i = 0; i < n; ++i)
            for (const ExchangeInput& in : s.inputs)
                bAgreed = RunExchange(s, in) && bAgreed;
    };
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* r = BN_new();
    // One call raises 200 * 6 = 1,200 powers, matching the 200 exchanges of one engine call.
    auto peer = [&](int n) {
        for (int i = 0; i < n; ++i)
            for (const PowInput& p : s.pows)
                BN_mod_exp(r, p.base, p.exp, s.N, ctx);
    };
    std::vector<double> ratios, engineSeconds;
    for (int round = 0; round < kRounds; ++round) {
        const auto [fEngine, fPeer] =
            TimeInTurn(round, [&] { return SecondsPerCall(engine); }, [&] { return SecondsPerCall(peer); });
        ratios.push_back(fEngine / fPeer);
        engineSeconds.push_back(fEngine);
    }
    // Checked after the timing; a single failed exchange in any round withholds the figures.
    if (!bAgreed) {
        std::printf("the exchanges did not agree\n");
        return 1;
    }
    // A call covers 200 exchanges, so a median of 0.5 s prints 400 per second.
    std::printf("%-40s %8.0f\n", "SRP exchanges (2048 bits) per second", kExchanges / Median(engineSeconds));
    PrintMedianRatio("SRP exchanges / OpenSSL BN_mod_exp", ratios);
    BN_free(r);
    BN_CTX_free(ctx);
    return 0;
}
