// The network byte format of script values: the tag-byte writer and reader, the compressed form and the 32-bit hash of values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct lua_State;

namespace ORB {

// Tables nest at most this deep on the writer's side: a value inside this many tables is refused.
constexpr int kNetWriteDepthLimit = 8;
// The reader refuses tables nested deeper than this, so hostile data cannot exhaust the C stack.
constexpr int kNetReadDepthLimit = 32;
// Dictionary strings are one byte, 100 + their index 1..kNetDictSize.
constexpr int kNetDictSize = 154;
// A compressed form may declare at most this many bytes, and at most kNetInflateRatio times its
// zlib stream's size (the most deflate can shrink anything), before anything is allocated.
constexpr uint32_t kNetInflateLimit = 64u << 20;
constexpr uint32_t kNetInflateRatio = 1032;

// Appends the encoding of the value at nIndex to out. nDict is the stack index of the dictionary
// table (string → index 1..154, read raw), 0 for none; nDepth the number of tables around the
// value (0 at the top). False only for a value (or key) inside kNetWriteDepthLimit or more tables;
// out then holds what was written before the refusal. Functions, threads and light userdata
// (never an address on the wire) are written as the invalid tag and count as written. Errors of a
// "class" field's metamethods, and a missing g_Classes, propagate as script errors.
bool NetWriteValue(lua_State* L, std::vector<uint8_t>& out, int nIndex, int nDict, int nDepth);

// Decodes one value at p[uPos] and pushes it; uPos moves past what was read. False on truncated
// data, a tag without a meaning, a dictionary miss, a nil key or nesting beyond
// kNetReadDepthLimit: nothing is pushed then, and uPos stays after the last byte the failing form
// took (unchanged when no byte was left). nDict as for NetWriteValue (index → string, raw).
// Game objects are looked up in the global HandleToObject (a missing table raises).
bool NetReadValue(lua_State* L, const uint8_t* p, size_t uLen, size_t& uPos, int nDict);

// Pushes every value decoded from the start until one fails or the data ends; returns how many.
int NetReadValues(lua_State* L, const uint8_t* p, size_t uLen, int nDict);

// The compressed form of the bytes: their length (4 bytes, little-endian) and a zlib stream at the
// default level. False when zlib fails; out is replaced.
bool NetCompress(const uint8_t* p, size_t uLen, std::vector<uint8_t>& out);
// The bytes of a compressed form. False for data shorter than the length word, a declared length
// beyond the limits above, or a stream that does not inflate completely into the declared length.
bool NetDecompress(const uint8_t* p, size_t uLen, std::vector<uint8_t>& out);

// The values' hash of CalculateHash over stack indices nFirst..nLast.
uint32_t NetHashValues(lua_State* L, int nFirst, int nLast);

}  // namespace ORB
