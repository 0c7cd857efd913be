// Tests of the debug text: the depth order of labels, the glyph quads of the fixed-cell font and the pixel snap.
#include "Gx/UI/gxDebugText.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Gx/Render/gxFrameDraw.h"
#include "Gx/Render/gxImmDraw.h"
#include "support/FakeShaderProgram.h"
#include "support/TextureFixture.h"

namespace {

// The font texture the sample ships: 16 cells a row, six rows.
constexpr int32_t kFontW = 160, kFontH = 102;
constexpr int32_t kScreenW = 800, kScreenH = 600;

std::vector<GX::DebugTextVertex> Glyphs(const char* szText)
{
    std::vector<GX::DebugTextVertex> out;
    GX::BuildDebugTextGlyphs(szText, kScreenW, kScreenH, kFontW, kFontH, out);
    return out;
}

TEST(DebugText, LabelsAreAddedInOrderAndSortedFarthestFirst)
{
    GX::ResetDebugText();
    GX::AddDebugText("first", {1, 2, 3});
    GX::AddDebugText("", {1, 2, 3});
    GX::AddDebugText(nullptr, {1, 2, 3});
    GX::AddDebugText("second", {1, 2, 3});
    ASSERT_EQ(GX::DebugTextItems().size(), 2u);
    EXPECT_EQ(GX::DebugTextItems()[0].text, "first");
    EXPECT_EQ(GX::DebugTextItems()[0].kind, 0);
    EXPECT_EQ(GX::DebugTextItems()[0].color[3], 1.0f);

    std::vector<GX::DebugTextItem> items(5);
    const float depths[5] = {2, 7, 2, 9, 2};
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].depth = depths[i];
        items[i].text = std::to_string(i);
    }
    std::string order;
    for (const GX::DebugTextItem* p : GX::SortDebugText(items))
        order += p->text;
    // Equal depths (two labels at one position) keep the order they were added in.
    EXPECT_EQ(order, "31024");
    GX::ResetDebugText();
    EXPECT_TRUE(GX::DebugTextItems().empty());
}

TEST(DebugText, GlyphQuadsAreCentredOnThePosition)
{
    const float charW = 20.0f / kScreenW, charH = 34.0f / kScreenH, halfPixel = 1.0f / kScreenH;
    // "AB": two quads, the pair centred horizontally, the odd single line half a pixel up.
    const std::vector<GX::DebugTextVertex> ab = Glyphs("AB");
    ASSERT_EQ(ab.size(), 12u);
    EXPECT_FLOAT_EQ(ab[0].x, -charW);
    EXPECT_FLOAT_EQ(ab[0].y, charH * 0.5f + halfPixel);
    EXPECT_FLOAT_EQ(ab[11].x, charW);
    EXPECT_FLOAT_EQ(ab[11].y, -charH * 0.5f + halfPixel);
    // 'A' is cell 33: column 1, row 2 of the 16-cell rows.
    EXPECT_FLOAT_EQ(ab[0].u, 10.0f / kFontW);
    EXPECT_FLOAT_EQ(ab[0].v, 2 * 17.0f / kFontH);
    EXPECT_FLOAT_EQ(ab[5].u, 20.0f / kFontW);
    EXPECT_FLOAT_EQ(ab[5].v, 3 * 17.0f / kFontH);

    // Three lines: the middle one is centred on the position; each line is centred on its own.
    const std::vector<GX::DebugTextVertex> three = Glyphs("a\nbcd\ne");
    ASSERT_EQ(three.size(), 5u * 6u);
    const GX::DebugTextVertex& middleFirst = three[6];
    EXPECT_FLOAT_EQ(middleFirst.x, -1.5f * charW);
    EXPECT_FLOAT_EQ(middleFirst.y, 0.5f * charH + halfPixel);
    EXPECT_FLOAT_EQ(three[0].y, 1.5f * charH + halfPixel);
    EXPECT_FLOAT_EQ(three[0].x, -0.5f * charW);
    // An even count of lines is not moved.
    EXPECT_FLOAT_EQ(Glyphs("a\nb")[0].y, charH);
}

TEST(DebugText, BytesWithoutACellKeepTheirPlaceAndDrawNothing)
{
    const float charW = 20.0f / kScreenW;
    for (const char* szText : {"a\x01z", "a\x7Fz", "a\x80z", "a\xFFz", "a\tz"}) {
        const std::vector<GX::DebugTextVertex> v = Glyphs(szText);
        ASSERT_EQ(v.size(), 12u) << int(static_cast<unsigned char>(szText[1]));
        EXPECT_FLOAT_EQ(v[0].x, -1.5f * charW);
        EXPECT_FLOAT_EQ(v[6].x, 0.5f * charW);  // 'z' stays in the third place
        for (const GX::DebugTextVertex& c : v) {
            EXPECT_GE(c.u, 0.0f);
            EXPECT_LE(c.u, 1.0f);
            EXPECT_GE(c.v, 0.0f);
            EXPECT_LE(c.v, 1.0f);
        }
    }
    EXPECT_TRUE(Glyphs("").empty());
    EXPECT_TRUE(Glyphs("   ").size() == 18u);  // spaces are cells too
}

TEST(DebugText, PositionsSnapToThePixelGrid)
{
    // On 800 pixels a pixel is 0.0025 clip units: everything from one pixel boundary to the next
    // lands half a pixel before that pixel's left edge, where the glyphs' texels meet the pixels.
    const struct {
        float c;
        int32_t size;
        float expected;
    } cases[] = {
        {0.0f, 800, -0.00125f},
        {0.0024f, 800, -0.00125f},
        {0.0026f, 800, 0.00125f},
        {-0.0001f, 800, -0.00375f},
        {-1.0f, 600, -1.0f - 1.0f / 600},
        {0.5f, 2, -0.5f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(GX::SnapDebugTextCoord(c.c, c.size), c.expected, 1e-6f) << c.c << " on " << c.size;
}

// The labels drawn through the immediate drawer with a fake billboard effect, the font texture
// read by the texture manager.
class DebugTextDraw : public TEST::TextureFixture {
protected:
    void SetUp() override
    {
        TEST::TextureFixture::SetUp();
        AddFile(GX::kDebugFontFile, TEST::MakeTga(kFontW, kFontH, 32, 0x28, TEST::Bytes(size_t(kFontW) * kFontH * 4, 0xFF)));
        Start(false);
        m_device.Init();
        m_device.SetShaderCache(&m_Cache);
        GX::CreateDynamicRing(m_device, 1048576);
        GX::ImmDraw::Init();
        GX::InitDebugTextFont(&m_Cache);
    }
    void TearDown() override
    {
        GX::ResetDebugText();
        GX::ImmDraw::Release();
        GX::ReleaseDynamicRing();
        m_device.SetShaderCache(nullptr);
        TEST::TextureFixture::TearDown();
    }
    TEST::FakeShaderCache m_Cache{[](TAV::StrID, const GX::ShaderKey&) {
        return new TEST::FakeShaderProgram({{"image", 1}, {"position", 1}, {"color", 1}});
    }};
};

TEST_F(DebugTextDraw, EachLabelIsOneBatchOfItsDrawableCharactersAtItsSnappedPosition)
{
    int32_t w = 0, h = 0;
    m_device.GetRenderTargetSize(m_device.GetBackBuffer(), &w, &h);
    ASSERT_GT(w, 0);
    // Without a frame the matrix is the identity: positions are clip coordinates already.
    GX::AddDebugText("abc", {0.5f, -0.25f, 0.25f});
    GX::AddDebugText("a\x01\xC8z", {0.0f, 0.0f, 0.5f});
    m_device.ClearCalls();
    GX::DrawDebugText();
    const std::vector<std::string> draws = m_device.CallsTo("Draw");
    ASSERT_EQ(draws.size(), 2u);
    int32_t nKind = -1, nCount = -1;
    sscanf(draws[0].c_str(), "Draw(%d, %d", &nKind, &nCount);
    EXPECT_EQ(nKind, GX::kPrimTriangleList);
    EXPECT_EQ(nCount, 18);
    sscanf(draws[1].c_str(), "Draw(%d, %d", &nKind, &nCount);
    EXPECT_EQ(nCount, 12);  // the two bytes without a cell draw nothing

    GX::Shader* pShader = m_Cache.GetShaderForName(TAV::StrID("Billboard.fx"));
    ASSERT_NE(pShader, nullptr);
    auto* pProgram = static_cast<TEST::FakeShaderProgram*>(pShader->m_pProgram.Get());
    ASSERT_NE(pProgram, nullptr);
    std::vector<std::string> positions;
    for (const std::string& call : pProgram->m_Calls)
        if (call.rfind("SetConstants(position", 0) == 0)
            positions.push_back(call);
    ASSERT_EQ(positions.size(), 2u);
    char szFirst[128];
    std::snprintf(szFirst, sizeof(szFirst), "SetConstants(position, %g, %g, 0.25, 1)",
                  GX::SnapDebugTextCoord(0.5f, w), GX::SnapDebugTextCoord(-0.25f, h));
    EXPECT_EQ(positions[0], szFirst);

    // A new frame's list starts empty: nothing more is drawn.
    GX::ResetDebugText();
    m_device.ClearCalls();
    GX::DrawDebugText();
    EXPECT_TRUE(m_device.CallsTo("Draw").empty());
}

}  // namespace
