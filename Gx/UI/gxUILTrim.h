// Trimming a tagged interface text to a width with an ellipsis, and the UTF-8 stepping it uses.
#pragma once
#include <cstdint>
#include <string>

namespace GX {

// Past the UTF-8 sequence at p: its lead byte and the continuation bytes after it, at most 16
// bytes in all; p itself at the terminator.
const char* Utf8NextChar(const char* p);

// The text cut to fit nMaxWidth pixels in the font, the ellipsis appended where it was cut; the
// tags "<name value>" are kept or dropped and measured as the interface draws them (scale,
// imagescale, shadowmode, image, imagetransp; font and newline are dropped). "..." when the
// font has no face. Answers null, or the reason a tag value did not convert ("invalid stoi
// argument", "stoi argument out of range"), and then out is left empty.
const char* UILTrimText(const char* szText, int32_t nFont, int32_t nMaxWidth, int32_t nShadowExtra,
                        const char* szEllipsis, std::string& out);
// The font by description.
const char* UILTrimTextByName(const char* szText, const char* szFontDescription, int32_t nMaxWidth,
                              int32_t nShadowExtra, const char* szEllipsis, std::string& out);

}  // namespace GX
