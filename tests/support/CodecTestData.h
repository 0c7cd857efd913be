// Repeatable input for codec tests: seeded random bytes and seeded text made of a word list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace TEST {

// n bytes from mt19937(uSeed), each below nAlphabet (1..256): a small alphabet gives data that
// compresses a little, the full one data that does not compress at all.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t uSeed, int nAlphabet = 256)
{
    std::mt19937 random(uSeed);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out)
        b = uint8_t(random() % unsigned(nAlphabet));
    return out;
}

// n bytes of words drawn from the list by mt19937(uSeed), the last one cut: text that
// compresses well and repeats at irregular distances.
inline std::vector<uint8_t> WordText(size_t n, uint32_t uSeed, std::span<const char* const> words)
{
    std::mt19937 random(uSeed);
    std::vector<uint8_t> out;
    while (out.size() < n) {
        const std::string w = words[random() % words.size()];
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(n);
    return out;
}

}  // namespace TEST
