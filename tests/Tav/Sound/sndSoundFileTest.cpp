// Tests of the WAVE and Ogg Opus sound-file readers over fixtures made in code.
#include "Tav/Sound/sndSoundFile.h"

#include "support/SoundFixtures.h"

#include <gtest/gtest.h>

namespace {

using TAV::IBlock;
using TAV::RefPtr;

RefPtr<IBlock> SoundBlockOf(const std::vector<uint8_t>& bytes)
{
    RefPtr<IBlock> p;
    TAV::CreateMemBlock(p, 4096);
    p->SetSize(uint32_t(bytes.size()));
    if (!bytes.empty())
        p->Write(0, bytes.data(), uint32_t(bytes.size()));
    return p;
}

std::vector<uint8_t> CountingBytes(uint32_t n, uint8_t first = 1)
{
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = uint8_t(first + i);
    return v;
}

TEST(sndSoundFile, WaveHeaders)
{
    using TEST::WaveFileBytes;
    using TEST::WaveFormat;
    const auto fmtStereo = WaveFormat(2, 8000, 16);
    std::vector<uint8_t> truncated = WaveFileBytes({{"fmt ", fmtStereo}, {"data", CountingBytes(10)}}, 400);
    struct Case {
        const char* szName;
        std::vector<uint8_t> file;
        const char* szError;
        uint32_t uSize = 0;  // data bytes kept; the failing cases keep none
        int32_t nLayout = TAV::slNone;
    } cases[] = {
        {"plain stereo", WaveFileBytes({{"fmt ", fmtStereo}, {"data", CountingBytes(64)}}), nullptr, 64, TAV::slStereo16},
        {"odd chunk before data is padded",
         WaveFileBytes({{"fmt ", fmtStereo}, {"LIST", CountingBytes(3)}, {"data", CountingBytes(16)}}), nullptr, 16, TAV::slStereo16},
        {"lower-case chunk names", WaveFileBytes({{"FMT ", fmtStereo}, {"DATA", CountingBytes(8)}}), nullptr, 8, TAV::slStereo16},
        {"data longer than the file is cut to whole frames", truncated, nullptr, 8, TAV::slStereo16},
        {"8-bit mono", WaveFileBytes({{"fmt ", WaveFormat(1, 8000, 8)}, {"data", CountingBytes(5)}}), nullptr, 5, TAV::slMono8},
        {"extensible back pair", WaveFileBytes({{"fmt ", WaveFormat(2, 8000, 16, 0x30)}, {"data", CountingBytes(8)}}), nullptr,
         8, TAV::slBackStereo16},
        {"extensible 5.1", WaveFileBytes({{"fmt ", WaveFormat(6, 8000, 16, 0x3F)}, {"data", CountingBytes(24)}}), nullptr, 24,
         TAV::sl51_16},
        {"24-bit", WaveFileBytes({{"fmt ", WaveFormat(2, 8000, 24)}, {"data", CountingBytes(12)}}), TAV::g_szErrBadWaveFile},
        {"32-bit", WaveFileBytes({{"fmt ", WaveFormat(1, 8000, 32)}, {"data", CountingBytes(8)}}), TAV::g_szErrBadWaveFile},
        {"mono with mask 1", WaveFileBytes({{"fmt ", WaveFormat(1, 8000, 16, 1)}, {"data", CountingBytes(8)}}),
         TAV::g_szErrBadWaveFile},
        {"three channels", WaveFileBytes({{"fmt ", WaveFormat(3, 8000, 16)}, {"data", CountingBytes(12)}}),
         TAV::g_szErrBadWaveFile},
        {"fmt of 44 bytes", WaveFileBytes({{"fmt ", [] { auto f = WaveFormat(2, 8000, 16, 3); f.resize(44); return f; }()},
                                           {"data", CountingBytes(8)}}),
         TAV::g_szErrBadWaveFile},
        {"no data chunk", WaveFileBytes({{"fmt ", fmtStereo}}), TAV::g_szErrBadWaveFile},
        {"no fmt chunk", WaveFileBytes({{"data", CountingBytes(8)}}), TAV::g_szErrBadWaveFile},
        {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, TAV::g_szErrBadWaveFile},
        {"shorter than a header", {'R', 'I', 'F', 'F'}, TAV::g_szErrBadWaveFile},
        {"sample rate 0", WaveFileBytes({{"fmt ", WaveFormat(2, 0, 16)}, {"data", CountingBytes(8)}}), TAV::g_szErrBadWaveFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        TAV::WaveFile file;
        EXPECT_EQ(file.Open(SoundBlockOf(c.file)), c.szError);
        if (c.szError)
            continue;
        EXPECT_EQ(file.GetSize(), c.uSize);
        EXPECT_EQ(file.GetLayout(), c.nLayout);
        EXPECT_TRUE(file.IsInMemory());
        std::vector<uint8_t> got(c.uSize + 8, 0xEE);
        ASSERT_EQ(file.Read(got.data(), 0, uint32_t(got.size())), c.uSize);
        // The data chunk's bytes, whatever came before it.
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + c.uSize), CountingBytes(c.uSize));
    }
}

TEST(sndSoundFile, WaveConversions)
{
    // Six channels at 44.1 kHz: 1 ms is 529.2 bytes, rounded down to 44 frames of 12.
    TAV::WaveFile file;
    ASSERT_EQ(file.Open(SoundBlockOf(TEST::WaveFileBytes({{"fmt ", TEST::WaveFormat(6, 44100, 16, 0x3F)},
                                                     {"data", std::vector<uint8_t>(12 * 44100)}}))),
              nullptr);
    EXPECT_EQ(file.GetDuration(), 1000);
    EXPECT_EQ(file.GetBitRate(), 6 * 16 * 44100);
    EXPECT_EQ(file.GetBlockAlign(), 12);
    struct Case {
        int32_t nMs;
        uint32_t uOffset;
    } cases[] = {{1, 528}, {0, 0}, {-5, 0}, {999, 12 * 44055}, {1000, 12 * 44100}, {5000, 12 * 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nMs);
        EXPECT_EQ(file.OffsetFromTime(c.nMs), c.uOffset);
        EXPECT_EQ(c.uOffset % 12, 0u);
    }
    EXPECT_EQ(file.TimeFromOffset(0), 0);
    EXPECT_EQ(file.TimeFromOffset(12 * 22050), 500);
    EXPECT_EQ(file.TimeFromOffset(0xFFFFFFFF), 1000);
    uint8_t buf[16];
    EXPECT_EQ(file.Read(buf, 12 * 44100, 16), 0u);
    EXPECT_EQ(file.Read(buf, 12 * 44100 - 4, 16), 4u);
    EXPECT_EQ(file.Read(buf, 0, 0), 0u);
    file.Close();
    EXPECT_EQ(file.Read(buf, 0, 16), 0u);
    EXPECT_EQ(file.GetSize(), 0u);
}

TEST(sndSoundFile, OpusStereoConversions)
{
    TAV::OpusFile file;
    ASSERT_EQ(file.Open(SoundBlockOf(TEST::ToneOpus(2, 1500))), nullptr);
    EXPECT_EQ(file.GetChannels(), 2);
    EXPECT_EQ(file.GetLayout(), TAV::slStereo16);
    EXPECT_EQ(file.GetDuration(), 1500);
    EXPECT_EQ(file.GetSize(), 1500u * 48 * 4);
    EXPECT_EQ(file.GetSampleRate(), 48000u);
    EXPECT_EQ(file.GetBlockAlign(), 4);
    EXPECT_GT(file.GetBitRate(), 0);
    EXPECT_EQ(file.OffsetFromTime(1000), 192000u);
    EXPECT_EQ(file.TimeFromOffset(192000), 1000);
    // Times past the end give the end: the byte count of 6 hours and more wrapped past 32 bits.
    for (int32_t nMs : {1500, 1501, 22369622, 90000000, INT32_MAX}) {
        SCOPED_TRACE(nMs);
        EXPECT_EQ(file.OffsetFromTime(nMs), file.GetSize());
    }
    EXPECT_EQ(file.OffsetFromTime(-5), 0u);
    // The rest of the stream, from 1000 ms, decodes in whole frames up to its end.
    std::vector<uint8_t> pcm(200000);
    uint32_t n = file.Read(pcm.data(), 192000, uint32_t(pcm.size()));
    EXPECT_EQ(n, file.GetSize() - 192000);
    EXPECT_TRUE(std::any_of(pcm.begin(), pcm.begin() + n, [](uint8_t b) { return b != 0; }));
    EXPECT_EQ(file.Read(pcm.data(), file.GetSize(), 100), 0u);
    // A count below one frame decodes nothing rather than spinning.
    EXPECT_EQ(file.Read(pcm.data(), 0, 3), 0u);
}

// Pages whose positions disagree (found by fuzzing): a stream followed by the audio page of a
// shorter one with the same serial states the shorter length, while the decoder still has the
// first stream's samples. Reads end at the stated length, as the wave reader's do.
TEST(sndSoundFile, OpusReadsEndAtTheStatedLength)
{
    std::vector<uint8_t> bytes = TEST::ToneOpus(1, 60);
    const std::vector<uint8_t> shorter = TEST::ToneOpus(1, 20);
    // The third page of the shorter stream holds its audio.
    const char* const szPage = "OggS";
    auto itAudio = shorter.begin();
    for (int nPage = 0; nPage < 3; ++nPage)
        itAudio = std::search(itAudio + (nPage ? 1 : 0), shorter.end(), szPage, szPage + 4);
    bytes.insert(bytes.end(), itAudio, shorter.end());
    TAV::OpusFile file;
    ASSERT_EQ(file.Open(SoundBlockOf(bytes)), nullptr);
    ASSERT_GT(file.GetSize(), 0u);
    std::vector<uint8_t> pcm(20000);
    for (uint32_t uOffset : {0u, file.GetSize() / 2}) {
        SCOPED_TRACE(uOffset);
        EXPECT_LE(file.Read(pcm.data(), uOffset, uint32_t(pcm.size())), file.GetSize() - uOffset);
    }
}

// A chained stream whose second link has other channels (found by fuzzing): its samples were
// counted as frames of the first link's layout, more bytes than were decoded. The read ends
// where the first link's layout does.
TEST(sndSoundFile, OpusReadsEndAtALinkOfOtherChannels)
{
    std::vector<uint8_t> bytes = TEST::ToneOpus(6, 20, 1);
    const std::vector<uint8_t> stereo = TEST::ToneOpus(2, 100, 0, 0x5EEE);
    bytes.insert(bytes.end(), stereo.begin(), stereo.end());
    TAV::OpusFile file;
    ASSERT_EQ(file.Open(SoundBlockOf(bytes)), nullptr);
    ASSERT_EQ(file.GetChannels(), 6);
    std::vector<uint8_t> pcm(100000);
    EXPECT_EQ(file.Read(pcm.data(), 0, uint32_t(pcm.size())), 20u * 48 * 12);
}

TEST(sndSoundFile, OpusHeaders)
{
    struct Case {
        const char* szName;
        std::vector<uint8_t> file;
        const char* szError;
        int32_t nLayout = TAV::slNone;
    } cases[] = {
        {"mono, family 0", TEST::ToneOpus(1, 100, 0), nullptr, TAV::slMono16},
        {"stereo, family 1", TEST::ToneOpus(2, 100, 1), nullptr, TAV::slStereo16},
        {"three channels, family 1", TEST::ToneOpus(3, 100, 1), nullptr, TAV::slNone},
        {"family 255", TEST::ToneOpus(1, 100, 255), TAV::g_szErrOpusTypeUnsupported},
        {"a WAVE file", TEST::ToneWave(8000, 1, 100), TAV::g_szErrOpusParseFailed},
        {"empty", {}, TAV::g_szErrOpusParseFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        TAV::OpusFile file;
        EXPECT_EQ(file.Open(SoundBlockOf(c.file)), c.szError);
        if (!c.szError) {
            EXPECT_EQ(file.GetLayout(), c.nLayout);
        } else {
            EXPECT_EQ(file.GetSize(), 0u);
        }
    }
}

}  // namespace
