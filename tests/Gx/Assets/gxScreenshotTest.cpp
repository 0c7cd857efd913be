// Tests of screenshots under Xvfb: JPEG and TGA files of a target, names that write nothing, rectangles, resampling to one column, and accumulated pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Gx/Assets/gxScreenshot.h"
#include "Gx/GL/glShaderCache.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/FS/fsMount.h"
#include "Tav/FS/fsPageCompress.h"
#include "support/GLShaderEntries.h"
#include "support/CapturedOutput.h"
#include "support/GLTestDevice.h"
#include "support/TempFolder.h"

namespace {

// Uploads a known 64 x 64 picture to a render target, has the screenshot code write it to a file
// in a temporary folder, then decodes that file and compares it with the bytes kept in memory.
// SetUp names the target as the screenshot source, so the save calls take no handle. Single
// pictures go through SaveScreenshot; averaged ones need a begin call, one accumulate call per
// frame and a final write, which also ends the accumulation. The last test reads a depth value
// through a shader cache that it builds itself.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};

class gxScreenshot : public TEST::GLDeviceTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the target below is made on its device.
        GLDeviceTest::SetUp();
        ASSERT_EQ(TAV::FS::CreateFileSystemTree(m_dir.Root().c_str()), nullptr);
        // A smooth picture: blue across, green down, red constant, alpha 200.
        m_hTarget = MakeTarget();
        m_source.resize(size_t(TEST::kGoldenSize) * TEST::kGoldenSize * 4);
        for (int y = 0; y < TEST::kGoldenSize; ++y)
            for (int x = 0; x < TEST::kGoldenSize; ++x) {
                uint8_t* p = &m_source[size_t(y * TEST::kGoldenSize + x) * 4];
                // With 64 columns the value reaches 63 * 4 = 252 and still fits a byte. Pixel (10,
                // 20) holds the bytes 40, 80, 128, 200, so a shifted, flipped or channel-swapped
                // picture shows up.
                p[0] = uint8_t(x * 4);
                p[1] = uint8_t(y * 4);
                p[2] = 128;
                p[3] = 200;
            }
        Dev().UpdateTexture(m_hTarget, 0, 0, 0, 0, 64, 64, 64 * 4, m_source.data());
        GX::SetScreenshotSceneTarget(m_hTarget);
    }
    void TearDown() override
    {
        // The source is cleared before its handle is released, so the screenshot code keeps no
        // handle to a released target.
        GX::SetScreenshotSceneTarget(GX::kNoResource);
        Dev().ReleaseResource(m_hTarget);
        TAV::FS::DestroyFileSystemTree();
    }
    Picture Load(const char* szName)
    {
        Picture pic;
        const std::string sFile = m_dir.ReadFile(szName);
        int n = 0;
        // Asking for four channels gives every picture the same layout; a file without alpha
        // decodes with 255 there. If decoding fails, the size is left unfilled and the pixels
        // empty, so tests check the size before they index.
        stbi_uc* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(sFile.data()), int(sFile.size()), &pic.w,
                                           &pic.h, &n, 4);
        if (p) {
            pic.rgba.assign(p, p + size_t(pic.w) * size_t(pic.h) * 4);
            stbi_image_free(p);
        }
        return pic;
    }
    // Source pixel (x, y) as R, G, B, A.
    std::array<int, 4> Source(int x, int y) const
    {
        // The upload is in blue, green, red, alpha order while the decoder gives red first, so
        // bytes 0 and 2 change places: pixel (10, 20) becomes 128, 80, 40, 200.
        const uint8_t* p = &m_source[size_t(y * TEST::kGoldenSize + x) * 4];
        return {p[2], p[1], p[0], p[3]};
    }

    TEST::TempFolder m_dir;
    int32_t m_hTarget = -1;
    std::vector<uint8_t> m_source;
};

TEST_F(gxScreenshot, UpperCaseJpgWritesAJpegCloseToTheSource)
{
    // A width and height of 0 keep the target's own size.
    GX::SaveScreenshot("shot.JPG", 0, 0, 95, false, false, nullptr);
    const Picture pic = Load("shot.JPG");
    ASSERT_EQ(pic.w, 64);
    ASSERT_EQ(pic.h, 64);
    double fSquares = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(pic.rgba[size_t(y * 64 + x) * 4 + size_t(c)]) - Source(x, y)[size_t(c)];
                fSquares += d * d;
            }
    // JPEG is lossy, so the error is judged as a whole. The limit of 35 dB allows a mean squared
    // error of about 20.6, or roughly 4.5 levels per channel.
    const double fPsnr = 10.0 * std::log10(255.0 * 255.0 / (fSquares / (64.0 * 64.0 * 3.0)));
    EXPECT_GT(fPsnr, 35.0);
    EXPECT_FALSE(m_dir.Exists("shot.JPG.tmp"));
}

TEST_F(gxScreenshot, NamesThatWriteNothing)
{
    // The names have, in turn, no stem, an unsupported extension, no dot, a path leading out of
    // the folder and an absolute path.
    for (const char* szName : {".tga", "a.bmp", "tga", "../out.tga", "/tmp/out.tga"}) {
        SCOPED_TRACE(szName);
        GX::SaveScreenshot(szName, 0, 0, 90, false, true, nullptr);
        EXPECT_FALSE(m_dir.Exists(szName));
    }
}

// Scripts choose the output size: one above the largest target any device makes is refused with
// a log line before anything is allocated, and nothing is thrown.
TEST_F(gxScreenshot, OutputSizesAboveTheLargestTargetAreRefused)
{
    // The limit applies to each side alone: 16385 is refused as a width and as a height, while
    // 16384 passes. The accepted row is one pixel high to keep the picture small.
    const struct {
        int32_t nWidth, nHeight;
        bool bWritten;
    } cases[] = {
        {2147483647, 2147483647, false}, {100000, 100000, false}, {16385, 1, false},
        {1, 16385, false},               {16384, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nWidth << " x " << c.nHeight);
        // Descriptor 2 is standard error; the capture has to begin before the call whose log line
        // it should hold.
        TEST::CapturedOutput err(2);
        EXPECT_NO_THROW(GX::SaveScreenshot("big.tga", c.nWidth, c.nHeight, 0, false, true, nullptr));
        const std::string sLog = err.Text();
        EXPECT_EQ(m_dir.Exists("big.tga"), c.bWritten);
        EXPECT_FALSE(m_dir.Exists("big.tga.tmp"));
        // The log must name the file exactly when it was refused, so a successful save may not
        // mention it.
        EXPECT_EQ(sLog.find("big.tga") != std::string::npos, !c.bWritten) << sLog;
        if (c.bWritten) {
            EXPECT_EQ(Load("big.tga").w, c.nWidth);
        }
        // Without this, a file from one row could pass for the output of the next. Removing a file
        // that does not exist is no error.
        std::filesystem::remove(m_dir.Root() + "big.tga");
    }
}

TEST_F(gxScreenshot, RectanglesAreClampedOrTakeTheWholeTarget)
{
    // The right and bottom edges are exclusive, so 3 to 13 gives 10 columns. In the clamped row x
    // runs from 50 to 64, giving 14 columns, and y from 0 to 20, giving 20 rows. The inverted
    // rectangle has its left edge at 40, beyond its right edge at 20.
    struct Case {
        const char* szName;
        TAV::Box rect;
        int nWidth, nHeight, nX0, nY0;
    } cases[] = {
        {"inverted takes all", TAV::Box(TAV::Point(40, 10), TAV::Point(20, 30)), 64, 64, 0, 0},
        {"clamped", TAV::Box(TAV::Point(50, -10), TAV::Point(100, 20)), 14, 20, 50, 0},
        {"inside", TAV::Box(TAV::Point(3, 4), TAV::Point(13, 9)), 10, 5, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        GX::SaveScreenshot("rect.tga", 0, 0, 0, false, true, &c.rect);
        const Picture pic = Load("rect.tga");
        ASSERT_EQ(pic.w, c.nWidth);
        ASSERT_EQ(pic.h, c.nHeight);
        // TGA keeps the bytes as they are, so even alpha must match exactly. Output pixel (0, 0)
        // of the clamped row is source pixel (50, 0).
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x)
                for (size_t k = 0; k < 4; ++k)
                    ASSERT_EQ(pic.rgba[size_t(y * pic.w + x) * 4 + k], Source(c.nX0 + x, c.nY0 + y)[k]) << x << ", " << y;
    }
}

TEST_F(gxScreenshot, ResamplesAndAnOutputOfOneColumnTakesTheFirst)
{
    // The sampling step divides by the output width less one, which would be zero for a single
    // column; that case takes source column 0. The 64 rows map one to one.
    GX::SaveScreenshot("column.tga", 1, 64, 0, false, true, nullptr);
    Picture pic = Load("column.tga");
    ASSERT_EQ(pic.w, 1);
    ASSERT_EQ(pic.h, 64);
    for (int y = 0; y < 64; ++y)
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(pic.rgba[size_t(y) * 4 + k], Source(0, y)[k]) << y;

    GX::SaveScreenshot("half.tga", 32, 32, 0, false, true, nullptr);
    pic = Load("half.tga");
    ASSERT_EQ(pic.w, 32);
    // Output pixel i samples source x = i * 63 / 31, blending its two neighbours.
    EXPECT_EQ(pic.rgba[2], Source(0, 0)[2]);
    // Output pixel 10 falls at 630 / 31 = 20.32, between blue 80 in column 20 and 84 in column 21,
    // so about 81.3 is expected. Taking the nearest column would give 80 and fail.
    EXPECT_NEAR(pic.rgba[size_t(10) * 4 + 2], 4.0 * 10.0 * 63.0 / 31.0, 1.0);
    EXPECT_NEAR(pic.rgba[size_t(31) * 4 + 2], Source(63, 0)[2], 4.0);
}

TEST_F(gxScreenshot, AccumulatesFramesIntoOneAveragedPicture)
{
    GX::BeginScreenshotAccumulation();
    ASSERT_TRUE(GX::IsAccumulatingScreenshot());
    GX::AccumulateScreenshot();
    GX::AccumulateScreenshot();
    // The count matches the two frames added, so column 17 gives (68 + 68) / 2 = 68.
    GX::WriteAccumulatedScreenshot("sum.tga", 2);
    EXPECT_FALSE(GX::IsAccumulatingScreenshot());
    const Picture pic = Load("sum.tga");
    ASSERT_EQ(pic.w, 64);
    for (int x : {0, 17, 63}) {
        // The same frame twice averages to itself, give or take the float rounding.
        EXPECT_NEAR(pic.rgba[size_t(x) * 4 + 2], Source(x, 0)[2], 1);
        EXPECT_EQ(pic.rgba[size_t(x) * 4 + 3], 255) << "no alpha";
    }

    // A frame is waiting this time, so only the count of 0 can be what stops the file. The
    // accumulation must end all the same.
    GX::BeginScreenshotAccumulation();
    GX::AccumulateScreenshot();
    GX::WriteAccumulatedScreenshot("none.tga", 0);
    EXPECT_FALSE(m_dir.Exists("none.tga")) << "a count of 0 writes nothing";
    EXPECT_FALSE(GX::IsAccumulatingScreenshot());
}

TEST_F(gxScreenshot, FourWhiteSamplesGiveFullBytesAsTgaOrJpeg)
{
    // Four samples of 255 add up to 1020 and must come back as exactly 255; an average cut down to
    // 254 or wrapped round to 0 would fail. A uniform picture also lets the JPEG be compared
    // exactly.
    const std::vector<uint8_t> white(size_t(64) * 64 * 4, 255);
    Dev().UpdateTexture(m_hTarget, 0, 0, 0, 0, 64, 64, 64 * 4, white.data());
    for (const char* szName : {"blur.tga", "blur.jpg"}) {
        GX::BeginScreenshotAccumulation();
        for (int i = 0; i < 4; ++i)
            GX::AccumulateScreenshot();
        EXPECT_TRUE(GX::WriteAccumulatedScreenshot(szName, 4)) << szName;
        const Picture pic = Load(szName);
        ASSERT_EQ(pic.w, 64) << szName;
        ASSERT_EQ(pic.h, 64);
        // These are the first pixel, the one at column 17 of row 32, and the last.
        for (size_t i : {size_t(0), size_t(64 * 32 + 17), size_t(64 * 64 - 1)})
            for (size_t c = 0; c < 3; ++c)
                EXPECT_EQ(pic.rgba[i * 4 + c], 255) << szName << " pixel " << i;
    }
}

// The depth effect samples the target at the point's coordinate into a 1 x 1 R32F target.
const char* const kGetDepthGlsl = R"(
#ifdef VertexShader
in vec2 ATTR0;
out vec2 vUV;
void main() { vUV = ATTR0; gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }
#endif
#ifdef FragmentShader
uniform sampler2D tex;
in vec2 vUV;
out vec4 FO_COL0;
void main() { FO_COL0 = vec4(texture(tex, vUV).r, 0.0, 0.0, 1.0); }
#endif
)";

TEST_F(gxScreenshot, ReadsTheDepthUnderAPixelAndKeepsTheTargets)
{
    GX::GLEntryContent content;
    content.m_sText = kGetDepthGlsl;
    const std::vector<uint8_t> entry = GX::WriteGLShaderEntry(content);
    // The index maps the effect's name to the entry d. WritePack then stores the two source files
    // under the names in its second list, pairing them by position.
    m_dir.WriteFile("src/index", "GetDepth.fx=d\n");
    m_dir.WriteFile("src/d", std::string(entry.begin(), entry.end()));
    m_dir.WriteFile("Packs/readme.txt", "");
    ASSERT_EQ(TAV::FS::WritePack("Packs/ShaderCacheGL.qpk", {"src/index", "src/d"}, {"index.preprocessed.txt", "d"}),
              nullptr);
    std::unique_ptr<GX::IShaderCache> pCache(GX::CreateGLShaderCache());
    Dev().SetShaderCache(pCache.get());
    pCache->OpenRelease();

    GX::RenderTargetDesc desc;
    desc.m_nWidth = desc.m_nHeight = 64;
    desc.m_nFlags = GX::kRTDepth | GX::kRTTexture;
    desc.m_nFormat = 26;
    const int32_t hDepth = Dev().CreateRenderTarget(&desc);
    Dev().FillTexture(hDepth, 0, 0, 0.25f, 0.0f, 0.0f, 0.0f);
    // Both slots are bound first so that the checks after the read can tell whether they were put
    // back; slot -1 is the depth target.
    Dev().SetRenderTarget(0, m_hTarget);
    Dev().SetRenderTarget(-1, hDepth);
    EXPECT_NEAR(GX::ReadDepthAt(hDepth, 10, 20), 0.25f, 1e-5f);
    EXPECT_EQ(Dev().GetRenderTarget(0), m_hTarget);
    EXPECT_EQ(Dev().GetRenderTarget(-1), hDepth);
    // The depth target is unbound before its release, and the cache is taken off the device before
    // the unique_ptr destroys it, so the device is left with neither.
    Dev().SetRenderTarget(-1, GX::kNoResource);
    Dev().SetShaderCache(nullptr);
    pCache.reset();
    Dev().ReleaseResource(hDepth);
}

}  // namespace
