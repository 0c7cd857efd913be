// Sound files: the PCM reader interface and its two readers, RIFF/WAVE and Ogg Opus.
#pragma once
#include "Tav/Core/crAlloc.h"
#include "Tav/FS/fsBlock.h"

#include <cstdint>

namespace PLAT {
struct OpusDecoder;
}

namespace TAV {

// Error categories of Open.
extern const char g_szErrBadWaveFile[];        // "WR_BADWAVEFILE"
extern const char g_szErrOpusOpenFailed[];     // "OPUS_FILE_OPEN_FAILED"
extern const char g_szErrOpusParseFailed[];    // "OPUS_FILE_PARSE_FAILED"
extern const char g_szErrOpusTypeUnsupported[];  // "OPUS_TYPE_UNSUPPORTED"

// Channel arrangement and sample width a file decodes to; 0 when a format has none.
enum SoundLayout : int32_t {
    slNone = 0,
    slMono4 = 1,
    slMono8 = 2,
    slMono16 = 3,
    slStereo4 = 4,
    slStereo8 = 5,
    slStereo16 = 6,
    slBackStereo16 = 7,
    slQuad16 = 8,
    sl51_16 = 9,
    sl7Ch16 = 10,
    sl8Ch16 = 11,
};

// A reader of little-endian PCM out of a block. Positions are byte offsets into the decoded PCM
// data, times milliseconds. A file belongs to one voice and is used by one thread at a time.
class SoundFile : public MemObject
{
public:
    virtual ~SoundFile() = default;
    // Attaches to the block (shared) and parses the header; an error category or null.
    virtual const char* Open(RefPtr<IBlock> pBlock) = 0;
    // Decoded PCM from uOffset, never past GetSize(); bytes read, 0 at or past the end and on
    // failure.
    virtual uint32_t Read(void* pBuffer, uint32_t uOffset, uint32_t uCount) = 0;
    // Drops the block and resets every field.
    virtual void Close() = 0;
    virtual int32_t TimeFromOffset(uint32_t uOffset) = 0;
    // A multiple of the frame size.
    virtual uint32_t OffsetFromTime(int32_t nMs) = 0;
    virtual int32_t GetDuration() = 0;
    virtual int32_t GetBitRate() = 0;
    virtual uint32_t GetSampleRate() = 0;
    virtual uint16_t GetBitsPerSample() = 0;
    virtual uint16_t GetBlockAlign() = 0;
    virtual uint32_t GetSize() = 0;
    // Whether the block exposes its bytes directly (a memory block).
    virtual bool IsInMemory() { return false; }
    virtual int32_t GetLayout() = 0;
    virtual uint16_t GetChannels() = 0;
    uint32_t GetFrameSize() { return GetBlockAlign(); }
};

// A RIFF/WAVE reader of integer PCM (plain or extensible format).
class WaveFile : public SoundFile
{
public:
    ~WaveFile() override { Close(); }
    const char* Open(RefPtr<IBlock> pBlock) override;
    uint32_t Read(void* pBuffer, uint32_t uOffset, uint32_t uCount) override;
    void Close() override;
    int32_t TimeFromOffset(uint32_t uOffset) override;
    uint32_t OffsetFromTime(int32_t nMs) override;
    int32_t GetDuration() override { return m_nDuration; }
    int32_t GetBitRate() override { return m_nBitRate; }
    uint32_t GetSampleRate() override;
    uint16_t GetBitsPerSample() override;
    uint16_t GetBlockAlign() override;
    uint32_t GetSize() override { return m_uDataSize; }
    bool IsInMemory() override { return m_pBlock && m_pBlock->GetData(); }
    int32_t GetLayout() override { return m_nLayout; }
    uint16_t GetChannels() override;

private:
    int32_t m_nKind = 0;            // 1 plain PCM, 2 extensible
    uint8_t m_format[40] = {};      // the "fmt " record as stored
    uint32_t m_uDataSize = 0;
    uint32_t m_uDataOffset = 0;     // from the start of the file
    int32_t m_nBitRate = 0;         // bits per second
    int32_t m_nDuration = 0;        // ms
    RefPtr<IBlock> m_pBlock;
    int32_t m_nLayout = slNone;
};

// An Ogg Opus reader decoding to interleaved 16-bit PCM at 48 kHz.
class OpusFile : public SoundFile
{
public:
    ~OpusFile() override { Close(); }
    const char* Open(RefPtr<IBlock> pBlock) override;
    uint32_t Read(void* pBuffer, uint32_t uOffset, uint32_t uCount) override;
    void Close() override;
    // Both conversions seek the decoder to the position they compute.
    int32_t TimeFromOffset(uint32_t uOffset) override;
    uint32_t OffsetFromTime(int32_t nMs) override;
    int32_t GetDuration() override;
    int32_t GetBitRate() override;
    uint32_t GetSampleRate() override { return 48000; }
    uint16_t GetBitsPerSample() override { return 16; }
    uint16_t GetBlockAlign() override { return uint16_t(m_nChannels * 2); }
    uint32_t GetSize() override { return m_uSize; }
    bool IsInMemory() override;
    int32_t GetLayout() override { return m_nLayout; }
    uint16_t GetChannels() override { return uint16_t(m_nChannels); }

private:
    class Stream;
    PLAT::OpusDecoder* m_pDecoder = nullptr;
    RefPtr<IBlock> m_pBlock;    // the stream the decoder reads
    uint32_t m_uReadPos = 0;
    int32_t m_nLayout = slNone;
    int32_t m_nChannels = 0;
    int32_t m_nSamplesPerMs = 0;
    int32_t m_nLink = 0;
    uint32_t m_uSize = 0;       // bytes of decoded PCM
    Stream* m_pStream = nullptr;
};

}  // namespace TAV
