// SRP-6 over GMP and nettle's SHA-1: the built-in groups, radix-64 numerals, the group file reader, the client and server steps and account creation.
#include "Tav/Net/netSrp.h"

#include <gmp.h>
#include <nettle/memops.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "Platform/PlatformSystem.h"
#include "Tav/Net/netSrpEnginePrimes.h"

namespace TAV {

namespace {

// Lets a client and a server that share a password-derived verifier agree on a session key and
// prove it to each other. After SetUserName a context goes through SetParams, SetPassword or
// SetAuthenticator, MakePublicKey and MakeSessionKey; flags make a step fail when one it needs has
// not run. The client then calls MakeProof before CheckProof, the server the other way round. Two
// running SHA-1 hashes collect the exchanged bytes along the way, so the order of the updates is
// part of the result. A group is taken only if it equals a built-in one, whose index also selects
// a cached power table shared by all contexts.
constexpr const char kRadix64[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";
// The multiplier of SRP-6.
constexpr unsigned long kMultiplier = 3;
// Room for the largest group and the products formed on the way, so that a secret's limbs are
// never moved by a reallocation that would leave a copy behind.
constexpr mp_bitcnt_t kNumberBits = 8192 * 2 + 512;

// The First Oakley Group of RFC 2409 (768 bits).
constexpr const char* kOakley768 =
    "///////////93zgY8MZ2DCJ6Oek0t1pHAG9E28fdp7G22xwcEnER8b5A27cED0JT"
    "xvKPiyqwGnimAmfjybyKDq/XDMrjKS95v8MrTc9UViRqJ4BffZes8F//////////";

// The Second Oakley Group of RFC 2409 (1024 bits).
constexpr const char* kOakley1024 =
    "F//////////oG/QeY5emZJ4ncABWDmSqIa2JWYAPynq0Wk.fZiJco9HIWXvZZG4t"
    "U.L6RFDEaCRC2iARV9V53TFuJLjRL72HUI5jNPYNdx6z4n2wQOtxMiB/rosz0Qtx"
    "UuuQ/jQYP.bhfya4NnB7.P9A6PHxEPJWV//////////";

// The 1024-bit group of RFC 5054.
constexpr const char* kRfc5054_1024 =
    "Ewl2hcjiutMd3Fu2lgFnUXWSc67TVyy2vwYCKoS9MLsrdJVT9RgWTCuEqWJrfB6u"
    "E3LsE9GkOlaZabS7M29sj5TnzUqOLJMjiwEzArfiLr9WbMRANlF68N5AVLcPWvNx"
    "6Zjl3m5Scp0BzJBz9TkgfhzKJZ.WtP3Mv/67I/0wmRZ";

// The 1536-bit group of RFC 5054.
constexpr const char* kRfc5054_1536 =
    "dUyyhxav9tgnyIg65wHxkzkb7VIPh4o0lkwfOKiPp4rVJrzLRYVBtb76gKlaO7ef"
    "5LYGEw3G.4E0jbMxcYBetDy2YdpiP/3GWJInoBbvYHIRO9uBuxgsFKTKWu7RnR7y"
    "Tau/IrFTdQ4LY/q.AvoCzMxV0PKvD9Odso/LFIItn8PbTov3VMn/ZEH2SqhtpBUk"
    "WtmcIkEflhX/YY/fkBKfBbe27/zUaKUUZEUYZ2H2nlCL60.JIPeZJSzsu/xHDVcx";

// The 2048-bit group of RFC 5054.
constexpr const char* kRfc5054_2048 =
    "2iQzj1CagQc/5ctbuJYLWlhtAsPHc7xWVyCPAKFRLWKADpASkqe9djWPFWTNTdeJ"
    "tL8nAhImCn3Sr/IAdQ1FrGw0WvQUstPx3FO9KNcXOwisOQ1VlL.gheAHYfbYyBax"
    "XL.NcJx9TUwgWDT0hRzFzqSrdGGTN3FgSTA1v4QnHtEygNj3eZ.u0MThqWUaDiP8"
    "7nqha7XnT66bkTCkQ8.7T8L4KZjIImrNrUftedTTBi.WCi.zlrBxDuOM0da0JbUk"
    "QlXqvp0yvJAPpC11nxmmZOAbQOywZGmu9nhZNuwTlxjfIro0FOdthaDTuZRL9VL7"
    "MRPUDo/DQEyW.d4H.UIlzp";

// The 3072-bit group of RFC 5054 (the MODP prime of RFC 3526).
constexpr const char* kRfc5054_3072 =
    "///////////93zgY8MZ2DCJ6Oek0t1pHAG9E28fdp7G22xwcEnER8b5A27cED0JT"
    "xvKPiyqwGnimAmfjybyKDq/XDMrjKS95v8MrTc9UViRqJ4BffZVjQml/NBRq1hVj"
    "xZXh.rg9dwMkdoGHV4iVvaaePb7iv5izmW1ykA5ZlmMOsaWs75NJccaMFwZz9CzV"
    "WsLT8zoZhPOSOlDM88LIkvxLAGTmbfPjPmmrJagyc0JnT6m8oXWXV3AGNaOkDiux"
    "uvvtB1WEXWER9uEYx0UYZxN5NV1lJ5B9tYlBzfLO5nWvbKbywfLgvHNI9XYO.WKG"
    "5NAEMeggn2sjCnSD151wCwXL8QlV7BfaxFk515ZRxmgAwd5NNGOCVREN3uMcuUJ7"
    "g/MkZDi9CzSUZ9JWIYLXdSxZqYOQqkvhyI/w1jcA26JOTW9pFiXgP58VAnWNUo0C"
    "k.4NLtfXNMnt2OZ0kjb6uWZYJw1qvQinGzjR/E3z48vBWj4WgJhIol//////////";

// The 4096-bit group of RFC 5054 (the MODP prime of RFC 3526).
constexpr const char* kRfc5054_4096 =
    "F//////////oG/QeY5emZJ4ncABWDmSqIa2JWYAPynq0Wk.fZiJco9HIWXvZZG4t"
    "U.L6RFDEaCRC2iARV9V53TFuJLjRL72HUI5jNPYNdx6z4n2wQOtxMiB/rosz0Qtx"
    "UuuQ/jQYP.bhfya4NnB7.P9A6PHxEHRFS80VBYXOxy5cDf8DXnLqvff5Z.e/IJFN"
    "uDbNIFSewsM76BpLY25KhkUrIa7S9QMRMSCDKvAl9W4yNHi2CeO8Nmoa5v6BZREE"
    ".EUTomO3eO3coU3ekm7ee.rnLtmRqnIoTuho/QLM1SOEPL9VEgLQkKLqYOOcFe54"
    "1LoZbgAgiGjhJCN3GHGUZEeLI6htnowPEpxXGHOs.yAYkfnLrq637spbm.5fk7an"
    "wlrhepR2JFN7eoKu4ebOPtEuz8c6jBkQ/4l.WRPYWXas7O2Spx8QcHI7oiO5tiW3"
    "BlX5rTwOLriTmc8mBhPHk88ua.WTEMhCKFRM/pW/H2EIuBH8AaX204QSZmIfuVcr"
    "uXncX2zkbiccSCd66hquZmQb6WqjXKBsYM3wSegr4pesxl2smJUZlakZlmK7xxAf"
    "YXyMKTEQy1TcRAMJw2Gmw8ZEw66KLldxHzXAN3EujUlk1lTTY5mI1pG1f4drR1Qg"
    "PEqwfYDZzt1Xl.tt92cm8zDz3N9D0OncV//////////";

// The 6144-bit group of RFC 5054 (the MODP prime of RFC 3526).
constexpr const char* kRfc5054_6144 =
    "///////////93zgY8MZ2DCJ6Oek0t1pHAG9E28fdp7G22xwcEnER8b5A27cED0JT"
    "xvKPiyqwGnimAmfjybyKDq/XDMrjKS95v8MrTc9UViRqJ4BffZVjQml/NBRq1hVj"
    "xZXh.rg9dwMkdoGHV4iVvaaePb7iv5izmW1ykA5ZlmMOsaWs75NJccaMFwZz9CzV"
    "WsLT8zoZhPOSOlDM88LIkvxLAGTmbfPjPmmrJagyc0JnT6m8oXWXV3AGNaOkDiux"
    "uvvtB1WEXWER9uEYx0UYZxN5NV1lJ5B9tYlBzfLO5nWvbKbywfLgvHNI9XYO.WKG"
    "5NAEMeggn2sjCnSD151wCwXL8QlV7BfaxFk515ZRxmgAwd5NNGOCVREN3uMcuUJ7"
    "g/MkZDi9CzSUZ9JWIYLXdSxZqYOQqkvhyI/w1jcA26JOTW9pFiXgP58VAnWNUo0C"
    "k.4NLtfXNMnt2OZ0kjb6uWZYJw1qvQinGzjR/E3z48vBWj4WgI480HfoF1AdX.RN"
    "Y76Q4BswMoQPmoSOQlJYF1gKQ3Is5GlQ9OFfoYhKJEZRkyBR1DwE.IwE/1GVligc"
    "A7nPHqvhm5sPifPFe933eYCxeOPHM.Vj7s4fSCxYrw.u6zrs8N187D06aIVLi5gf"
    "axJgc8sFtS66/xVSaAR0ZqtqDSaq0eIIDiFwjD9yS2R1rDooO2P6tibr7dOzkZUz"
    ".F.K1gsUKmxbspWlGJ01hh1gK.sG9zWn5vSdi8PQYHZQFjlhpviKxKJERBhErBiR"
    "styKH.RC9Kip855HAzUlGc.uz04tZDA/MOFA0SPBakpmCkeLqN8T0/I2ryvkTFxs"
    "rLvmBqQO38Arg40na0iSdbddoN..n.Zp8wbwVZRCYBuF7KMt/rXQnKlK1x8hGLIg"
    "p8zjVhz8uTWKp5xI3u0tuAUN5Uxoc.Ce1g7LYxV5sdRrKAezYX./yEiPpB6Z4zLS"
    "sbR9x2xobZ8uV.ZNRZm4Q0G.ZsO/I63k4hyjMmjqTDRcbFaURSn09F//////////";

// The 8192-bit group of RFC 5054 (the MODP prime of RFC 3526).
constexpr const char* kRfc5054_8192 =
    "3//////////yaFsg8XQC8qnCPYYu3S7D4f0au8YcVCT08BlgOx4viYKKe8UOuq1D"
    "tlbHcppJf36p0h2ctoNnGtJ.4rRMrHmaNaXRLsObv.nlHCGkccD.rh2/zSjlG6j."
    "tkE6lxMecVfQwV915yIn/cIIXcKUpaMpt207oueME/1PZQI3OSLTEQQHO/gFqapr"
    ".3PLqZtAEjbXnYyrOWXLAxdjKf1t2Mbcrd33LEIhoO1F5qR0ZA625yCf1UHYuspZ"
    "lZddSi60w60vidWwBi1wAFjSLTy6zCKidUAylsbLWN63cLINpgbMhb5T8c69Zw1H"
    "0LSevQYgh4BQqp5mq4K7epg5KXgzySkcJi.uK4MDll2ehgSLTT1WnzivSFXQRXvC"
    "UhzQwCsmaprnwCbE1A9M6TpkFI9XhIxclnB/e6sOe8PDXs0dC.o6faKXyh61Tx80"
    "oxuHTNUc5TR7S9YC2wsKRY2E9Fe7Jbgp53srlyuFqGZak2qI2f8GW16d8y4gU7vj"
    "U8SPeGlRfR9fd39nXgzE8y6fHeDBOL2zebW.dAAjHCwDkxmji4texvBexy51..og"
    "OeV5b7Jcl0NPcoba.WaCEY8pkXXb5Rv.qVOIbmpkBNhxWRtNOXS4WSq0QH9zMmMg"
    "cJjEgOZO/TmOR/jzoGfi2FJVGroJG2X98sm/gqqdnm9i7KtB9W9aRUoNKUTZswDx"
    "tu/vG6hPvJ3kNRE2z1C06ki6fJxP0ds34NboUmXbg96De.s.lFcnJjHCvikixKkn"
    "lRVnH7vimbIpCWKL4hrwz2RxZq0JUCqhzPWye1nakIxF0owXNHSXq3z8BNpcvq/l"
    "RLNd0lHfWCWhMeG36G2noUMUV9Vxx7wFCZgNf.Dio8lWyTHRV/M5h5IzG7iYj1LA"
    "hCZsr.lqZXs1JCNj8FW3VWfvSLxlARuoW6eTMBjyNQTlLGgZsA7x/mwndCiQCJrL"
    "pQLidiBlAMCZX/wDTkF0He13wFPZz8OEuIlorR2tHqrkQK.HvjlX5PTAEIRnB.vU"
    "GuTtosgJBVZDY.nD1pkJ6wEyWojesTqm1q7wU/Yln7xILszfDhf2HcEgjZd5hazM"
    "Wq8xHqA/79U2EF5ilZdMKju/sullo4YjaY8Yu4f0Dy1nFhLwWQ8/37D7FyP6pgC6"
    "jBoyY6BuE5tVgTIt.Ym8VeUMWp0.rRtJe6Appriw9ufcqg4/W/HFWjtp4Eu7IhQZ"
    "P5b.YPe2LTmMJp7CK8HeKT.Qj86LtjVg6nrH2zVkTDS/hpQyCUpw9eDP16zEk7dv"
    "902KEBI1niruYQ02xLxZWhoHaDflm2RaULMEH7LdVfgfumKE9sLfJVo1zMw82vRd"
    "5WoO3TcEtJt///////////";

// A group as written in the source: N as radix-64 text and the generator as a small number.
// GetSrpBuiltInGroup stores m_uG in a single byte, so it must stay below 256.
struct BuiltInEntry {
    const char* m_szN;
    unsigned m_uG;
};

// The position in this table is the group's index everywhere: in GetSrpBuiltInGroup, in the result
// of FindAcceptedSrpGroup, in m_uGroup and in the fixed-base tables. Entry 0 also answers for an
// index out of range. Each modulus must be odd, as the constant-time GMP calls require, and must
// fit the room set by kNumberBits.
const BuiltInEntry s_aBuiltIn[kSrpBuiltInGroupCount] = {
    {SrpEnginePrimes::k512, 2},
    {SrpEnginePrimes::k640, 2},
    {SrpEnginePrimes::k768, 2},
    {kOakley768, 7},
    {kRfc5054_1024, 2},
    {kOakley1024, 5},
    {SrpEnginePrimes::k1280, 2},
    {kRfc5054_1536, 2},
    {kRfc5054_2048, 2},
    {kRfc5054_3072, 5},
    {kRfc5054_4096, 5},
    {kRfc5054_6144, 5},
    {kRfc5054_8192, 19},
};

int Radix64Value(char c)
{
    // A zero character has to be sorted out first: strchr also finds the terminator of kRadix64
    // and would report it as digit 64.
    const char* p = c ? std::strchr(kRadix64, c) : nullptr;
    return p ? int(p - kRadix64) : -1;
}

void Wipe(void* p, size_t uLen)
{
    // The volatile access keeps the compiler from dropping these writes as dead stores, which it
    // may do with a memset on memory that is about to be released.
    volatile uint8_t* q = static_cast<volatile uint8_t*>(p);
    while (uLen--)
        *q++ = 0;
}

void WipeNumber(mpz_t z)
{
    // Clears the whole allocation, not just the limbs in use, because a number that has shrunk
    // still has old limbs above its current size. Setting the value to 0 afterwards makes the size
    // field agree with the cleared limbs.
    Wipe(z->_mp_d, size_t(z->_mp_alloc) * sizeof(mp_limb_t));
    mpz_set_ui(z, 0);
}

// Big-endian and without leading zero bytes. For 0 the buffer starts with one byte, but mpz_export
// writes nothing and reports a count of 0, so the result is empty.
SrpBytes ToBytes(const mpz_t z)
{
    SrpBytes out((mpz_sizeinbase(z, 2) + 7) / 8);
    size_t uCount = 0;
    mpz_export(out.data(), &uCount, 1, 1, 1, 0, z);
    out.resize(uCount);
    return out;
}

// Reads big-endian bytes. Leading zero bytes do not change the value, and a length of 0 gives 0.
void FromBytes(mpz_t z, const uint8_t* p, size_t uLen)
{
    mpz_import(z, uLen, 1, 1, 1, 0, p);
}

void HashUpdate(sha1_ctx& ctx, const void* p, size_t uLen)
{
    sha1_update(&ctx, uLen, static_cast<const uint8_t*>(p));
}

void HashUpdate(sha1_ctx& ctx, const SrpBytes& bytes)
{
    HashUpdate(ctx, bytes.data(), bytes.size());
}

// The digest of a running hash so far; the hash itself goes on.
void PeekDigest(const sha1_ctx& ctx, uint8_t aDigest[SHA1_DIGEST_SIZE])
{
    // sha1_digest resets the context it finishes, so the digest is taken from a copy. The copy
    // holds the same secret-dependent state as the original and is wiped for that reason.
    sha1_ctx copy = ctx;
    sha1_digest(&copy, SHA1_DIGEST_SIZE, aDigest);
    Wipe(&copy, sizeof(copy));
}

// MGF1 of PKCS #1 over SHA-1, cut to kSrpKeyBytes.
void Mgf1Sha1(const SrpBytes& seed, uint8_t aOut[kSrpKeyBytes])
{
    // Two digests give 40 bytes, so kSrpKeyBytes must not exceed 40. Block i is SHA1(seed | i),
    // with i as a 4-byte big-endian counter; a longer key would need more rounds here.
    uint8_t aBlock[2 * SHA1_DIGEST_SIZE];
    for (uint8_t uCounter = 0; uCounter < 2; ++uCounter) {
        const uint8_t aCounter[4] = {0, 0, 0, uCounter};
        sha1_ctx ctx;
        sha1_init(&ctx);
        HashUpdate(ctx, seed);
        HashUpdate(ctx, aCounter, sizeof(aCounter));
        sha1_digest(&ctx, SHA1_DIGEST_SIZE, aBlock + uCounter * SHA1_DIGEST_SIZE);
        Wipe(&ctx, sizeof(ctx));
    }
    std::memcpy(aOut, aBlock, kSrpKeyBytes);
    Wipe(aBlock, sizeof(aBlock));
}

// base^exp mod N for a secret exponent: time and memory pattern independent of its bits. The
// modulus is odd (every accepted group's is); an exponent of 0 gives 1.
void PowSecret(mpz_t result, const mpz_t base, const mpz_t exp, const mpz_t N)
{
    // mpz_powm_sec requires an exponent greater than 0, so the case of 0 is answered here.
    if (mpz_sgn(exp) == 0)
        mpz_set_ui(result, 1);
    else
        mpz_powm_sec(result, base, exp, N);
}

// g^e mod N for the secret exponents with base g (x, a, b): a fixed-base table per group holds
// g^(d * 2^(4k)) for every digit d of 4 bits and window k, so an exponentiation is one
// multiplication per window, each with an entry picked by a scan of all 16 (no squarings, and
// time and memory pattern independent of the exponent's bits). Built on first use per group.
constexpr int kWindowBits = 4;
// One entry for each value of a 4-bit digit, 0 to 15. Entry 0 holds 1, so a zero digit costs the
// same multiplication as any other.
constexpr int kWindowEntries = 1 << kWindowBits;
constexpr int kWindows = 80;  // exponents of up to 320 bits: a, b and x of every group
// 320 bits make 5 limbs of 64 bits or 10 of 32. The limb size must be a multiple of kWindowBits:
// then no digit straddles two limbs, and PowFixedBase can read each one with a single shift.
constexpr mp_size_t kExpLimbs = kWindows * kWindowBits / GMP_NUMB_BITS;

// The powers of one group's generator, 80 windows of 16 entries, each padded to the length of N. A
// 1024-bit group with 64-bit limbs has 16 limbs per entry, so 80 * 16 * 16 = 20480 limbs or 160
// KB.
struct FixedBaseTable {
    mp_size_t m_n = 0;                 // limbs of N
    std::vector<mp_limb_t> m_N;        // N in m_n limbs
    std::vector<mp_limb_t> m_entries;  // [window][digit][limb]
};

// Works only on the public values N and g, so ordinary GMP arithmetic with variable timing will do
// here. The secret exponent comes in later, in PowFixedBase.
FixedBaseTable BuildFixedBaseTable(const SrpGroup& group)
{
    FixedBaseTable t;
    mpz_t N, base, entry;
    mpz_inits(N, base, entry, nullptr);
    FromBytes(N, group.m_N.data(), group.m_N.size());
    FromBytes(base, group.m_g.data(), group.m_g.size());
    t.m_n = mp_size_t(mpz_size(N));
    t.m_N.resize(size_t(t.m_n));
    // mpz_getlimbn gives 0 for a limb beyond a number's size. That pads short values to m_n limbs
    // here and in the entries below, as the fixed-length mpn functions need.
    for (mp_size_t i = 0; i < t.m_n; ++i)
        t.m_N[size_t(i)] = mpz_getlimbn(N, i);
    t.m_entries.assign(size_t(kWindows * kWindowEntries * t.m_n), 0);
    // On entering window k, base is g^(16^k) mod N. The inner loop stores entry before multiplying
    // it, so the slots receive base^0 to base^15, and after the last round entry is base^16, the
    // base of the next window.
    for (int k = 0; k < kWindows; ++k) {
        mpz_set_ui(entry, 1);
        for (int d = 0; d < kWindowEntries; ++d) {
            mp_limb_t* pOut = &t.m_entries[size_t((k * kWindowEntries + d) * t.m_n)];
            for (mp_size_t i = 0; i < t.m_n; ++i)
                pOut[i] = mpz_getlimbn(entry, i);
            mpz_mul(entry, entry, base);
            mpz_mod(entry, entry, N);
        }
        mpz_set(base, entry);  // g^(16 * 2^(4k)) = g^(2^(4(k + 1)))
    }
    mpz_clears(N, base, entry, nullptr);
    return t;
}

// uGroup must be a valid built-in index, since it is used here unchecked; SetParams gets it from
// FindAcceptedSrpGroup.
const FixedBaseTable& GetFixedBaseTable(size_t uGroup)
{
    static std::mutex s_lock;
    static std::unique_ptr<FixedBaseTable> s_tables[kSrpBuiltInGroupCount];
    // The lock is held while a table is built, so threads that ask at the same time wait and each
    // table is built once. The returned reference outlives the lock because a finished table is
    // never replaced or changed.
    std::lock_guard<std::mutex> lock(s_lock);
    if (!s_tables[uGroup])
        s_tables[uGroup] = std::make_unique<FixedBaseTable>(BuildFixedBaseTable(GetSrpBuiltInGroup(uGroup)));
    return *s_tables[uGroup];
}

// result = g^exp mod N through the table; false (nothing done) for an exponent beyond its windows.
bool PowFixedBase(mpz_t result, const FixedBaseTable& t, const mpz_t exp)
{
    // Higher bits would have no window and would be silently ignored, giving a wrong power, so the
    // caller has to take another way. Exactly 320 bits still fit.
    if (mpz_sizeinbase(exp, 2) > size_t(kWindows * kWindowBits))
        return false;
    const mp_size_t n = t.m_n;
    mp_limb_t aExp[kExpLimbs];
    for (mp_size_t i = 0; i < kExpLimbs; ++i)
        aExp[i] = mpz_getlimbn(exp, i);
    // One scratch area serves both the multiplication and the reduction, so it takes the larger of
    // the two needs.
    const mp_size_t uScratch = std::max(mpn_sec_mul_itch(n, n), mpn_sec_div_r_itch(2 * n, n));
    std::vector<mp_limb_t> acc(size_t(n), 0), picked(size_t(n), 0), product(size_t(2 * n), 0), scratch(size_t(uScratch), 0);
    acc[0] = 1;
    // Multiplies the entries picked for the digits, with acc starting at 1. For the exponent 37 =
    // 0x25, window 0 gives g^5 and window 1 gives g^(2 * 16), together g^37; the other 78 windows
    // multiply by 1. All 80 rounds run whatever the exponent, so its length does not show in the
    // time.
    for (int k = 0; k < kWindows; ++k) {
        const int nBit = k * kWindowBits;
        const mp_size_t uDigit = mp_size_t((aExp[nBit / GMP_NUMB_BITS] >> (nBit % GMP_NUMB_BITS)) & (kWindowEntries - 1));
        // Reads all 16 entries of the window and keeps the wanted one. Indexing the table with the
        // digit directly would reveal it through the memory that is touched.
        mpn_sec_tabselect(picked.data(), &t.m_entries[size_t(k * kWindowEntries * n)], n, kWindowEntries, uDigit);
        mpn_sec_mul(product.data(), acc.data(), n, picked.data(), n, scratch.data());
        // Leaves the remainder in the low n limbs of product, which the next line copies back into
        // acc. The top limb of the divisor must not be 0; m_n comes from mpz_size, so it is not.
        mpn_sec_div_r(product.data(), 2 * n, t.m_N.data(), n, scratch.data());
        std::copy(product.begin(), product.begin() + n, acc.begin());
    }
    // acc has its least significant limb first, hence the order of -1. The import also drops
    // leading zero limbs, so the result is an ordinary mpz number again.
    mpz_import(result, size_t(n), -1, sizeof(mp_limb_t), 0, 0, acc.data());
    // These buffers hold the exponent and values derived from it, and the vectors would release
    // their memory without erasing it.
    Wipe(aExp, sizeof(aExp));
    for (std::vector<mp_limb_t>* p : {&acc, &picked, &product, &scratch})
        Wipe(p->data(), p->size() * sizeof(mp_limb_t));
    return true;
}

// g^exp mod N for a secret exponent of an accepted group's generator.
void PowBaseG(mpz_t result, const mpz_t exp, const mpz_t g, const mpz_t N, size_t uGroup)
{
    // Only an exponent over 320 bits takes the second path, for example a long x that a client
    // passes to SetAuthenticator. Both paths give the same number.
    if (!PowFixedBase(result, GetFixedBaseTable(uGroup), exp))
        PowSecret(result, g, exp, N);
}

}  // namespace

// The context's numbers, all made with room enough that none is reallocated.
struct SrpContext::Numbers {
    // secret is the side's own a or b, pub its own A or B, and tmp takes the peer's value modulo
    // N. base and exp hold the parts of the exponentiation that gives S.
    mpz_t N, g, v, x, secret, pub, u, S, base, exp, tmp;
    Numbers()
    {
        for (mpz_ptr z : All())
            mpz_init2(z, kNumberBits);
    }
    ~Numbers()
    {
        for (mpz_ptr z : All()) {
            // mpz_clear releases the limbs without erasing them, so the wipe has to come first.
            WipeNumber(z);
            mpz_clear(z);
        }
    }
    // The constructor and destructor reach the numbers only through this list. A number added to
    // the struct but not here would be used uninitialized and never wiped or freed.
    std::array<mpz_ptr, 11> All() { return {N, g, v, x, secret, pub, u, S, base, exp, tmp}; }
};

// Client: m_first is the proof hash H1, m_second the check hash H2. Server: m_first the first-proof
// hash, m_second the answer's hash.
struct SrpContext::Hashes {
    // After MakeSessionKey both sides hold the same input here: SHA1(N) xor SHA1(g), SHA1(user
    // name), salt, A, B and the session key. Its digest is the client's proof M1.
    sha1_ctx m_first;
    sha1_ctx m_second;
};

// Decodes all groups on the first call; the initialization of a local static is thread-safe. An
// index out of range gets group 0 and no error, so callers that must notice it have to check it
// themselves.
const SrpGroup& GetSrpBuiltInGroup(size_t uIndex)
{
    static const std::vector<SrpGroup> s_groups = [] {
        std::vector<SrpGroup> groups(kSrpBuiltInGroupCount);
        for (size_t i = 0; i < kSrpBuiltInGroupCount; ++i) {
            groups[i].m_N = DecodeSrpRadix64(s_aBuiltIn[i].m_szN);
            groups[i].m_g = {uint8_t(s_aBuiltIn[i].m_uG)};
        }
        return groups;
    }();
    return s_groups[uIndex < kSrpBuiltInGroupCount ? uIndex : 0];
}

// Compares the bytes exactly, so an N or g sent with a leading zero byte does not match even
// though its value is the same. Returns the built-in index, or -1 for no match.
int FindAcceptedSrpGroup(const uint8_t* pN, size_t uNLen, const uint8_t* pG, size_t uGLen)
{
    for (size_t i = 0; i < kSrpBuiltInGroupCount; ++i) {
        const SrpGroup& group = GetSrpBuiltInGroup(i);
        // Smaller groups stay in the table and can be had from GetSrpBuiltInGroup, but they are
        // not accepted for an exchange.
        if (group.m_N.size() * 8 < kSrpMinModulusBits)
            continue;
        if (group.m_N.size() == uNLen && group.m_g.size() == uGLen && std::memcmp(group.m_N.data(), pN, uNLen) == 0 &&
            std::memcmp(group.m_g.data(), pG, uGLen) == 0)
            return int(i);
    }
    return -1;
}

bool IsAcceptedSrpGroup(const uint8_t* pN, size_t uNLen, const uint8_t* pG, size_t uGLen)
{
    return FindAcceptedSrpGroup(pN, uNLen, pG, uGLen) >= 0;
}

// Skips leading blanks and reads digits up to the first other character, whose index goes to pUsed
// with the skipped blanks counted in. The result is big-endian without leading zeros, so it is
// empty both for a value of 0 and for text without digits.
SrpBytes DecodeSrpRadix64(std::string_view text, size_t* pUsed)
{
    size_t uPos = 0;
    while (uPos < text.size() && (text[uPos] == ' ' || text[uPos] == '\t' || text[uPos] == '\n'))
        ++uPos;
    size_t uEnd = uPos;
    while (uEnd < text.size() && Radix64Value(text[uEnd]) >= 0)
        ++uEnd;
    if (pUsed)
        *pUsed = uEnd;
    // Six bits a digit, packed from the least significant end.
    SrpBytes out((uEnd - uPos) * 6 / 8 + 1, 0);
    // Fills out from its end. For "10" the buffer has 12 / 8 + 1 = 2 bytes: digit 0 gives 6 zero
    // bits, digit 1 adds 64, the low byte 0x40 is stored, and the 4 bits left over give a 0 that
    // is stripped below.
    size_t uByte = out.size();
    uint32_t uAcc = 0;
    int nBits = 0;
    for (size_t i = uEnd; i > uPos; --i) {
        uAcc |= uint32_t(Radix64Value(text[i - 1])) << nBits;
        nBits += 6;
        while (nBits >= 8) {
            out[--uByte] = uint8_t(uAcc);
            uAcc >>= 8;
            nBits -= 8;
        }
    }
    // The spare byte from the size formula takes these leftover bits. When the digits fill whole
    // bytes it stays 0 and is stripped as well.
    if (nBits > 0)
        out[--uByte] = uint8_t(uAcc);
    size_t uZeros = 0;
    while (uZeros < out.size() && out[uZeros] == 0)
        ++uZeros;
    out.erase(out.begin(), out.begin() + ptrdiff_t(uZeros));
    return out;
}

// The reverse of DecodeSrpRadix64: digits are gathered from the least significant end and turned
// round at the end. The byte 0x40 gives '0' from its low 6 bits, then '1' from the 2 left over,
// and so "10". Leading zeros are dropped and an empty input gives "0", so the original byte length
// is not kept.
std::string EncodeSrpRadix64(const uint8_t* p, size_t uLen)
{
    std::string digits;
    uint32_t uAcc = 0;
    int nBits = 0;
    for (size_t i = uLen; i > 0; --i) {
        uAcc |= uint32_t(p[i - 1]) << nBits;
        nBits += 8;
        while (nBits >= 6) {
            digits.push_back(kRadix64[uAcc & 63]);
            uAcc >>= 6;
            nBits -= 6;
        }
    }
    if (nBits > 0)
        digits.push_back(kRadix64[uAcc & 63]);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    if (digits.empty())
        digits = "0";
    return std::string(digits.rbegin(), digits.rend());
}

// Reads lines of the form index:N:g, where another colon and more text may follow g. Lines that do
// not fit are skipped, and out and pIndex are written only for a line that fits entirely. The
// group is not compared with the accepted ones here; SetParams does that.
bool SrpGroupReader::Next(SrpGroup& out, uint64_t* pIndex)
{
    while (m_uPos < m_text.size()) {
        size_t uEnd = m_text.find_first_of("\r\n", m_uPos);
        if (uEnd == std::string_view::npos)
            uEnd = m_text.size();
        std::string_view line = m_text.substr(m_uPos, uEnd - m_uPos);
        // May end up one past the end of the text, which the loop condition covers. With CR LF
        // line ends the LF leaves an empty line behind, skipped for want of a colon.
        m_uPos = uEnd + 1;

        size_t uColon = line.find(':');
        // At most 15 digits keep the index below 10^15, so the sum in uIndex cannot overflow.
        if (uColon == 0 || uColon == std::string_view::npos || uColon > 15)
            continue;
        uint64_t uIndex = 0;
        bool bDigits = true;
        for (size_t i = 0; i < uColon; ++i) {
            bDigits = bDigits && line[i] >= '0' && line[i] <= '9';
            // Also runs for characters that are no digits; the unsigned arithmetic just wraps, and
            // bDigits makes sure the value is thrown away.
            uIndex = uIndex * 10 + uint64_t(line[i] - '0');
        }
        if (!bDigits || uIndex == 0)
            continue;
        std::string_view rest = line.substr(uColon + 1);
        size_t uUsed = 0;
        SrpBytes N = DecodeSrpRadix64(rest, &uUsed);
        // N has to be followed directly by a colon. A blank between them stops the decoder early
        // and the line is skipped, while blanks before N are allowed.
        if (N.empty() || uUsed >= rest.size() || rest[uUsed] != ':')
            continue;
        rest = rest.substr(uUsed + 1);
        SrpBytes g = DecodeSrpRadix64(rest, &uUsed);
        if (g.empty() || (uUsed < rest.size() && rest[uUsed] != ':'))
            continue;
        out.m_N = std::move(N);
        out.m_g = std::move(g);
        if (pIndex)
            *pIndex = uIndex;
        return true;
    }
    return false;
}

bool SrpRandomBytes(void* pBuffer, size_t uCount)
{
    return PLAT::GetRandomBytes(pBuffer, uCount);
}

void SrpSha1(const void* p, size_t uLen, uint8_t aDigest[20])
{
    sha1_ctx ctx;
    sha1_init(&ctx);
    HashUpdate(ctx, p, uLen);
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, aDigest);
}

SrpContext::SrpContext(SrpRole role) : m_role(role), m_pNum(new Numbers), m_pHash(new Hashes)
{
    // m_second is started only here, whereas SetParams starts m_first afresh.
    sha1_init(&m_pHash->m_first);
    sha1_init(&m_pHash->m_second);
}

SrpContext::~SrpContext()
{
    Wipe(m_aKey, sizeof(m_aKey));
    Wipe(m_aProof, sizeof(m_aProof));
    // Hashes has no destructor of its own, and its states have taken in the session key. The
    // numbers are wiped by ~Numbers.
    Wipe(m_pHash.get(), sizeof(Hashes));
}

// Has to come before SetParams and SetPassword: both hash the name as it is at that moment, and a
// later change would not reach those hashes.
void SrpContext::SetUserName(std::string_view name)
{
    m_userName.assign(name);
}

// Stores the group and salt and starts the proof hash with SHA1(N) xor SHA1(g), SHA1(user name)
// and the salt. An empty salt is allowed as long as the pointer is not null.
bool SrpContext::SetParams(const uint8_t* pN, size_t uNLen, const uint8_t* pG, size_t uGLen, const uint8_t* pSalt, size_t uSaltLen)
{
    if (!pN || !pG || !pSalt || uNLen == 0 || uGLen == 0)
        return false;
    // Only the accepted groups: each is a safe prime of at least kSrpMinModulusBits with a known
    // generator, so no peer can steer the exchange into a weak or even modulus.
    const int nGroup = FindAcceptedSrpGroup(pN, uNLen, pG, uGLen);
    if (nGroup < 0)
        return false;
    m_uGroup = size_t(nGroup);
    FromBytes(m_pNum->N, pN, uNLen);
    FromBytes(m_pNum->g, pG, uGLen);
    m_salt.assign(pSalt, pSalt + uSaltLen);
    m_bHasGroup = true;

    uint8_t aHashN[SHA1_DIGEST_SIZE], aHashG[SHA1_DIGEST_SIZE], aHashUser[SHA1_DIGEST_SIZE];
    SrpSha1(pN, uNLen, aHashN);
    SrpSha1(pG, uGLen, aHashG);
    for (size_t i = 0; i < SHA1_DIGEST_SIZE; ++i)
        aHashN[i] ^= aHashG[i];
    SrpSha1(m_userName.data(), m_userName.size(), aHashUser);
    sha1_ctx& first = m_pHash->m_first;
    // Starting the hash again here drops whatever an earlier call had put in.
    sha1_init(&first);
    HashUpdate(first, aHashN, sizeof(aHashN));
    HashUpdate(first, aHashUser, sizeof(aHashUser));
    HashUpdate(first, m_salt);
    return true;
}

// The bytes mean different things for the two roles: for a client they are x, from which v is
// computed because MakeSessionKey needs both; for a server they are the stored verifier v, reduced
// modulo N.
bool SrpContext::SetAuthenticator(const uint8_t* p, size_t uLen)
{
    if (!p || !HasGroup())
        return false;
    Numbers& n = *m_pNum;
    if (m_role == SrpRole::Client) {
        FromBytes(n.x, p, uLen);
        PowBaseG(n.v, n.x, n.g, n.N, m_uGroup);
        m_bHasX = true;
    } else {
        FromBytes(n.v, p, uLen);
        mpz_mod(n.v, n.v, n.N);
    }
    m_bHasVerifier = true;
    return true;
}

// x = SHA1(salt | SHA1(user name ":" password)) and v = g^x mod N. It works in either role;
// CreateSrpAccount uses it with a server context to get at v.
bool SrpContext::SetPassword(std::string_view password)
{
    if (!HasGroup())
        return false;
    uint8_t aInner[SHA1_DIGEST_SIZE], aX[SHA1_DIGEST_SIZE];
    sha1_ctx ctx;
    sha1_init(&ctx);
    HashUpdate(ctx, m_userName.data(), m_userName.size());
    HashUpdate(ctx, ":", 1);
    HashUpdate(ctx, password.data(), password.size());
    // sha1_digest also resets ctx, so the outer hash below starts fresh without another sha1_init.
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, aInner);
    HashUpdate(ctx, m_salt);
    HashUpdate(ctx, aInner, sizeof(aInner));
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, aX);
    Numbers& n = *m_pNum;
    FromBytes(n.x, aX, sizeof(aX));
    PowBaseG(n.v, n.x, n.g, n.N, m_uGroup);
    Wipe(aInner, sizeof(aInner));
    Wipe(aX, sizeof(aX));
    Wipe(&ctx, sizeof(ctx));
    m_bHasX = true;
    m_bHasVerifier = true;
    return true;
}

// Draws a fresh secret and fails if no random bytes can be had. The local copy is wiped in either
// case; the context keeps its own in n.secret.
bool SrpContext::MakePublicKey(SrpBytes& out)
{
    uint8_t aSecret[kSrpSecretBytes];
    bool bOk = SrpRandomBytes(aSecret, sizeof(aSecret)) && MakePublicKeyFrom(aSecret, out);
    Wipe(aSecret, sizeof(aSecret));
    return bOk;
}

bool SrpContext::MakePublicKeyFrom(const uint8_t aSecret[kSrpSecretBytes], SrpBytes& out)
{
    // Works once per context. A second call would replace the secret behind a key that may already
    // be sent and, on the client, put another A into the running hashes.
    if (!HasGroup() || !m_bHasVerifier || m_bHasPublic)
        return false;
    Numbers& n = *m_pNum;
    FromBytes(n.secret, aSecret, kSrpSecretBytes);
    if (m_role == SrpRole::Client) {
        // a = the random number plus the bit length of N, so never 0.
        mpz_add_ui(n.secret, n.secret, mpz_sizeinbase(n.N, 2));
        PowBaseG(n.pub, n.secret, n.g, n.N, m_uGroup);
    } else {
        if (mpz_sgn(n.secret) == 0)
            return false;
        // B = (3 v + g^b) mod N.
        PowBaseG(n.pub, n.secret, n.g, n.N, m_uGroup);
        // v is added three times to g^b before the reduction. With N = 23, v = 10 and g^b = 8 the
        // sum is 38, so B = 15.
        mpz_addmul_ui(n.pub, n.v, kMultiplier);
        mpz_mod(n.pub, n.pub, n.N);
    }
    m_public = ToBytes(n.pub);
    // The client knows A first, so it enters the hashes here. The server does not have it yet and
    // adds A and B in MakeSessionKey, which gives the same order on both sides.
    if (m_role == SrpRole::Client) {
        HashUpdate(m_pHash->m_first, m_public);
        HashUpdate(m_pHash->m_second, m_public);
    }
    m_bHasPublic = true;
    out = m_public;
    return true;
}

// Derives the session key from the peer's public value, once per context. The running hashes take
// the public values before those are judged, so after a refused value a new exchange needs a new
// context.
bool SrpContext::MakeSessionKey(const uint8_t* pPeer, size_t uLen, SrpBytes& out)
{
    Numbers& n = *m_pNum;
    if (!pPeer || !m_bHasPublic || m_bHasKey || (m_role == SrpRole::Client && !m_bHasX))
        return false;
    // Limits the peer's value to the byte length of N. A number from N upwards can still fit and
    // is reduced below.
    if (uLen > (mpz_sizeinbase(n.N, 2) + 7) / 8)
        return false;
    m_peerPublic.assign(pPeer, pPeer + uLen);
    const SrpBytes& A = m_role == SrpRole::Client ? m_public : m_peerPublic;
    const SrpBytes& B = m_role == SrpRole::Client ? m_peerPublic : m_public;
    // u = SHA1(A | B), both as sent.
    uint8_t aU[SHA1_DIGEST_SIZE];
    sha1_ctx ctx;
    sha1_init(&ctx);
    HashUpdate(ctx, A);
    HashUpdate(ctx, B);
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, aU);
    FromBytes(n.u, aU, sizeof(aU));

    // The peer's value is judged modulo N: a value and the same value plus N alike.
    FromBytes(n.tmp, pPeer, uLen);
    mpz_mod(n.tmp, n.tmp, n.N);
    if (m_role == SrpRole::Client) {
        HashUpdate(m_pHash->m_first, B);
        // A multiple of N would leave nothing of the server's g^b in the base, so S would no
        // longer depend on the server's secret.
        if (mpz_sgn(n.tmp) == 0)
            return false;
        // S = (B - 3 v)^(a + u x) mod N, the base taken as B + 3 (N - v) reduced mod N.
        mpz_sub(n.base, n.N, n.v);
        mpz_mul_ui(n.base, n.base, kMultiplier);
        mpz_add(n.base, n.base, n.tmp);
        mpz_mod(n.base, n.base, n.N);
        mpz_mul(n.exp, n.u, n.x);
        mpz_add(n.exp, n.exp, n.secret);
        PowSecret(n.S, n.base, n.exp, n.N);
    } else {
        HashUpdate(m_pHash->m_first, A);
        HashUpdate(m_pHash->m_first, B);
        HashUpdate(m_pHash->m_second, A);
        // t = A v^u mod N must not be 0, 1 or N - 1, which would fix S whatever b is.
        mpz_powm(n.base, n.v, n.u, n.N);
        mpz_mul(n.base, n.base, n.tmp);
        mpz_mod(n.base, n.base, n.N);
        // tmp held A mod N until the multiplication above and is free to take N - 1 now.
        mpz_sub_ui(n.tmp, n.N, 1);
        if (mpz_cmp_ui(n.base, 1) <= 0 || mpz_cmp(n.base, n.tmp) == 0)
            return false;
        // Gives the same S as the client. With N = 23, g = 5, x = 3, a = 2, b = 6 and u = 1, A is
        // 2 and v is 10, so this side computes 20^6 = 16, and the client 8^(2 + 3) = 16.
        PowSecret(n.S, n.base, n.secret, n.N);
    }
    SrpBytes S = ToBytes(n.S);
    Mgf1Sha1(S, m_aKey);
    Wipe(S.data(), S.size());
    // The key is the last input of the proof hash, so from here on its digest is M1.
    HashUpdate(m_pHash->m_first, m_aKey, sizeof(m_aKey));
    m_bHasKey = true;
    out.assign(m_aKey, m_aKey + sizeof(m_aKey));
    return true;
}

// The client checks the server's answer, the server the client's M1. Both compare in constant
// time, so the time does not tell how many bytes matched.
bool SrpContext::CheckProof(const uint8_t* p, size_t uLen)
{
    if (!p || uLen != kSrpProofBytes || !m_bHasKey)
        return false;
    uint8_t aExpected[SHA1_DIGEST_SIZE];
    if (m_role == SrpRole::Client) {
        // MakeProof puts M1 and the key into m_second. Before that the hash holds only A, and its
        // digest could not equal the server's answer.
        if (!m_bProofMade)
            return false;
        PeekDigest(m_pHash->m_second, aExpected);
        return nettle_memeql_sec(aExpected, p, kSrpProofBytes) != 0;
    }
    // Only the RFC 2945 proof M1 is accepted; the answer is SHA1(A | M1 | K).
    PeekDigest(m_pHash->m_first, aExpected);
    // A refused proof leaves m_second as it was, since only a copy of the first hash was finished.
    if (!nettle_memeql_sec(aExpected, p, kSrpProofBytes))
        return false;
    sha1_ctx& answer = m_pHash->m_second;
    HashUpdate(answer, p, uLen);
    HashUpdate(answer, m_aKey, sizeof(m_aKey));
    sha1_digest(&answer, SHA1_DIGEST_SIZE, m_aProof);
    m_bVerified = true;
    m_bProofMade = true;
    return true;
}

// The server gets its answer only after CheckProof has accepted the client, so it proves nothing
// to a peer that has not proved itself. The client makes M1 on the first call and returns the same
// bytes afterwards.
bool SrpContext::MakeProof(SrpBytes& out)
{
    if (m_role == SrpRole::Server) {
        if (!m_bVerified)
            return false;
    } else if (!m_bProofMade) {
        if (!m_bHasKey)
            return false;
        PeekDigest(m_pHash->m_first, m_aProof);
        // Brings the client's check hash to SHA1(A | M1 | K), the value the server answers with.
        // m_bProofMade keeps a repeated call from adding M1 and the key again.
        HashUpdate(m_pHash->m_second, m_aProof, sizeof(m_aProof));
        HashUpdate(m_pHash->m_second, m_aKey, sizeof(m_aKey));
        m_bProofMade = true;
    }
    out.assign(m_aProof, m_aProof + sizeof(m_aProof));
    return true;
}

SrpBytes SrpContext::GetN() const
{
    return HasGroup() ? ToBytes(m_pNum->N) : SrpBytes();
}

SrpBytes SrpContext::GetG() const
{
    return HasGroup() ? ToBytes(m_pNum->g) : SrpBytes();
}

// Empty until SetPassword or SetAuthenticator has succeeded. Leading zero bytes are not kept, so
// the length can be shorter than that of N.
SrpBytes SrpContext::GetVerifier() const
{
    return m_bHasVerifier ? ToBytes(m_pNum->v) : SrpBytes();
}

// Runs the first steps of a server context to get the verifier for a password. The group has to be
// an accepted one, and out is written only on success. A salt passed in is used unchanged.
bool CreateSrpAccount(std::string_view userName, std::string_view password, const SrpBytes* pSalt,
    const SrpGroup& group, SrpAccount& out)
{
    SrpBytes salt;
    if (pSalt) {
        salt = *pSalt;
    } else {
        salt.assign(kSrpSaltBytes, 0);
        do {
            if (!SrpRandomBytes(salt.data(), salt.size()))
                return false;
        } while (std::all_of(salt.begin(), salt.end(), [](uint8_t b) { return b == 0; }));
        // Gives a generated salt a first byte other than 0. A leading zero would be lost when the
        // salt is written in radix-64 and read back, and the shorter salt would hash to a
        // different x.
        if (salt[0] == 0)
            salt[0] = 255;
    }
    SrpContext ctx(SrpRole::Server);
    ctx.SetUserName(userName);
    if (!ctx.SetParams(group.m_N.data(), group.m_N.size(), group.m_g.data(), group.m_g.size(), salt.data(), salt.size()) ||
        !ctx.SetPassword(password))
        return false;
    out.m_userName.assign(userName.substr(0, kSrpMaxUserName));
    out.m_verifier = ctx.GetVerifier();
    out.m_salt = std::move(salt);
    return true;
}

}  // namespace TAV
