// Tests of the VP8 decoder layer: the decoded picture never outlives the next decode call.
#include "Platform/PlatformVpx.h"

#include "support/Vp8Fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// A damaged or resized frame can make libvpx free the buffers of the last picture; a picture
// kept across that call was read after it was freed (found by fuzzing the player).
TEST(PlatformVpx, PictureIsDroppedByTheNextDecode)
{
    const std::string sFile = TEST::MakeVp8Ivf({64, 48, 30, 2, 30});
    const std::vector<size_t> offsets = TEST::IvfFrameOffsets(sFile);
    ASSERT_EQ(offsets.size(), 2u);
    uint32_t uSize = 0;
    std::memcpy(&uSize, sFile.data() + offsets[0], 4);
    const auto* pFirst = reinterpret_cast<const uint8_t*>(sFile.data() + offsets[0] + 12);

    const char* szError = nullptr;
    PLAT::Vp8Decoder* pDecoder = PLAT::CreateVp8Decoder(&szError);
    ASSERT_NE(pDecoder, nullptr) << szError;
    PLAT::Vp8Image image;
    EXPECT_FALSE(PLAT::GetVp8Image(pDecoder, image));
    ASSERT_TRUE(PLAT::DecodeVp8(pDecoder, pFirst, uSize));
    ASSERT_TRUE(PLAT::GetVp8Image(pDecoder, image));
    EXPECT_EQ(image.m_uWidth, 64u);
    EXPECT_EQ(image.m_uHeight, 48u);

    const uint8_t garbage[16] = {0x10, 0x02, 0x00, 0x9d, 0x01, 0x2a, 0x00, 0x04, 0x00, 0x04};
    EXPECT_FALSE(PLAT::DecodeVp8(pDecoder, garbage, sizeof(garbage)));
    EXPECT_FALSE(PLAT::GetVp8Image(pDecoder, image));

    ASSERT_TRUE(PLAT::DecodeVp8(pDecoder, pFirst, uSize));
    EXPECT_TRUE(PLAT::GetVp8Image(pDecoder, image));
    PLAT::DestroyVp8Decoder(pDecoder);
}
