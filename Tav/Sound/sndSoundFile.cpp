// The RIFF/WAVE and Ogg Opus sound-file readers.
#include "Tav/Sound/sndSoundFile.h"

#include "Platform/PlatformOpus.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crEndian.h"

#include <algorithm>
#include <cstring>

namespace TAV {

const char g_szErrBadWaveFile[] = "WR_BADWAVEFILE";
const char g_szErrOpusOpenFailed[] = "OPUS_FILE_OPEN_FAILED";
const char g_szErrOpusParseFailed[] = "OPUS_FILE_PARSE_FAILED";
const char g_szErrOpusTypeUnsupported[] = "OPUS_TYPE_UNSUPPORTED";

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

bool SameId(const uint8_t* p, const char* szId)
{
    return EqualNoCaseAscii(reinterpret_cast<const char*>(p), 4, szId, 4);
}

// Layout of a format with its channel count, width and (extensible only) channel mask.
int32_t WaveLayout(int32_t nKind, uint16_t uChannels, uint16_t uBits, uint32_t uMask)
{
    auto Width = [uBits](int32_t n4, int32_t n8, int32_t n16) {
        return uBits == 4 ? n4 : uBits == 8 ? n8 : uBits == 16 ? n16 : slNone;
    };
    auto Wide = [uBits](int32_t nCode) { return uBits == 16 ? nCode : slNone; };
    if (nKind == 1) {
        if (uChannels == 1)
            return Width(slMono4, slMono8, slMono16);
        if (uChannels == 2)
            return Width(slStereo4, slStereo8, slStereo16);
        if (uChannels == 4)
            return Wide(slQuad16);
        return slNone;
    }
    if (nKind != 2)
        return slNone;
    if (uChannels == 1 && (uMask == 0 || uMask == 3 || uMask == 4))
        return Width(slMono4, slMono8, slMono16);
    if (uChannels == 2 && uMask == 3)
        return Width(slStereo4, slStereo8, slStereo16);
    if (uChannels == 2 && uMask == 0x30)
        return Wide(slBackStereo16);
    if (uChannels == 4 && uMask == 0x33)
        return Wide(slQuad16);
    if (uChannels == 6 && uMask == 0x3F)
        return Wide(sl51_16);
    if (uChannels == 7 && uMask == 0x13F)
        return Wide(sl7Ch16);
    if (uChannels == 8 && uMask == 0x63F)
        return Wide(sl8Ch16);
    return slNone;
}

}  // namespace

void WaveFile::Close()
{
    m_nKind = 0;
    memset(m_format, 0, sizeof(m_format));
    m_uDataSize = m_uDataOffset = 0;
    m_nBitRate = m_nDuration = 0;
    m_pBlock = nullptr;
    m_nLayout = slNone;
}

const char* WaveFile::Open(RefPtr<IBlock> pBlock)
{
    Close();
    if (!pBlock)
        return g_szErrBadWaveFile;
    uint32_t uFileSize = pBlock->GetSize();
    uint8_t header[12];
    if (pBlock->Read(0, header, 12) || !SameId(header, "RIFF") || !SameId(header + 8, "WAVE"))
        return g_szErrBadWaveFile;
    int32_t nKind = 0;
    uint8_t format[40] = {};
    uint32_t uDataSize = 0, uDataOffset = 0;
    if (uFileSize >= 20) {
        // 64-bit, so a chunk size near 4 GB cannot wrap the walk back into the file.
        uint64_t uOffset = 12;
        do {
            uint8_t chunk[8];
            if (pBlock->Read(uint32_t(uOffset), chunk, 8))
                break;
            uOffset += 8;
            uint32_t uSize = LoadLE32(chunk + 4);
            if (SameId(chunk, "fmt ")) {
                if (uSize <= 40) {
                    uint8_t record[40] = {};
                    if (pBlock->Read(uint32_t(uOffset), record, uSize))
                        return g_szErrBadWaveFile;
                    uint16_t uTag = LoadLE16(record);
                    if (uTag == kFormatPcm) {
                        memset(format, 0, sizeof(format));
                        memcpy(format, record, 16);
                        nKind = 1;
                    } else if (uTag == kFormatExtensible) {
                        memcpy(format, record, 40);
                        nKind = 2;
                    }
                }
            } else if (SameId(chunk, "data")) {
                uDataSize = uSize;
                uDataOffset = uint32_t(uOffset);
            }
            uOffset += uint64_t(uSize) + (uSize & 1);
        } while (uOffset + 8 <= uFileSize);
    }
    uint16_t uChannels = LoadLE16(format + 2);
    uint32_t uRate = LoadLE32(format + 4);
    uint16_t uAlign = LoadLE16(format + 12);
    uint16_t uBits = LoadLE16(format + 14);
    uint32_t uFrame = uint32_t(uChannels) * uBits / 8;
    if (uDataSize == 0 || uDataOffset == 0)
        return g_szErrBadWaveFile;
    if (uint64_t(uDataOffset) + uDataSize > uFileSize || uAlign != uFrame) {
        if (uDataOffset >= uFileSize)
            return g_szErrBadWaveFile;
        uDataSize = std::min(uDataSize, uFileSize - uDataOffset);
        // Narrow mono formats have a frame below one byte: nothing to round to.
        if (uFrame)
            uDataSize -= uDataSize % uFrame;
    }
    int32_t nLayout = WaveLayout(nKind, uChannels, uBits, LoadLE32(format + 20));
    if (nLayout == slNone)
        return g_szErrBadWaveFile;
    uint64_t uBitRate = uint64_t(uChannels) * uBits * uRate;
    if (uBitRate == 0 || uBitRate > 0x7FFFFFFF)
        return g_szErrBadWaveFile;
    memcpy(m_format, format, sizeof(m_format));
    m_nKind = nKind;
    m_nLayout = nLayout;
    m_pBlock = pBlock;
    m_uDataSize = uDataSize;
    m_uDataOffset = uDataOffset;
    m_nBitRate = int32_t(uBitRate);
    m_nDuration = int32_t(uint64_t(uDataSize) * 8000 / uBitRate);
    return nullptr;
}

uint32_t WaveFile::Read(void* pBuffer, uint32_t uOffset, uint32_t uCount)
{
    if (!m_pBlock || m_uDataSize == 0 || uCount == 0 || uOffset >= m_uDataSize)
        return 0;
    uCount = std::min(uCount, m_uDataSize - uOffset);
    if (m_pBlock->Read(m_uDataOffset + uOffset, pBuffer, uCount))
        return 0;
    return uCount;
}

int32_t WaveFile::TimeFromOffset(uint32_t uOffset)
{
    if (uOffset == 0 || m_nBitRate == 0)
        return 0;
    if (uOffset >= m_uDataSize)
        return m_nDuration;
    return int32_t(uint64_t(uOffset) * 8000 / uint32_t(m_nBitRate));
}

uint32_t WaveFile::OffsetFromTime(int32_t nMs)
{
    uint32_t uAlign = GetBlockAlign();
    if (nMs <= 0 || uAlign == 0)
        return 0;
    if (nMs >= m_nDuration)
        return m_uDataSize;
    uint64_t uOffset = uint64_t(m_nBitRate) * uint32_t(nMs) / 8000;
    return uint32_t(uOffset - uOffset % uAlign);
}

uint32_t WaveFile::GetSampleRate()
{
    return LoadLE32(m_format + 4);
}
uint16_t WaveFile::GetBitsPerSample()
{
    return LoadLE16(m_format + 14);
}
uint16_t WaveFile::GetBlockAlign()
{
    return LoadLE16(m_format + 12);
}
uint16_t WaveFile::GetChannels()
{
    return LoadLE16(m_format + 2);
}

// The block seen by the decoder as a seekable byte stream.
class OpusFile::Stream : public PLAT::IOpusStream
{
public:
    explicit Stream(OpusFile* pOwner) : m_pOwner(pOwner) {}
    int Read(unsigned char* pBuffer, int nBytes) override
    {
        IBlock* pBlock = m_pOwner->m_pBlock.Get();
        if (!pBlock || !pBuffer || nBytes <= 0)
            return 0;
        uint32_t uSize = pBlock->GetSize(), uPos = m_pOwner->m_uReadPos;
        if (uPos >= uSize)
            return 0;
        uint32_t uCount = std::min(uint32_t(nBytes), uSize - uPos);
        if (pBlock->Read(uPos, pBuffer, uCount))
            return 0;
        m_pOwner->m_uReadPos = uPos + uCount;
        return int(uCount);
    }
    int Seek(int64_t nOffset, int nWhence) override
    {
        IBlock* pBlock = m_pOwner->m_pBlock.Get();
        int64_t nSize = pBlock ? pBlock->GetSize() : 0;
        int64_t nBase = nWhence == 0 ? 0 : nWhence == 1 ? int64_t(m_pOwner->m_uReadPos) : nWhence == 2 ? nSize : -1;
        if (nBase < 0 || nOffset > nSize || nOffset < -nSize)
            return 1;
        int64_t nPos = nBase + nOffset;
        if (nPos < 0 || nPos > nSize)
            return 1;
        m_pOwner->m_uReadPos = uint32_t(nPos);
        return 0;
    }
    int64_t Tell() override { return m_pOwner->m_uReadPos; }
    int Close() override
    {
        m_pOwner->m_pBlock = nullptr;
        return 0;
    }

private:
    OpusFile* m_pOwner;
};

void OpusFile::Close()
{
    PLAT::FreeOpusDecoder(m_pDecoder);
    m_pDecoder = nullptr;
    delete m_pStream;
    m_pStream = nullptr;
    m_pBlock = nullptr;
    m_uReadPos = 0;
    m_nLayout = slNone;
    m_nChannels = m_nSamplesPerMs = m_nLink = 0;
    m_uSize = 0;
}

const char* OpusFile::Open(RefPtr<IBlock> pBlock)
{
    Close();
    m_pBlock = pBlock;
    m_uReadPos = 0;
    m_pStream = new Stream(this);
    PLAT::OpusOpenResult result;
    m_pDecoder = PLAT::OpenOpusDecoder(m_pStream, result);
    if (!m_pDecoder) {
        Close();
        // opusfile itself refuses the mapping families it cannot decode (family 255 among
        // them) before the header can be looked at.
        if (result == PLAT::OpusOpenResult::Unsupported)
            return g_szErrOpusTypeUnsupported;
        return result == PLAT::OpusOpenResult::ParseFailed ? g_szErrOpusParseFailed : g_szErrOpusOpenFailed;
    }
    m_nLink = PLAT::GetOpusCurrentLink(m_pDecoder);
    int nChannels = PLAT::GetOpusChannels(m_pDecoder, m_nLink);
    int nFamily = PLAT::GetOpusMappingFamily(m_pDecoder, m_nLink);
    if (nFamily == 255) {
        Close();
        return g_szErrOpusTypeUnsupported;
    }
    m_nChannels = nChannels;
    m_nSamplesPerMs = 48;
    m_nLayout = slNone;
    if (nFamily == 0 || nFamily == 1) {
        switch (nChannels) {
        case 1: m_nLayout = slMono16; break;
        case 2: m_nLayout = slStereo16; break;
        case 4: m_nLayout = slQuad16; break;
        case 6: m_nLayout = sl51_16; break;
        default: break;
        }
    }
    // Sizes are 32-bit byte counts: a longer stream plays its first 2 GB. The total comes from
    // the last page's position, which a damaged file can set near the 64-bit limit, so it is
    // clamped in frames before it becomes bytes.
    const int64_t nTotal = PLAT::GetOpusPcmTotal(m_pDecoder);
    const int64_t nFrameBytes = int64_t(m_nChannels) * 2;
    const int64_t nLimit = 0x7FFFFFFF - 0x7FFFFFFF % std::max<int64_t>(1, nFrameBytes);
    m_uSize = nTotal > 0 && nFrameBytes > 0 ? uint32_t(std::min(nTotal, nLimit / nFrameBytes) * nFrameBytes) : 0;
    return nullptr;
}

bool OpusFile::IsInMemory()
{
    return m_pBlock && m_pBlock->GetData();
}

uint32_t OpusFile::Read(void* pBuffer, uint32_t uOffset, uint32_t uCount)
{
    if (!m_pDecoder || !pBuffer || uOffset >= m_uSize || uCount == 0)
        return 0;
    // Pages whose positions disagree can hold more samples than the stream states: the stated
    // size is what callers plan with.
    uCount = std::min(uCount, m_uSize - uOffset);
    int64_t nFrame = int64_t(m_nChannels) * 2;
    // A damaged stream's position can lie near the 64-bit limit; any beyond 32 bits is past
    // every offset, so it is clamped before it becomes bytes.
    int64_t nPos = std::min<int64_t>(PLAT::GetOpusPcmTell(m_pDecoder), UINT32_MAX) * nFrame;
    if (nPos < int64_t(uOffset) || nPos > int64_t(uOffset) + 2)
        TimeFromOffset(uOffset);
    uint32_t uFilled = 0;
    while (uFilled < uCount) {
        // Whole frames only: opusfile decodes nothing into a buffer shorter than one.
        int nValues = int(std::min<uint32_t>((uCount - uFilled) / 2, 11520));
        nValues -= nValues % m_nChannels;
        if (nValues <= 0)
            break;
        int16_t* pValues = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(pBuffer) + uFilled);
        int nChannels = 0;
        int n = PLAT::ReadOpus(m_pDecoder, pValues, nValues, nChannels);
        // A chained stream's later link of another channel count is not this file's layout (its
        // samples were counted as frames of this one, past what was decoded): it ends the read.
        if (n <= 0 || nChannels != m_nChannels)
            break;
        uFilled += uint32_t(n * nFrame);
    }
    return uFilled;
}

int32_t OpusFile::TimeFromOffset(uint32_t uOffset)
{
    if (!m_pDecoder || m_nChannels == 0)
        return 0;
    int64_t nSample = uOffset / uint32_t(m_nChannels * 2);
    PLAT::SeekOpusPcm(m_pDecoder, nSample);
    return int32_t(nSample / 48);
}

uint32_t OpusFile::OffsetFromTime(int32_t nMs)
{
    if (!m_pDecoder)
        return 0;
    // Offsets are 32-bit and the byte count of a late enough time wraps (6 hours of stereo):
    // as for wave files, a time beyond the end gives the end.
    const int64_t nFrame = int64_t(m_nChannels) * 2;
    const int64_t nSample = std::min(int64_t(48) * std::max(nMs, 0), nFrame ? int64_t(m_uSize) / nFrame : 0);
    PLAT::SeekOpusPcm(m_pDecoder, nSample);
    return uint32_t(nSample * nFrame);
}

int32_t OpusFile::GetDuration()
{
    if (!m_pDecoder)
        return 0;
    int64_t nTotal = PLAT::GetOpusPcmTotal(m_pDecoder);
    return nTotal > 0 ? int32_t(nTotal / 48) : 0;
}

int32_t OpusFile::GetBitRate()
{
    return m_pDecoder ? PLAT::GetOpusBitrate(m_pDecoder) : 0;
}

}  // namespace TAV
