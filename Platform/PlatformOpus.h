// The Ogg Opus decoding layer: an opusfile decoder reading through four stream callbacks.
#pragma once
#include <cstdint>

namespace PLAT {

struct OpusDecoder;

// The byte stream a decoder reads; each call mirrors opusfile's callback of the same name.
class IOpusStream {
public:
    virtual ~IOpusStream() = default;
    // Bytes copied into pBuffer (at most nBytes); 0 at the end or on failure.
    virtual int Read(unsigned char* pBuffer, int nBytes) = 0;
    // nWhence 0 from the start, 1 from the position, 2 from the end; 0 on success, else 1 with the
    // position unchanged.
    virtual int Seek(int64_t nOffset, int nWhence) = 0;
    virtual int64_t Tell() = 0;
    virtual int Close() = 0;
};

enum class OpusOpenResult { Ok, ParseFailed, OpenFailed, Unsupported };

// Opens a decoder over pStream (which must outlive it); on failure the result says why
// (ParseFailed: a read error, not an Opus stream or a bad timestamp; Unsupported: a feature
// opusfile does not implement, such as channel mapping family 255) and null comes back.
OpusDecoder* OpenOpusDecoder(IOpusStream* pStream, OpusOpenResult& result);
void FreeOpusDecoder(OpusDecoder* pDecoder);
int GetOpusCurrentLink(OpusDecoder* pDecoder);
// The link's header: channel count and channel mapping family.
int GetOpusChannels(OpusDecoder* pDecoder, int nLink);
int GetOpusMappingFamily(OpusDecoder* pDecoder, int nLink);
// Samples per channel of the whole stream (48 kHz); negative on failure.
int64_t GetOpusPcmTotal(OpusDecoder* pDecoder);
int64_t GetOpusPcmTell(OpusDecoder* pDecoder);
// 0 on success.
int SeekOpusPcm(OpusDecoder* pDecoder, int64_t nSample);
// Interleaved 16-bit samples, at most nValues values; samples per channel decoded, 0 at the end,
// negative on a hole or an error. nChannels receives the channel count of the link they came
// from (a chained stream's links may differ).
int ReadOpus(OpusDecoder* pDecoder, int16_t* pValues, int nValues, int& nChannels);
// Average bits per second of the whole stream; negative on failure.
int32_t GetOpusBitrate(OpusDecoder* pDecoder);

}  // namespace PLAT
