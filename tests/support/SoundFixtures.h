// Sound files made in code for the tests: RIFF/WAVE bytes and Ogg Opus streams encoded with libopus and libogg.
#pragma once
#include <ogg/ogg.h>
#include <opus/opus_multistream.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace TEST {

inline void PutLE(std::vector<uint8_t>& out, uint32_t v, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

inline void PutChunk(std::vector<uint8_t>& out, const char* szId, const std::vector<uint8_t>& body, uint32_t uClaimed)
{
    out.insert(out.end(), szId, szId + 4);
    PutLE(out, uClaimed, 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1)
        out.push_back(0);
}

// A plain-PCM "fmt " body (16 bytes), or the extensible one (40 bytes) when uMask is given.
inline std::vector<uint8_t> WaveFormat(uint16_t uChannels, uint32_t uRate, uint16_t uBits, int64_t nMask = -1)
{
    std::vector<uint8_t> f;
    uint16_t uAlign = uint16_t(uChannels * uBits / 8);
    PutLE(f, nMask < 0 ? 1 : 0xFFFE, 2);
    PutLE(f, uChannels, 2);
    PutLE(f, uRate, 4);
    PutLE(f, uRate * uAlign, 4);
    PutLE(f, uAlign, 2);
    PutLE(f, uBits, 2);
    if (nMask >= 0) {
        PutLE(f, 22, 2);
        PutLE(f, uBits, 2);
        PutLE(f, uint32_t(nMask), 4);
        static const uint8_t kPcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        f.insert(f.end(), kPcmGuid, kPcmGuid + 16);
    }
    return f;
}

// A WAVE file of the given chunks ("RIFF" size filled in).
inline std::vector<uint8_t> WaveFileBytes(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks,
                                          int64_t nDataClaim = -1)
{
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& [id, body] : chunks)
        PutChunk(out, id.c_str(), body, id == "data" && nDataClaim >= 0 ? uint32_t(nDataClaim) : uint32_t(body.size()));
    uint32_t uSize = uint32_t(out.size() - 8);
    memcpy(&out[4], &uSize, 4);
    return out;
}

// nMs of a 440 Hz tone, 16-bit, at uRate with uChannels.
inline std::vector<uint8_t> TonePcm(uint32_t uRate, uint16_t uChannels, int32_t nMs)
{
    std::vector<uint8_t> pcm;
    uint32_t uFrames = uint32_t(uint64_t(uRate) * nMs / 1000);
    for (uint32_t i = 0; i < uFrames; ++i) {
        int16_t v = int16_t(8000 * std::sin(2 * M_PI * 440.0 * i / uRate));
        for (uint16_t c = 0; c < uChannels; ++c)
            PutLE(pcm, uint16_t(v), 2);
    }
    return pcm;
}

// A 16-bit PCM WAVE tone.
inline std::vector<uint8_t> ToneWave(uint32_t uRate, uint16_t uChannels, int32_t nMs)
{
    return WaveFileBytes({{"fmt ", WaveFormat(uChannels, uRate, 16)}, {"data", TonePcm(uRate, uChannels, nMs)}});
}

// An Ogg Opus stream of nMs of tone with the given channel count and mapping family (0, 1 or 255;
// families other than 0 carry a mapping table of one stream per channel pair). Streams of other
// serial numbers appended to each other make a chained stream.
inline std::vector<uint8_t> ToneOpus(int nChannels, int nMs, int nFamily = 0, int nSerial = 0x5EED)
{
    std::vector<uint8_t> out;
    ogg_stream_state os;
    ogg_stream_init(&os, nSerial);
    auto Flush = [&](bool bAll) {
        ogg_page page;
        while (bAll ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
    };
    // Two channels share one coupled stream; otherwise every channel is a stream of its own.
    int nCoupled = nChannels == 2 ? 1 : 0;
    int nStreams = nChannels - nCoupled;
    std::vector<uint8_t> mapping;
    for (int c = 0; c < nChannels; ++c)
        mapping.push_back(uint8_t(c));
    std::vector<uint8_t> head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, uint8_t(nChannels)};
    const int nPreSkip = 312;
    PutLE(head, nPreSkip, 2);
    PutLE(head, 48000, 4);
    PutLE(head, 0, 2);
    head.push_back(uint8_t(nFamily));
    if (nFamily != 0) {
        head.push_back(uint8_t(nStreams));
        head.push_back(uint8_t(nCoupled));
        head.insert(head.end(), mapping.begin(), mapping.end());
    }
    ogg_packet pkt = {};
    pkt.packet = head.data();
    pkt.bytes = long(head.size());
    pkt.b_o_s = 1;
    ogg_stream_packetin(&os, &pkt);
    Flush(true);
    std::vector<uint8_t> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    PutLE(tags, 4, 4);
    tags.insert(tags.end(), {'t', 'e', 's', 't'});
    PutLE(tags, 0, 4);
    pkt = {};
    pkt.packet = tags.data();
    pkt.bytes = long(tags.size());
    pkt.packetno = 1;
    ogg_stream_packetin(&os, &pkt);
    Flush(true);
    int nErr = 0;
    OpusMSEncoder* pEnc = opus_multistream_encoder_create(48000, nChannels, nStreams, nCoupled, mapping.data(),
                                                          OPUS_APPLICATION_AUDIO, &nErr);
    const int kFrame = 960;  // 20 ms
    // Granule positions count the pre-skip samples too: the stream plays exactly nMs.
    int nFrames = (nMs * 48 + nPreSkip + kFrame - 1) / kFrame;
    int64_t nGranule = 0;
    std::vector<int16_t> pcm(size_t(kFrame) * nChannels);
    for (int f = 0; f < nFrames; ++f) {
        for (int i = 0; i < kFrame; ++i)
            for (int c = 0; c < nChannels; ++c)
                pcm[size_t(i) * nChannels + c] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * (f * kFrame + i) / 48000));
        std::vector<uint8_t> packet(4000 * size_t(nChannels));
        int n = opus_multistream_encode(pEnc, pcm.data(), kFrame, packet.data(), opus_int32(packet.size()));
        packet.resize(size_t(std::max(n, 0)));
        nGranule += kFrame;
        pkt = {};
        pkt.packet = packet.data();
        pkt.bytes = long(packet.size());
        pkt.packetno = 2 + f;
        pkt.granulepos = std::min<int64_t>(nGranule, nPreSkip + int64_t(nMs) * 48);
        pkt.e_o_s = f + 1 == nFrames;
        ogg_stream_packetin(&os, &pkt);
        Flush(false);
    }
    Flush(true);
    opus_multistream_encoder_destroy(pEnc);
    ogg_stream_clear(&os);
    return out;
}

}  // namespace TEST
