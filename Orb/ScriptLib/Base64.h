// Base64 text of byte buffers (RFC 4648 alphabet, "=" padding) for grids, terrain data and the editor.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace ORB {

// Replaces sOut by the base64 text of the uSize bytes at pBytes. A line break follows every
// character that brings the whole text (earlier breaks included) to a multiple of 76
// characters; with bEscapeLineEnds each break is a backslash and a line feed, so the text can
// stand inside a script string literal. Padding "=" replaces the last data characters even when
// a break already follows them.
void Base64Encode(std::string& sOut, const void* pBytes, uint32_t uSize, bool bEscapeLineEnds);

// Decodes text in groups of four alphabet characters ("=" counts as one, worth zero bits);
// every other character is skipped. A group with a character other than "=" yields three bytes,
// also when the text ends early; the result is the yielded bytes minus the "=" count, so it
// can exceed what the text holds ("QQ" gives 3, the bytes missing their bits being 0) or fall
// below zero ("==" gives -2). With pOut, the first min(count, uCapacity) yielded bytes are
// written; without it nothing is written. Callers use the smaller of the result and their
// capacity, and nothing when the result is below 1.
int32_t Base64Decode(std::string_view text, void* pOut, uint32_t uCapacity);

}  // namespace ORB
