// Fuzz target of the font loader: the table checks, and for every font they pass stb_truetype's set-up, the name record, and a face that opens, measures and draws; seeded with the DejaVu fonts, a collection of two and truncations.
#include "FuzzReplay.h"
#include "Gx/UI/gxFontFile.h"
#include "Gx/UI/gxFontManager.h"
#include "Gx/UI/gxStbFontFace.h"

#ifndef ENGINE_DEJAVU_DIR
#define ENGINE_DEJAVU_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace {

std::vector<uint8_t> ReadFontFile(const char* szFile)
{
    return TEST::ReadWholeFileBytes(std::string(ENGINE_DEJAVU_DIR) + "/" + szFile);
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

uint32_t GetU32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Two plain fonts behind a collection header, their table offsets moved with them.
std::vector<uint8_t> Collection(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::vector<uint8_t> out = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < 2; ++k) {
        std::vector<uint8_t> font = k ? b : a;
        uint32_t uBase = uint32_t(out.size());
        PutU32(out, 12 + 4 * k, uBase);
        uint32_t uTables = uint32_t(font[4]) << 8 | font[5];
        for (uint32_t t = 0; t < uTables; ++t)
            PutU32(font, 12 + 16 * t + 8, GetU32(font, 12 + 16 * t + 8) + uBase);
        out.insert(out.end(), font.begin(), font.end());
        while (out.size() % 4)
            out.push_back(0);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // stb_truetype's pointers are not const; the copy is what the loader would own.
    std::vector<uint8_t> bytes(pData, pData + uSize);
    for (int32_t nIndex = 0; nIndex < 4; ++nIndex) {
        int32_t nOffset = GX::FontOffsetForIndex(bytes.data(), bytes.size(), nIndex);
        if (nOffset < 0)
            break;
        if (GX::CheckFontTables(bytes.data(), bytes.size(), uint32_t(nOffset)))
            continue;
        auto pInfo = std::make_unique<stbtt_fontinfo>();
        if (!stbtt_InitFont(pInfo.get(), bytes.data(), nOffset))
            continue;
        GX::AddStbFont(std::move(pInfo));
    }
    if (!GX::StbFontList().empty()) {
        for (const char* szDesc : {"x, 16", "x, 7, bold italic", "x, 40"}) {
            GX::CStbFontFace face;
            GX::FontDesc desc;
            GX::ParseFontDesc(szDesc, desc);
            FuzzRequire(face.Open(desc), "a loaded font did not open");
            const char* szText = "Hij \xC3\xA9\xE2\x82\xAC%W\x01";
            int32_t nLeft = 0, nRight = 0;
            TAV::Point size = face.MeasureText(szText, &nLeft, &nRight);
            face.HasAllGlyphs(szText);
            int32_t nWidth = std::min(size.x, 2048) + 1, nRows = std::min(size.y, 256);
            std::vector<uint32_t> pixels(size_t(nWidth) * size_t(nRows > 0 ? nRows : 0), 0);
            if (nRows > 0)
                face.RenderText(szText, pixels.data(), uint32_t(nWidth * 4), nRows);
        }
    }
    GX::FreeStbFonts();
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<uint8_t> sans = ReadFontFile("DejaVuSans.ttf");
    std::vector<uint8_t> bold = ReadFontFile("DejaVuSans-Bold.ttf");
    std::vector<uint8_t> mono = ReadFontFile("DejaVuSansMono.ttf");
    std::vector<std::vector<uint8_t>> seeds = {sans, bold, mono, Collection(mono, sans)};
    // Truncations: inside the directory, inside the tables and just short of the end.
    for (size_t uLength : {size_t(11), size_t(300), sans.size() / 3, sans.size() - 1})
        seeds.emplace_back(sans.begin(), sans.begin() + long(std::min(uLength, sans.size())));
    return seeds;
}
