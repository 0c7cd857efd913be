// Tests of the nine-slice centre rectangles: marker scans of the first row and column, the default box and the cache.
#include "Gx/UI/gxUILCenterRect.h"

#include <filesystem>

#include "Gx/Assets/gxTextureManager.h"
#include "support/AssetFiles.h"
#include "support/AssetFolderFixture.h"

namespace {

// A top-down 32-bit TGA of w x h transparent pixels with markers (opaque colour) along the first
// row at the columns and along the first column at the rows; alpha alone is never a marker.
std::string RectTga(uint16_t w, uint16_t h, const std::vector<int>& columns, const std::vector<int>& rows)
{
    TEST::Bytes pixels(size_t(w) * h * 4, 0);
    for (size_t y = 0; y < h; ++y)
        pixels[y * w * 4 + 3] = 0xFF;  // alpha only
    auto mark = [&](size_t x, size_t y) { pixels[(y * w + x) * 4 + 1] = 0x40; };
    for (int x : columns)
        mark(size_t(x), 0);
    for (int y : rows)
        mark(0, size_t(y));
    TEST::Bytes tga = TEST::MakeTga(w, h, 32, 0x28, pixels);
    return std::string(tga.begin(), tga.end());
}

class CenterRectTest : public TEST::FolderFSFixture {
protected:
    void SetUp() override
    {
        TEST::FolderFSFixture::SetUp();
        GX::UILClearCenterRectangles();
        GX::g_bUIRectsLoaded = false;
    }
    void TearDown() override
    {
        GX::UILClearCenterRectangles();
        GX::g_bUIRectsLoaded = false;
        TEST::FolderFSFixture::TearDown();
    }
};

TAV::Box CenterBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return {{x0, y0}, {x1, y1}}; }

TEST_F(CenterRectTest, MarkersOfTheFirstRowAndColumn)
{
    m_Dir.WriteFile("UI/frame.rect.tga", RectTga(32, 24, {4, 20}, {6}));
    m_Dir.WriteFile("UI/none.rect.tga", RectTga(16, 8, {}, {}));
    m_Dir.WriteFile("UI/three.rect.tga", RectTga(16, 16, {2, 5, 9}, {1, 3, 12}));
    m_Dir.WriteFile("UI/corner.rect.tga", RectTga(16, 16, {0, 7}, {}));
    m_Dir.WriteFile("UI/broken.rect.tga", "not an image");
    const struct {
        const char* szName;
        TAV::Box box;
    } cases[] = {
        {"UI/frame.rect.tga", CenterBox(4, 6, 20, 23)},   // one row marker: the last row ends the box
        {"UI/none.rect.tga", CenterBox(0, 0, 15, 7)},     // no markers: the whole image
        {"UI/three.rect.tga", CenterBox(2, 1, 5, 3)},     // only the first two count
        {"UI/corner.rect.tga", CenterBox(0, 0, 7, 15)},   // the corner pixel marks row 0 and column 0
        {"UI/broken.rect.tga", CenterBox(0, 0, -1, -1)},  // undecodable
        {"UI/missing.rect.tga", CenterBox(0, 0, -1, -1)},
        {"", CenterBox(0, 0, -1, -1)},
    };
    for (const auto& c : cases) {
        const TAV::Box box = GX::UILGetCenterRectangle(c.szName);
        EXPECT_EQ(box, c.box) << c.szName;
        EXPECT_FALSE(box.HasZ());
    }
    EXPECT_EQ(GX::UILGetCenterRectangle(nullptr), CenterBox(0, 0, -1, -1));
}

TEST_F(CenterRectTest, BoxesAreCachedAndTheStartUpPassEndsReading)
{
    m_Dir.WriteFile("UI/a.rect.tga", RectTga(10, 10, {3}, {2}));
    m_Dir.WriteFile("UI/b.rect.tga", RectTga(10, 10, {3}, {2}));
    // The start-up pass hands every "*.rect.tga" to the interface layer.
    struct Loader : GX::IUIRectLoader {
        void Load(const char* szFile) override { GX::UILGetCenterRectangle(szFile); }
    } loader;
    GX::SetUIRectLoader(&loader);
    std::filesystem::remove(m_Dir.Root() + "UI/b.rect.tga");
    m_Dir.WriteFile("UI/c.rect.tga", RectTga(10, 10, {1, 2}, {}));
    GX::LoadUIRects();
    GX::SetUIRectLoader(nullptr);
    ASSERT_TRUE(GX::g_bUIRectsLoaded);

    // Read before the pass ended: the cached box stays even once the file is gone.
    std::filesystem::remove(m_Dir.Root() + "UI/a.rect.tga");
    std::filesystem::remove(m_Dir.Root() + "UI/c.rect.tga");
    EXPECT_EQ(GX::UILGetCenterRectangle("UI/a.rect.tga"), CenterBox(3, 2, 9, 9));
    EXPECT_EQ(GX::UILGetCenterRectangle("UI/c.rect.tga"), CenterBox(1, 0, 2, 9));
    // After the pass, a name not yet known is not read.
    m_Dir.WriteFile("UI/d.rect.tga", RectTga(10, 10, {3}, {2}));
    EXPECT_EQ(GX::UILGetCenterRectangle("UI/d.rect.tga"), CenterBox(0, 0, -1, -1));
}

}  // namespace
