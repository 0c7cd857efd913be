// The Ogg Opus decoding layer over opusfile.
#include "Platform/PlatformOpus.h"

#include <opus/opusfile.h>

namespace PLAT {

// Wraps an opusfile decoder that reads its bytes from an IOpusStream. OpenOpusDecoder hands
// opusfile the stream as an opaque pointer with four static callbacks, which cast it back and
// forward each call. The other functions need the decoder from a successful open and pass
// opusfile's results on, and FreeOpusDecoder ends both the opusfile object and this wrapper.
struct OpusDecoder {
    OggOpusFile* m_pFile;
};

namespace {

int StreamRead(void* p, unsigned char* pBuffer, int nBytes)
{
    return static_cast<IOpusStream*>(p)->Read(pBuffer, nBytes);
}
int StreamSeek(void* p, opus_int64 nOffset, int nWhence)
{
    // opusfile expects -1 for a failed seek.
    return static_cast<IOpusStream*>(p)->Seek(nOffset, nWhence) == 0 ? 0 : -1;
}
opus_int64 StreamTell(void* p)
{
    return static_cast<IOpusStream*>(p)->Tell();
}
// op_free calls this, so freeing the decoder also closes the stream. After a failed open opusfile
// does not call it, and closing stays with the caller.
int StreamClose(void* p)
{
    return static_cast<IOpusStream*>(p)->Close();
}

}  // namespace

OpusDecoder* OpenOpusDecoder(IOpusStream* pStream, OpusOpenResult& result)
{
    static const OpusFileCallbacks s_callbacks = {StreamRead, StreamSeek, StreamTell, StreamClose};
    int nErr = 0;
    // The null and 0 say that no bytes were read ahead; opusfile starts with the stream's own
    // data.
    OggOpusFile* pFile = op_open_callbacks(pStream, &s_callbacks, nullptr, 0, &nErr);
    if (!pFile) {
        // Tested first, since the expression below would count it as OpenFailed.
        if (nErr == OP_EIMPL) {
            result = OpusOpenResult::Unsupported;
            return nullptr;
        }
        result = (nErr == OP_EREAD || nErr == OP_ENOTFORMAT || nErr == OP_EBADTIMESTAMP) ? OpusOpenResult::ParseFailed
                                                                                         : OpusOpenResult::OpenFailed;
        return nullptr;
    }
    result = OpusOpenResult::Ok;
    return new OpusDecoder{pFile};
}

void FreeOpusDecoder(OpusDecoder* pDecoder)
{
    if (!pDecoder)
        return;
    op_free(pDecoder->m_pFile);
    delete pDecoder;
}

int GetOpusCurrentLink(OpusDecoder* pDecoder)
{
    return op_current_link(pDecoder->m_pFile);
}

int GetOpusChannels(OpusDecoder* pDecoder, int nLink)
{
    const OpusHead* pHead = op_head(pDecoder->m_pFile, nLink);
    return pHead ? pHead->channel_count : 0;
}

int GetOpusMappingFamily(OpusDecoder* pDecoder, int nLink)
{
    const OpusHead* pHead = op_head(pDecoder->m_pFile, nLink);
    // -1 stands for a missing header because 0 is a valid mapping family.
    return pHead ? pHead->mapping_family : -1;
}

int64_t GetOpusPcmTotal(OpusDecoder* pDecoder)
{
    // Link -1 asks for the sum over all links. opusfile can give it only for a seekable stream.
    return op_pcm_total(pDecoder->m_pFile, -1);
}

int64_t GetOpusPcmTell(OpusDecoder* pDecoder)
{
    return op_pcm_tell(pDecoder->m_pFile);
}

int SeekOpusPcm(OpusDecoder* pDecoder, int64_t nSample)
{
    return op_pcm_seek(pDecoder->m_pFile, nSample);
}

// nValues counts values over all channels, while the result counts samples per channel: 960 stereo
// samples return 960 and fill 1920 values.
int ReadOpus(OpusDecoder* pDecoder, int16_t* pValues, int nValues, int& nChannels)
{
    int nLink = 0;
    const int n = op_read(pDecoder->m_pFile, pValues, nValues, &nLink);
    // op_read sets nLink only when it succeeds, so the channel count is looked up only for n > 0.
    nChannels = n > 0 ? op_channel_count(pDecoder->m_pFile, nLink) : 0;
    return n;
}

int32_t GetOpusBitrate(OpusDecoder* pDecoder)
{
    return op_bitrate(pDecoder->m_pFile, -1);
}

}  // namespace PLAT
