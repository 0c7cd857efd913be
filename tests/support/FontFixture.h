// Fixtures of the font tests: Debian's DejaVu fonts read from their package, copied into a temporary folder that is the global file system, and the font manager emptied after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Gx/UI/gxFontManager.h"
#include "support/AssetFolderFixture.h"
#include "support/WholeFile.h"

// The folder CMake found the fonts in (fonts-dejavu-core).
#ifndef ENGINE_DEJAVU_DIR
#define ENGINE_DEJAVU_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace TEST {

inline std::vector<uint8_t> ReadDejaVu(const char* szFile)
{
    return ReadWholeFileBytes(std::string(ENGINE_DEJAVU_DIR) + "/" + szFile);
}

inline std::string AsString(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Big-endian fields of a font file.
inline uint32_t FontU16(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b.at(at)) << 8 | b.at(at + 1);
}
inline uint32_t FontU32(const std::vector<uint8_t>& b, size_t at)
{
    return FontU16(b, at) << 16 | FontU16(b, at + 2);
}
inline void PutFontU16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b.at(at) = uint8_t(v >> 8);
    b.at(at + 1) = uint8_t(v);
}
inline void PutFontU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    PutFontU16(b, at, v >> 16);
    PutFontU16(b, at + 2, v & 0xFFFF);
}
// The position of the table's directory record in a plain font file (offset at +8, length at +12).
inline size_t FontTableRecord(const std::vector<uint8_t>& b, const char* szTag)
{
    for (uint32_t i = 0; i < FontU16(b, 4); ++i) {
        size_t at = 12 + 16 * size_t(i);
        if (std::string(b.begin() + long(at), b.begin() + long(at) + 4) == szTag)
            return at;
    }
    ADD_FAILURE() << "no table " << szTag;
    return 0;
}
inline size_t FontTable(const std::vector<uint8_t>& b, const char* szTag)
{
    return FontU32(b, FontTableRecord(b, szTag) + 8);
}

// A collection of plain font files, each relocated behind the header.
inline std::vector<uint8_t> MakeFontCollection(const std::vector<std::vector<uint8_t>>& fonts)
{
    std::vector<uint8_t> out(12 + 4 * fonts.size(), 0);
    out[0] = 't', out[1] = 't', out[2] = 'c', out[3] = 'f';
    PutFontU32(out, 4, 0x00010000);
    PutFontU32(out, 8, uint32_t(fonts.size()));
    for (size_t i = 0; i < fonts.size(); ++i) {
        while (out.size() % 4)
            out.push_back(0);
        uint32_t uBase = uint32_t(out.size());
        PutFontU32(out, 12 + 4 * i, uBase);
        std::vector<uint8_t> font = fonts[i];
        for (uint32_t t = 0; t < FontU16(font, 4); ++t)
            PutFontU32(font, 12 + 16 * t + 8, FontU32(font, 12 + 16 * t + 8) + uBase);
        out.insert(out.end(), font.begin(), font.end());
    }
    return out;
}

// Writes szName over the Macintosh Roman English full name (no longer than the old one).
inline void RenameFont(std::vector<uint8_t>& b, const std::string& sName)
{
    size_t uName = FontTable(b, "name");
    size_t uStrings = uName + FontU16(b, uName + 4);
    for (uint32_t i = 0; i < FontU16(b, uName + 2); ++i) {
        size_t at = uName + 6 + 12 * size_t(i);
        if (FontU16(b, at) == 1 && FontU16(b, at + 2) == 0 && FontU16(b, at + 4) == 0 && FontU16(b, at + 6) == 4) {
            ASSERT_LE(sName.size(), FontU16(b, at + 8));
            PutFontU16(b, at + 8, uint32_t(sName.size()));
            std::copy(sName.begin(), sName.end(), b.begin() + long(uStrings + FontU16(b, at + 10)));
            return;
        }
    }
    ADD_FAILURE() << "no Macintosh full name";
}

// The manager back at its start: no faces, no fonts, the stb switch.
inline void ResetFontManager()
{
    if (GX::GetFontRasterizer() != 0)
        GX::SetFontRasterizer("stb");
    GX::ReleaseFonts();
}

// A temporary folder as the global file system; the manager is reset before and after.
class FontFolderFixture : public FolderFSFixture {
protected:
    void SetUp() override
    {
        FolderFSFixture::SetUp();
        ResetFontManager();
    }
    void TearDown() override
    {
        ResetFontManager();
        FolderFSFixture::TearDown();
    }
    void CopyDejaVu(const char* szFile, const std::string& sTo) const { m_Dir.WriteFile(sTo, AsString(ReadDejaVu(szFile))); }
    // DejaVu Sans under "Fonts/" and DejaVu Sans Bold under "CommonAssets/Fonts/", as the sample ships them.
    void InstallSampleFonts() const
    {
        CopyDejaVu("DejaVuSans.ttf", "Fonts/DejaVuSans.ttf");
        CopyDejaVu("DejaVuSans-Bold.ttf", "CommonAssets/Fonts/DejaVuSans-Bold.ttf");
    }
};

}  // namespace TEST
