// Tests of the cursor cache: hot spots from ".hotspot" images, cursors cached by path, and a failed path that keeps the cursor current at its first request.
#include "Gx/UI/gxCursor.h"

#include "Tav/Terminal/tmCursor.h"
#include "support/AssetFiles.h"
#include "support/AssetFolderFixture.h"
#include "support/CapturedOutput.h"
#include "tools/mksampleassets/SampleCursors.h"

namespace {

// A top-down 32-bit TGA of w x h black pixels with the listed ones white.
std::string CursorTga(uint16_t w, uint16_t h, const std::vector<std::pair<int, int>>& white)
{
    TEST::Bytes pixels(size_t(w) * h * 4, 0);
    for (auto [x, y] : white)
        for (int c = 0; c < 3; ++c)
            pixels[(size_t(y) * w + size_t(x)) * 4 + size_t(c)] = 0xFF;
    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 0x80;  // alpha does not count
    TEST::Bytes tga = TEST::MakeTga(w, h, 32, 0x28, pixels);
    return std::string(tga.begin(), tga.end());
}

class CursorTest : public TEST::FolderFSFixture {};

TEST_F(CursorTest, TheHotSpotIsTheTruncatedMeanOfTheMarkedPixels)
{
    std::vector<std::pair<int, int>> square;
    for (int y = 6; y <= 8; ++y)
        for (int x = 4; x <= 6; ++x)
            square.emplace_back(x, y);
    m_Dir.WriteFile("UI/a.hotspot", CursorTga(8, 8, {{0, 0}, {3, 0}}));
    m_Dir.WriteFile("UI/b.hotspot", CursorTga(16, 16, square));
    m_Dir.WriteFile("UI/c.hotspot", CursorTga(8, 8, {}));
    m_Dir.WriteFile("UI/d.TGA", CursorTga(8, 8, {{2, 4}, {4, 6}}));
    m_Dir.WriteFile("UI/d.hotspot", CursorTga(8, 8, {{7, 7}}));
    m_Dir.WriteFile("UI/e.png", CursorTga(8, 8, {{6, 1}}));
    m_Dir.WriteFile("UI/f.hotspot", CursorTga(8, 8, {{1, 2}}));
    const struct {
        const char* m_szPath;
        int32_t m_nX, m_nY;
    } cases[] = {
        {"UI/a.tga", 1, 0},
        {"UI/b.tga", 5, 7},
        {"UI/c.tga", 0, 0},        // nothing marked: the top-left pixel
        {"UI/d.TGA", 3, 5},        // a capital ending is kept: the image itself
        {"UI/e.png", 6, 1},        // any other ending: the image itself
        {"UI/f.dds", 1, 2},
        {"UI/missing.tga", 0, 0},
        {".tga", 0, 0},
    };
    for (const auto& c : cases) {
        int32_t nX = -1, nY = -1;
        GX::ReadCursorHotspot(c.m_szPath, nX, nY);
        EXPECT_EQ(nX, c.m_nX) << c.m_szPath;
        EXPECT_EQ(nY, c.m_nY) << c.m_szPath;
    }
}

TEST_F(CursorTest, CursorsAreMadeOncePerPathAndFailuresKeepTheCurrentOne)
{
    m_Dir.WriteFile("CommonAssets/UI/cursor.tga", CursorTga(8, 8, {{1, 1}}));
    m_Dir.WriteFile("CommonAssets/UI/waitcursor.tga", CursorTga(8, 8, {{2, 2}}));
    std::unique_ptr<GX::CursorCache> pCache(GX::InitCursors());
    ASSERT_NE(pCache, nullptr);
    TAV::Terminal::Cursor* pDefault = TAV::Terminal::GetApplicationCursor();
    ASSERT_NE(pDefault, nullptr);
    EXPECT_EQ(pCache->m_pCurrent, pDefault);
    EXPECT_TRUE(pCache->m_Key.IsEmpty());

    GX::LoadCursorFromFile(pCache.get(), "CommonAssets/UI/waitcursor.tga");
    TAV::Terminal::Cursor* pWait = TAV::Terminal::GetApplicationCursor();
    EXPECT_NE(pWait, pDefault);
    // The second request does not read the file again.
    std::filesystem::remove(m_Dir.Root() + "CommonAssets/UI/cursor.tga");
    GX::LoadCursorFromFile(pCache.get(), "CommonAssets/UI/cursor.tga");
    EXPECT_EQ(TAV::Terminal::GetApplicationCursor(), pDefault);

    // A missing file logs and keeps the cursor current at its first request, even once it exists.
    GX::LoadCursorFromFile(pCache.get(), "CommonAssets/UI/waitcursor.tga");
    TEST::CapturedOutput out(2);
    GX::LoadCursorFromFile(pCache.get(), "UI/later.tga");
    std::string sLog = out.Text();
    EXPECT_NE(sLog.find("Could not create cursor from file: UI/later.tga"), std::string::npos) << sLog;
    EXPECT_EQ(TAV::Terminal::GetApplicationCursor(), pWait);
    m_Dir.WriteFile("UI/later.tga", CursorTga(8, 8, {}));
    GX::LoadCursorFromFile(pCache.get(), "CommonAssets/UI/cursor.tga");
    GX::LoadCursorFromFile(pCache.get(), "UI/later.tga");
    EXPECT_EQ(TAV::Terminal::GetApplicationCursor(), pWait);
    EXPECT_EQ(pCache->m_pCurrent, pWait);
}

}  // namespace

namespace {

// The sample's own cursors: the arrow's hot spot is its tip, and both become system cursors.
TEST_F(CursorTest, TheSampleCursorsLoadWithTheArrowTipAsHotSpot)
{
    for (const auto& [sPath, bytes] : SAMPLE::SampleCursorFiles())
        m_Dir.WriteFile(sPath, std::string(bytes.begin(), bytes.end()));
    int32_t nX = -1, nY = -1;
    GX::ReadCursorHotspot("CommonAssets/UI/cursor.tga", nX, nY);
    EXPECT_EQ(nX, 1);
    EXPECT_EQ(nY, 1);
    EXPECT_NE(GX::CreateCursorFromFile("CommonAssets/UI/cursor.tga"), nullptr);
    EXPECT_NE(GX::CreateCursorFromFile("CommonAssets/UI/waitcursor.tga"), nullptr);
}

}  // namespace
