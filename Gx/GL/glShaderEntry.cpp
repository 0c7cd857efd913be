// Reading and writing the OpenGL shader cache's entries, reading its index and compile logs, all without OpenGL.
#include "Gx/GL/glShaderEntry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Tav/Core/crEndian.h"
#include "Tav/Core/crError.h"

namespace GX {

// Converts shader cache entries between bytes and structures, splits the index into lines and
// picks error lines out of compile logs. An entry is a 48-byte header of little-endian counts and
// offsets, followed by the text and three record arrays. ReadGLShaderEntry checks every range in
// the header before it touches the data behind it, and WriteGLShaderEntry fills the same header
// positions while appending the parts. The functions keep no state between calls; a rejected entry
// is reported through TAV::FormatError.
const char g_szErrBadShaderEntry[] = "Bad shader cache entry";

namespace {

// Does no bounds check: the caller must already know that the four bytes at uOffset lie inside the
// data.
int32_t Field(const uint8_t* p, uint32_t uOffset)
{
    return int32_t(TAV::LoadLE32(p + uOffset));
}

// Whether nCount records of uRecord bytes at nOffset lie inside uSize bytes.
bool Inside(int32_t nOffset, int32_t nCount, uint32_t uRecord, uint32_t uSize)
{
    // Negative values have to go first, because the unsigned casts below would turn them into huge
    // numbers.
    if (nOffset < 0 || nCount < 0)
        return false;
    // Summed in 64 bits so that nothing wraps: 536870912 records of 8 bytes make 4294967296, which
    // would be 0 in 32 bits and pass. A count of 0 at an offset equal to uSize is accepted, which
    // is what the writer produces for an empty last array.
    return uint64_t(uint32_t(nOffset)) + uint64_t(uint32_t(nCount)) * uRecord <= uSize;
}

}  // namespace

const char* ReadGLShaderEntry(const void* pData, uint32_t uSize, GLShaderEntry& out)
{
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    // This one test covers all the header reads below, the last of which takes bytes 44 to 47.
    if (!p || uSize < kGLEntryHeaderSize)
        return TAV::FormatError(g_szErrBadShaderEntry, "%u bytes, no header", uSize);
    const int32_t nKind = Field(p, 0);
    if (nKind != 1)
        return TAV::FormatError(g_szErrBadShaderEntry, "kind %d", nKind);
    const int32_t nRenderStates = Field(p, 8), nSamplerStates = Field(p, 12);
    const int32_t nTextOffset = Field(p, 16), nTextLength = Field(p, 20);
    const int32_t nRenderOffset = Field(p, 32), nSamplerOffset = Field(p, 36);
    const int32_t nBlockOffset = Field(p, 40), nBlocks = Field(p, 44);
    if (!Inside(nTextOffset, nTextLength, 1, uSize))
        return TAV::FormatError(g_szErrBadShaderEntry, "text of %d bytes at %d", nTextLength, nTextOffset);
    if (!Inside(nRenderOffset, nRenderStates, sizeof(EffectRenderState), uSize))
        return TAV::FormatError(g_szErrBadShaderEntry, "%d render states at %d", nRenderStates, nRenderOffset);
    if (!Inside(nSamplerOffset, nSamplerStates, sizeof(EffectSamplerState), uSize))
        return TAV::FormatError(g_szErrBadShaderEntry, "%d sampler states at %d", nSamplerStates, nSamplerOffset);
    if (!Inside(nBlockOffset, nBlocks, kGLBlockRecordSize, uSize))
        return TAV::FormatError(g_szErrBadShaderEntry, "%d uniform blocks at %d", nBlocks, nBlockOffset);

    // The text is not terminated, so users must go by m_uTextLength.
    out.m_pText = reinterpret_cast<const char*>(p + nTextOffset);
    out.m_uTextLength = uint32_t(nTextLength);
    // The range checks above also bound this allocation: a count that passed cannot exceed what
    // uSize bytes can hold.
    out.m_RenderStates.resize(size_t(nRenderStates));
    for (int32_t i = 0; i < nRenderStates; ++i) {
        const uint8_t* pRecord = p + nRenderOffset + size_t(i) * sizeof(EffectRenderState);
        out.m_RenderStates[size_t(i)] = {Field(pRecord, 0), Field(pRecord, 4)};
    }
    out.m_SamplerStates.resize(size_t(nSamplerStates));
    for (int32_t i = 0; i < nSamplerStates; ++i) {
        // A sampler record holds the slot at 0, the name at 4 to 35, the state at 36 and the value
        // at 40.
        const uint8_t* pRecord = p + nSamplerOffset + size_t(i) * sizeof(EffectSamplerState);
        EffectSamplerState& s = out.m_SamplerStates[size_t(i)];
        s.m_nSlot = Field(pRecord, 0);
        std::memcpy(s.m_szName, pRecord + 4, sizeof(s.m_szName));
        // Without a zero inside the field, later use of the name as a C string would run past it.
        if (!std::memchr(s.m_szName, 0, sizeof(s.m_szName)))
            return TAV::FormatError(g_szErrBadShaderEntry, "sampler state %d has no name end", i);
        s.m_nState = Field(pRecord, 36);
        s.m_nValue = Field(pRecord, 40);
    }
    out.m_Blocks.resize(size_t(nBlocks));
    for (int32_t i = 0; i < nBlocks; ++i) {
        const uint8_t* pRecord = p + nBlockOffset + size_t(i) * kGLBlockRecordSize;
        GLUniformBlock& b = out.m_Blocks[size_t(i)];
        std::memcpy(b.m_szName, pRecord, sizeof(b.m_szName));
        if (!std::memchr(b.m_szName, 0, sizeof(b.m_szName)))
            return TAV::FormatError(g_szErrBadShaderEntry, "uniform block %d has no name end", i);
        b.m_nBinding = Field(pRecord, 32);
    }
    return nullptr;
}

void ReadGLShaderIndex(const char* pText, size_t uLength, std::vector<GLIndexLine>& out)
{
    size_t uStart = 0;
    while (uStart < uLength) {
        const void* pEnd = std::memchr(pText + uStart, '\n', uLength - uStart);
        const size_t uEnd = pEnd ? size_t(static_cast<const char*>(pEnd) - pText) : uLength;
        std::string sLine(pText + uStart, uEnd - uStart);
        uStart = uEnd + 1;
        if (!sLine.empty() && sLine.back() == '\r')
            sLine.pop_back();
        // For "fx|A|B=1.glsl" uName is 2 and both the first and last "=" are at 6, giving effect
        // "fx", defines "|A|B" and entry "1.glsl". For "fx=1.glsl" the name ends at "=" and the
        // defines stay empty.
        const size_t uName = sLine.find_first_of("|=");
        const size_t uLastEq = sLine.rfind('=');
        if (uName == std::string::npos || uLastEq == std::string::npos || uName == 0)
            continue;
        GLIndexLine line;
        line.m_sEffect = sLine.substr(0, uName);
        if (sLine[uName] == '|') {
            // This always finds one: the line has a "=", and none can stand before uName, which is
            // the first of either character.
            const size_t uEq = sLine.find('=', uName);
            line.m_sDefines = sLine.substr(uName, uEq - uName);
        }
        // Text between the first and last "=" is dropped: "fx|A=1=e.glsl" gives defines "|A" and
        // entry "e.glsl".
        line.m_sEntry = sLine.substr(uLastEq + 1);
        out.push_back(std::move(line));
    }
}

std::vector<std::string> ReadGLCompileLog(const char* pLog, size_t uLength, int32_t nVendor, const char* szStage)
{
    std::vector<std::string> lines;
    size_t uStart = 0;
    // A null log gives an empty list. After a last line without a line feed, uStart becomes
    // uLength + 1, which ends the loop.
    while (pLog && uStart < uLength) {
        const void* pEnd = std::memchr(pLog + uStart, '\n', uLength - uStart);
        const size_t uEnd = pEnd ? size_t(static_cast<const char*>(pEnd) - pLog) : uLength;
        // A terminated copy: the log's own bytes need not end in a zero.
        const std::string sLine(pLog + uStart, uEnd - uStart);
        uStart = uEnd + 1;
        int nFile = 0, nLine = 0, nColumn = 0;
        // The 255 limits in the formats below leave room for the terminator in these arrays.
        char szKind[256] = {}, szMessage[256] = {};
        bool bCounts = false;
        if (nVendor == 2) {
            bCounts = std::sscanf(sLine.c_str(), "%d(%d) : %255[^\n]", &nFile, &nLine, szMessage) == 3;
        } else if (std::sscanf(sLine.c_str(), "%255s %d:%d: %255[^\n]", szKind, &nFile, &nLine, szMessage) == 4) {
            bCounts = szKind[0] == 'E';
        } else if (std::sscanf(sLine.c_str(), "%d:%d(%d): %255[^\n]", &nFile, &nLine, &nColumn, szMessage) == 4) {
            bCounts = std::strncmp(szMessage, "error", 5) == 0;
        }
        if (!bCounts)
            continue;
        if (nVendor != 1)
            --nLine;
        char szOut[600];
        std::snprintf(szOut, sizeof(szOut), "%s(%d): [%s] %s", "<unknown_src_file>", nLine, szStage, szMessage);
        lines.emplace_back(szOut);
    }
    return lines;
}

std::vector<uint8_t> WriteGLShaderEntry(const GLEntryContent& content)
{
    // Zero-filled, so the header positions that are not put below, 4, 24 and 28, read as 0.
    std::vector<uint8_t> out(kGLEntryHeaderSize, 0);
    // Indexes out afresh on each call, because Append may reallocate it and a kept pointer would
    // dangle.
    const auto Put = [&](size_t uAt, int32_t n) { TAV::StoreLE32(&out[uAt], uint32_t(n)); };
    const auto Append = [&](const void* p, size_t n) {
        const size_t uAt = out.size();
        out.resize(uAt + n);
        // An empty vector's data() may be null and out[uAt] would lie past the end, so nothing is
        // copied for a size of 0.
        if (n)
            std::memcpy(&out[uAt], p, n);
        return int32_t(uAt);
    };
    Put(0, content.m_nKind);
    Put(8, int32_t(content.m_RenderStates.size()));
    Put(12, int32_t(content.m_SamplerStates.size()));
    // Append runs before Put stores its result, so the offset is where the part begins. The text
    // starts at 48, and with 10 bytes of text the render states start at 58, as no padding is
    // added.
    Put(16, Append(content.m_sText.data(), content.m_sText.size()));
    Put(20, int32_t(content.m_sText.size()));
    Put(32, Append(content.m_RenderStates.data(), content.m_RenderStates.size() * sizeof(EffectRenderState)));
    Put(36, Append(content.m_SamplerStates.data(), content.m_SamplerStates.size() * sizeof(EffectSamplerState)));
    // Taken before the loop, since the records are appended one by one and the header needs the
    // offset of the first.
    const int32_t nBlocks = int32_t(out.size());
    for (const auto& [sName, nBinding] : content.m_Blocks) {
        uint8_t record[kGLBlockRecordSize] = {};
        // At most 31 bytes go into the zeroed 32-byte field, so the name always keeps the
        // terminator the reader insists on.
        std::memcpy(record, sName.data(), std::min<size_t>(sName.size(), 31));
        TAV::StoreLE32(record + 32, uint32_t(nBinding));
        Append(record, sizeof(record));
    }
    Put(40, nBlocks);
    Put(44, int32_t(content.m_Blocks.size()));
    return out;
}

bool MakeGLEntryContent(std::string sText, GLEntryContent& out)
{
    // sText is moved from here, so the parsing below must use out.m_sText. The text stays set even
    // when parsing fails.
    out.m_sText = std::move(sText);
    return ParseEffectStates(SelectActiveEffectText(out.m_sText.c_str()).c_str(), nullptr, out.m_RenderStates,
                             out.m_SamplerStates);
}

EffectSamplerState MakeGLSamplerState(const char* szName, int32_t nState, int32_t nValue, int32_t nSlot)
{
    // Zeroing first matters: strncpy writes no terminator when it cuts a name, and the untouched
    // last byte then serves as one.
    EffectSamplerState s = {};
    s.m_nSlot = nSlot;
    std::strncpy(s.m_szName, szName, sizeof(s.m_szName) - 1);
    s.m_nState = nState;
    s.m_nValue = nValue;
    return s;
}

}  // namespace GX
