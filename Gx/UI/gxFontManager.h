// The font manager: font ids for description texts, the faces behind them, the font files loaded for stb_truetype or registered as memory fonts, and the switch between the two rasterizers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Gx/UI/gxFontFace.h"
#include "Gx/UI/gxStbTrueType.h"

namespace GX {

// The rasterizer switch: 0 stb_truetype faces (the initial kind), 1 faces over the platform's
// memory fonts.
int32_t GetFontRasterizer();

// The name record of one loaded stb font, kept as its fontinfo's user data.
struct StbFontName {
    std::string m_sFirstWord;  // the full name up to its first "-" or space (empty pieces skipped)
    std::string m_sFullName;   // lower case
    uint32_t m_uStyle = 0;     // head.macStyle & 7: 1 bold, 2 italic, 4 underline
};

// The fonts loaded for stb_truetype, in list order (the first is every unmatched name's font).
// Records stay where they are until FreeStbFonts; faces point at them.
std::vector<std::unique_ptr<stbtt_fontinfo>>& StbFontList();

// Splits "name, size, styles"; false without a comma.
bool ParseFontDesc(const char* szDesc, FontDesc& out);
// The id of the description, opening a face of the current kind on first use; -1 when the text
// has no comma or the face cannot open it (nothing is recorded then).
int32_t GetFontID(const char* szDesc);
// Null for an id outside the face list.
IFontFace* GetFontFaceById(int32_t nId);
// "" for an id outside the list.
const char* GetFontDescription(int32_t nId);
// Null reloads the current kind; "stb" or "windows" (any case) switches; other names do nothing.
// Every description opens again in id order and the interface layer is told to start over.
void SetFontRasterizer(const char* szName);
// Deletes every face and forgets every id, then frees the current kind's font files.
void ReleaseFonts();
// Deletes every face and forgets every id; the font files stay loaded (the render engine's
// shut-down, before the application releases the fonts).
void ClearFontFaces();
// Loads the fonts for the current switch (memory fonts when 1, else stb fonts): the render
// engine's start-up.
void RegisterFonts();
// RegisterFonts unless the current kind has fonts loaded already (the render engine's start-up,
// which the application may have reached first).
void RegisterFontsOnce();

// The font files: "*.ttf" then "*.otf" in "Fonts/", "CommonAssets/Fonts/" and
// "CurrentLanguage/Fonts/" in that order.
void CollectFontFiles(std::vector<std::string>& out);
// The file's bytes in a buffer of its own (TAV::MemFree); 0 when it cannot be read.
size_t LoadFontData(const char* szPath, uint8_t*& pOut);

// Reads every font of every collected file into the stb list. A font whose tables do not pass
// CheckFontTables is skipped with one log line naming its file.
void LoadStbFonts();
// Registers every collected file as a memory font of the platform.
void RegisterWinFonts();
// The name record of an initialised font; false when it has no Macintosh Roman English full name.
bool MakeStbFontName(const stbtt_fontinfo& info, StbFontName& out);
// Adds an initialised font; a regular "droid sans" goes first, the one that was first moves last.
// False (and the record is dropped) when the font has no full name.
bool AddStbFont(std::unique_ptr<stbtt_fontinfo> pInfo);
// Frees every stb record, its name and every font buffer.
void FreeStbFonts();

// The interface layer's start-over after a rasterizer switch (its caches emptied and refilled);
// the interface layer installs it. Null: nothing is told.
using FontRestartFn = void (*)();
void SetFontRestartHandler(FontRestartFn fn);

}  // namespace GX
