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

// A paged "LZSS" stream (parameter 0xC4) that claims uSize bytes in pages of uPageSize bytes
// with every page entry at the table's end, followed by uTail bytes of 0x5A: pages never written
// and a last page of uTail bytes. With a claim of 0xFFFFFFF0 in 16 MB pages and a tail of 64 it
// is the 1,102-byte file that once made whole-file readers fill 4 GB.
inline std::vector<uint8_t> ClaimingLZSSStream(uint32_t uSize, uint32_t uPageSize, uint32_t uTail)
{
    const uint32_t uPages = uint32_t((uint64_t(uSize) + uPageSize - 1) / uPageSize);
    const uint32_t uDataStart = 14 + 4 * uPages;
    std::vector<uint8_t> out;
    auto put = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    out.insert(out.end(), {'L', 'Z', 'S', 'S'});
    put(uSize);
    put(uPageSize);
    out.insert(out.end(), {0xC4, 0});
    for (uint32_t i = 0; i < uPages; ++i)
        put(uDataStart);
    out.insert(out.end(), uTail, 0x5A);
    return out;
}

}  // namespace TEST
