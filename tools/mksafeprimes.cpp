// Generates the engine's own SRP moduli (safe primes of 512, 640, 768 and 1280 bits) from a fixed seed and prints them as radix-64 numerals for the built-in group table.
//
// Run once; its output is committed in Tav/Net/netSrpEnginePrimes.h and the build never runs it.
// The same seed gives the same primes, so anyone can check the committed values:
//   build/bin/mksafeprimes > Tav/Net/netSrpEnginePrimes.h
// A prime p is safe when q = (p - 1) / 2 is prime too. Each search starts at a random odd q of
// bits - 1 bits with its two top bits set (so p has exactly the asked bits), sieves q and 2q + 1
// by the small primes, then tests the survivors.
#include <gmp.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The seed of the search; changing it changes every generated modulus.
constexpr unsigned long kSeed = 0x53525036ul;  // "SRP6"
constexpr const char* kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";

std::vector<unsigned> SmallPrimes(unsigned limit)
{
    std::vector<bool> composite(limit + 1, false);
    std::vector<unsigned> primes;
    for (unsigned i = 3; i <= limit; i += 2) {
        if (composite[i])
            continue;
        primes.push_back(i);
        for (unsigned long j = (unsigned long)i * i; j <= limit; j += 2 * i)
            composite[j] = true;
    }
    return primes;
}

std::string ToRadix64(const mpz_t value)
{
    mpz_t v;
    mpz_init_set(v, value);
    std::string digits;
    while (mpz_sgn(v) != 0) {
        digits.insert(digits.begin(), kAlphabet[mpz_fdiv_q_ui(v, v, 64)]);
    }
    mpz_clear(v);
    return digits.empty() ? "0" : digits;
}

void FindSafePrime(gmp_randstate_t rng, unsigned bits, const std::vector<unsigned>& primes, mpz_t p)
{
    mpz_t q, start;
    mpz_inits(q, start, nullptr);
    std::vector<unsigned> residues(primes.size());
    for (;;) {
        mpz_urandomb(start, rng, bits - 1);
        mpz_setbit(start, bits - 2);
        mpz_setbit(start, bits - 3);
        mpz_setbit(start, 0);
        for (size_t i = 0; i < primes.size(); ++i)
            residues[i] = mpz_fdiv_ui(start, primes[i]);
        // Offsets along odd q; the window stays far below the top bits set above.
        for (unsigned long d = 0; d < (1ul << 22); d += 2) {
            bool sieved = false;
            for (size_t i = 0; i < primes.size() && !sieved; ++i) {
                unsigned long r = (residues[i] + d) % primes[i];
                sieved = r == 0 || (2 * r + 1) % primes[i] == 0;
            }
            if (sieved)
                continue;
            mpz_add_ui(q, start, d);
            mpz_mul_2exp(p, q, 1);
            mpz_add_ui(p, p, 1);
            if (mpz_probab_prime_p(q, 2) == 0 || mpz_probab_prime_p(p, 2) == 0)
                continue;
            if (mpz_probab_prime_p(q, 40) != 0 && mpz_probab_prime_p(p, 40) != 0 &&
                mpz_sizeinbase(p, 2) == bits) {
                mpz_clears(q, start, nullptr);
                return;
            }
        }
    }
}

}  // namespace

int main()
{
    const std::vector<unsigned> primes = SmallPrimes(20000);
    gmp_randstate_t rng;
    gmp_randinit_mt(rng);
    gmp_randseed_ui(rng, kSeed);
    std::printf("// The engine's own safe-prime SRP moduli as radix-64 numerals, written by tools/mksafeprimes (seed 0x%lx).\n", kSeed);
    std::printf("#pragma once\n\nnamespace TAV::SrpEnginePrimes {\n\n");
    for (unsigned bits : {512u, 640u, 768u, 1280u}) {
        mpz_t p;
        mpz_init(p);
        FindSafePrime(rng, bits, primes, p);
        const std::string text = ToRadix64(p);
        std::printf("// A %u-bit safe prime.\ninline constexpr const char* k%u =\n", bits, bits);
        for (size_t i = 0; i < text.size(); i += 64)
            std::printf("    \"%s\"%s\n", text.substr(i, 64).c_str(), i + 64 >= text.size() ? ";" : "");
        std::printf("\n");
        std::fflush(stdout);
        mpz_clear(p);
    }
    std::printf("}  // namespace TAV::SrpEnginePrimes\n");
    gmp_randclear(rng);
    return 0;
}
