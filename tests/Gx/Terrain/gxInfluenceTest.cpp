// Tests of the influence request and texture: the integer and float mappings, the checksum that skips unchanged uploads, refusals and the hand-over of one record.
#include "Gx/Terrain/gxInfluence.h"

#include <gtest/gtest.h>
// The library's own XXH32, header-only, as the reference for the checksum.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <memory>
#include <string>

#include "Gx/Render/gxSettings.h"
#include "Orb/Grid/Grid.h"
#include "support/RecordingRenderDevice.h"

namespace {

// Takes an influence grid from request to upload on a recording device. SetInfluenceRequest checks
// a grid and leaves it pending; UpdateInfluenceTexture then consumes it, maps its cells to bytes
// and uploads them if the checksum changed, after which the tests read back the state, the texels
// and the recorded calls. The pending request, the state and the texture outlive a single test, so
// TearDown clears them. The grids have a side of 230 to match the texture, and Texel counts its
// rows by that same number.
class gxInfluence : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Drops whatever a test left pending before the texture goes. Both calls run while
        // m_Device and m_Current still exist, since members are destroyed only after TearDown.
        GX::SetInfluenceRequest(nullptr, nullptr, 0, 0, false, false, false, 0);
        GX::ReleaseInfluenceTexture();
    }
    // The bytes last written to the influence texture.
    uint8_t Texel(int32_t x, int32_t y)
    {
        // A missing texture also reads as 0, so an expected 0 does not prove an upload by itself;
        // the non-zero texels beside it do.
        const auto* p = m_Device.Find(GX::GetInfluenceState().m_nTexture);
        return p ? p->m_Levels[0][size_t(y) * 230 + size_t(x)] : 0;
    }

    TEST::RecordingRenderDevice m_Device;
    // Declared after m_Device because it takes that member's address, and so destroyed before it.
    TEST::CurrentRenderDevice m_Current{&m_Device};
};

TEST_F(gxInfluence, IntegerGridMapsItsRangeAndUploadsOnlyChanges)
{
    auto grid = std::make_unique<ORB::CXMGrid<2>>(230);
    // With limits 10 and 20 a value maps to (value - 10) / 10 * 255, clamped and cut down: 15
    // gives 127.5 and so 127, 19 gives 229.5 and so 229, while 5 and 30 clamp to 0 and 255.
    const int32_t aValues[] = {5, 10, 15, 19, 20, 30};
    for (int32_t i = 0; i < 6; ++i)
        grid->SetInt(uint32_t(i), aValues[i]);
    ASSERT_EQ(GX::SetInfluenceRequest(grid.get(), "ramp", 10, 20, true, false, true, 7), nullptr);
    GX::UpdateInfluenceTexture();
    EXPECT_EQ(m_Device.CallsTo("CreateTexture"), std::vector<std::string>{"CreateTexture(230, 230, 1, 11, 2048)"});
    const uint8_t aExpected[] = {0, 0, 127, 229, 255, 255};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(Texel(i, 0), aExpected[i]) << aValues[i];
    const GX::InfluenceState& s = GX::GetInfluenceState();
    EXPECT_EQ(s.m_uChecksum, XXH32(grid->m_pData, grid->m_uBufferSize, 0x12345678));
    int32_t nTexture = 0, nRamp = 0, nValue = 0;
    // Each flag starts as the opposite of what is expected, so an output left unwritten fails the
    // test.
    bool b1 = false, b2 = true, b3 = false;
    GX::GetInfluenceTexture(&nTexture, &nRamp, &b1, &b2, &b3, &nValue);
    EXPECT_EQ(nTexture, s.m_nTexture);
    EXPECT_EQ(nRamp, -1) << "no texture manager";
    EXPECT_TRUE(b1 && !b2 && b3);
    EXPECT_EQ(nValue, 7);

    ASSERT_EQ(GX::SetInfluenceRequest(grid.get(), "ramp", 10, 20, false, false, false, 0), nullptr);
    // The first call meets an equal checksum and the second has no new request, so the one upload
    // counted is still that of the first request.
    GX::UpdateInfluenceTexture();
    GX::UpdateInfluenceTexture();
    EXPECT_EQ(m_Device.CallsTo("UpdateTexture").size(), 1u) << "the same grid is uploaded once";
    grid->SetInt(100, 20);
    ASSERT_EQ(GX::SetInfluenceRequest(grid.get(), "ramp", 10, 20, false, false, false, 0), nullptr);
    GX::UpdateInfluenceTexture();
    EXPECT_EQ(m_Device.CallsTo("UpdateTexture").size(), 2u);
    EXPECT_EQ(Texel(100, 0), 255);
}

TEST_F(gxInfluence, FloatGridMapsHundredthsOfTheRange)
{
    auto grid = std::make_unique<ORB::CXMGrid<3>>(230);
    const float aValues[] = {-1.0f, 0.5f, 0.75f, 1.0f, 2.0f};
    for (int32_t i = 0; i < 5; ++i)
        grid->SetFloat(uint32_t(i), aValues[i]);
    // The limits are hundredths, so 50 and 100 mean 0.5 and 1.0. The middle value 0.75 comes to
    // 127.5 and is expected as 128, where the integer grid's middle gives 127.
    ASSERT_EQ(GX::SetInfluenceRequest(grid.get(), "", 50, 100, false, false, false, 0), nullptr);
    GX::UpdateInfluenceTexture();
    const uint8_t aExpected[] = {0, 0, 128, 255, 255};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(Texel(i, 0), aExpected[i]) << aValues[i];
    // The same bytes in another cell are a change.
    grid->SetFloat(0, 0.0f);
    // Moves the texel 128 from cell 2 to cell 9; cell 0 maps to 0 before and after. A checksum
    // blind to position could miss this.
    grid->SetFloat(2, 0.5f);
    grid->SetFloat(9, 0.75f);
    ASSERT_EQ(GX::SetInfluenceRequest(grid.get(), "", 50, 100, false, false, false, 0), nullptr);
    GX::UpdateInfluenceTexture();
    EXPECT_EQ(m_Device.CallsTo("UpdateTexture").size(), 2u);
    EXPECT_EQ(Texel(9, 0), 128);
}

TEST_F(gxInfluence, BadRequestsAreRefusedAndTheNewestRequestWins)
{
    auto small = std::make_unique<ORB::CXMGrid<1>>(128);
    EXPECT_STREQ(GX::SetInfluenceRequest(small.get(), "ramp", 0, 10, false, false, false, 0), "size");
    auto grid = std::make_unique<ORB::CXMGrid<1>>(230);
    // Equal limits leave a range of zero, which the mapping could not divide by.
    EXPECT_STREQ(GX::SetInfluenceRequest(grid.get(), "ramp", 10, 10, false, false, false, 0), "min == max");
    GX::UpdateInfluenceTexture();
    EXPECT_TRUE(m_Device.CallsTo("CreateTexture").empty()) << "nothing was pending";

    // A long ramp name is cut to 63 characters; a later request replaces a pending one.
    const std::string sLong(100, 'r');
    ASSERT_EQ(GX::SetInfluenceRequest(grid.get(), sLong.c_str(), 0, 10, false, false, false, 1), nullptr);
    ASSERT_EQ(GX::SetInfluenceRequest(grid.get(), sLong.c_str(), 0, 10, false, false, false, 2), nullptr);
    GX::UpdateInfluenceTexture();
    EXPECT_EQ(std::string(GX::GetInfluenceState().m_szRamp), std::string(63, 'r'));
    EXPECT_EQ(GX::GetInfluenceState().m_nValue, 2);

    // A request whose side no longer matches the texture side when consumed is dropped.
    ASSERT_EQ(GX::SetInfluenceRequest(grid.get(), "x", 0, 10, false, false, false, 3), nullptr);
    // Changed only after the request was accepted at 230, so the mismatch can be caught only when
    // the request is consumed.
    GX::g_nTerrainInfluenceTextureSize.m_nValue = 128;
    GX::UpdateInfluenceTexture();
    // Put back before the next request, which would otherwise be refused for its size.
    GX::g_nTerrainInfluenceTextureSize.m_nValue = 230;
    EXPECT_EQ(GX::GetInfluenceState().m_nValue, 2);

    // A null grid drops the pending request.
    ASSERT_EQ(GX::SetInfluenceRequest(grid.get(), "x", 0, 10, false, false, false, 4), nullptr);
    GX::SetInfluenceRequest(nullptr, nullptr, 0, 0, false, false, false, 0);
    GX::UpdateInfluenceTexture();
    EXPECT_EQ(GX::GetInfluenceState().m_nValue, 2);
}

}  // namespace
