// The bounds checks a font file passes before stb_truetype reads it: the collection header, the table directory and every table the interface's faces read.
#include "Gx/UI/gxFontFile.h"

#include <cstring>
#include <vector>

namespace GX {

namespace {

// Walks the big-endian tables of a font file and compares the offsets, counts and lengths in them
// with the real sizes, so that a damaged file is refused with a reason. FontOffsetForIndex turns a
// face index into the offset of its table directory, and CheckFontTables runs a FontChecker from
// that offset. The directory is read first because later steps go through the table ranges it
// records. The header tables then supply the glyph count and loca format that the glyph walk
// needs. A check answers null for success, or a fixed text for the first fault it meets.
uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
// Keeps the sign: 0xFFFF reads as -1, which as a contour count marks a composite glyph.
int16_t I16(const uint8_t* p)
{
    return int16_t(U16(p));
}
uint32_t U32(const uint8_t* p)
{
    // The bytes are widened before shifting, since a promoted byte of 0x80 or more shifted by 24
    // would run into the sign bit of int.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Needs four readable bytes. memcmp is used because the tags contain NUL bytes, at which a string
// comparison would stop.
bool IsPlainFont(const uint8_t* p)
{
    return std::memcmp(p, "1\0\0\0", 4) == 0 || std::memcmp(p, "typ1", 4) == 0 || std::memcmp(p, "OTTO", 4) == 0 ||
           std::memcmp(p, "\0\1\0\0", 4) == 0 || std::memcmp(p, "true", 4) == 0;
}

// A table as the directory gives it (the first record of its tag, as stb_truetype finds it).
struct Table {
    // Held in 64 bits so that the sum of a 32-bit start and length cannot wrap.
    uint64_t m_uStart = 0;
    uint64_t m_uLength = 0;
    bool m_bPresent = false;
};

// Bounds how deep CheckGlyph calls itself.
constexpr int kMaxComponentDepth = 16;
// Caps the points of one glyph with its components expanded: 262144.
constexpr uint64_t kMaxGlyphPoints = 1u << 18;

// Borrows the file's bytes, which must outlive the object. Check is the entry point and fills the
// fields in the order the later steps need them.
class FontChecker {
public:
    FontChecker(const uint8_t* pData, size_t uSize) : m_pData(pData), m_uSize(uSize) {}

    const char* Check(uint32_t uOffset);

private:
    const char* ReadDirectory(uint32_t uOffset);
    const char* CheckCmap();
    const char* CheckCmapSubtable(uint64_t uSub);
    const char* CheckGlyphs();
    const char* CheckGlyph(uint32_t uGlyph, int nDepth, uint64_t& uPoints);
    const char* CheckKern();
    const char* CheckName();
    // Does no bounds test itself; callers compare the offset with the table's length first.
    const uint8_t* At(const Table& t, uint64_t uOffset) const { return m_pData + t.m_uStart + uOffset; }

    const uint8_t* m_pData;
    size_t m_uSize;
    Table m_Head, m_Hhea, m_Maxp, m_Hmtx, m_Loca, m_Glyf, m_Cmap, m_Kern, m_Name;
    uint32_t m_uNumGlyphs = 0;
    int16_t m_nLocaFormat = 0;
    // Per glyph: 0 unchecked, 1 being checked (a composite cycle when met again), 2 checked.
    std::vector<uint8_t> m_GlyphState;
    // The totals of checked glyphs, so that a component shared by many composites is walked once.
    std::vector<uint64_t> m_GlyphPoints;
};

const char* FontChecker::ReadDirectory(uint32_t uOffset)
{
    // Widened to 64 bits, so an offset near the 32-bit limit cannot wrap past the test. The 12
    // bytes cover the table count read next.
    if (uint64_t(uOffset) + 12 > m_uSize)
        return "table directory outside the file";
    const uint8_t* pDir = m_pData + uOffset;
    uint32_t uTables = U16(pDir + 4);
    if (uint64_t(uOffset) + 12 + 16ull * uTables > m_uSize)
        return "table directory outside the file";
    struct Wanted {
        const char* m_szTag;
        Table* m_pTable;
    } wanted[] = {{"head", &m_Head}, {"hhea", &m_Hhea}, {"maxp", &m_Maxp}, {"hmtx", &m_Hmtx}, {"loca", &m_Loca},
                  {"glyf", &m_Glyf}, {"cmap", &m_Cmap}, {"kern", &m_Kern}, {"name", &m_Name}};
    for (uint32_t i = 0; i < uTables; ++i) {
        const uint8_t* pRec = pDir + 12 + 16 * i;
        for (Wanted& w : wanted) {
            if (w.m_pTable->m_bPresent || std::memcmp(pRec, w.m_szTag, 4) != 0)
                continue;
            w.m_pTable->m_bPresent = true;
            w.m_pTable->m_uStart = U32(pRec + 8);
            w.m_pTable->m_uLength = U32(pRec + 12);
            // Offset 0 is refused because stb_truetype's table lookup uses it to mean an absent
            // table.
            if (w.m_pTable->m_uStart == 0 || w.m_pTable->m_uStart + w.m_pTable->m_uLength > m_uSize)
                return "table outside the file";
        }
    }
    for (Wanted& w : wanted) {
        // Only kern and name may be absent; their checks return early in that case.
        if (!w.m_pTable->m_bPresent && w.m_pTable != &m_Kern && w.m_pTable != &m_Name)
            return "missing table";
    }
    return nullptr;
}

const char* FontChecker::Check(uint32_t uOffset)
{
    // Keeps in-file offsets well inside a signed 32-bit integer, the type stb_truetype holds
    // offsets in.
    if (m_uSize >= 0x40000000)
        return "file too large";
    if (const char* szErr = ReadDirectory(uOffset))
        return szErr;
    if (m_Head.m_uLength < 54)
        return "short head table";
    m_nLocaFormat = I16(At(m_Head, 50));
    if (m_nLocaFormat != 0 && m_nLocaFormat != 1)
        return "unknown loca format";
    if (m_Hhea.m_uLength < 36)
        return "short hhea table";
    if (I16(At(m_Hhea, 4)) <= 0)
        return "ascent not positive";
    uint32_t uLongMetrics = U16(At(m_Hhea, 34));
    if (uLongMetrics == 0)
        return "no horizontal metrics";
    if (m_Maxp.m_uLength < 6)
        return "short maxp table";
    m_uNumGlyphs = U16(At(m_Maxp, 4));
    if (m_uNumGlyphs == 0)
        return "no glyphs";
    // A long metric takes 4 bytes and a glyph beyond them 2. For 100 glyphs with 10 long metrics
    // that is 40 + 180 = 220 bytes; with 200 long metrics only the 100 in use count.
    uint64_t uHmtxNeed = m_uNumGlyphs > uLongMetrics ? 4ull * uLongMetrics + 2ull * (m_uNumGlyphs - uLongMetrics)
                                                      : 4ull * m_uNumGlyphs;
    if (m_Hmtx.m_uLength < uHmtxNeed)
        return "short hmtx table";
    if (const char* szErr = CheckCmap())
        return szErr;
    if (const char* szErr = CheckGlyphs())
        return szErr;
    if (const char* szErr = CheckKern())
        return szErr;
    return CheckName();
}

// The subtable stb_truetype picks: the last record of platform 0, or of platform 3 with encoding
// 1 or 10.
const char* FontChecker::CheckCmap()
{
    if (m_Cmap.m_uLength < 4)
        return "short cmap table";
    uint32_t uRecords = U16(At(m_Cmap, 2));
    if (4 + 8ull * uRecords > m_Cmap.m_uLength)
        return "cmap records outside the table";
    uint64_t uChosen = 0;
    for (uint32_t i = 0; i < uRecords; ++i) {
        const uint8_t* pRec = At(m_Cmap, 4 + 8 * i);
        uint16_t uPlatform = U16(pRec), uEncoding = U16(pRec + 2);
        // No break here: a later matching record replaces an earlier one.
        if (uPlatform == 0 || (uPlatform == 3 && (uEncoding == 1 || uEncoding == 10)))
            uChosen = U32(pRec + 4);
    }
    if (uChosen == 0)
        return "no Unicode cmap";
    return CheckCmapSubtable(uChosen);
}

const char* FontChecker::CheckCmapSubtable(uint64_t uSub)
{
    const char* szOutside = "cmap subtable outside the table";
    uint64_t uLen = m_Cmap.m_uLength;
    if (uSub + 4 > uLen)
        return szOutside;
    const uint8_t* p = At(m_Cmap, uSub);
    switch (U16(p)) {
    case 0: {
        uint32_t uBytes = U16(p + 2);
        // The length includes a 6 byte header, so 262 means 256 one-byte glyph ids. A length of 6
        // or less holds none and leaves nothing to read.
        return uBytes > 6 && uSub + uBytes > uLen ? szOutside : nullptr;
    }
    case 6:
        // The first test guards the second, which reads the entry count at bytes 8 and 9.
        if (uSub + 10 > uLen || uSub + 10 + 2ull * U16(p + 8) > uLen)
            return szOutside;
        return nullptr;
    case 4: {
        if (uSub + 14 > uLen)
            return szOutside;
        uint32_t uSegX2 = U16(p + 6);
        uint32_t uSegs = uSegX2 / 2;
        if (uSegs == 0 || (uSegX2 & 1))
            return "bad cmap segment count";
        // The binary search stb_truetype runs trusts these three fields: they must be the ones
        // the segment count implies.
        uint32_t uPow = 1, uLog = 0;
        // Finds the largest power of two not above the segment count. For 39 segments uPow is 32
        // and uLog 5, so the fields must be 64, 5 and 78 - 64 = 14.
        while (uPow * 2 <= uSegs) {
            uPow *= 2;
            ++uLog;
        }
        if (U16(p + 8) != 2 * uPow || U16(p + 10) != uLog || U16(p + 12) != uSegX2 - 2 * uPow)
            return "bad cmap search fields";
        // Four arrays of 2 bytes per segment, after 14 header bytes and with 2 bytes of padding
        // behind the first array.
        if (uSub + 16 + 8ull * uSegs > uLen)
            return szOutside;
        for (uint32_t i = 0; i < uSegs; ++i) {
            uint32_t uEnd = U16(p + 14 + 2 * i), uStart = U16(p + 16 + 2 * uSegs + 2 * i);
            uint64_t uRangeAt = uSub + 16 + 6ull * uSegs + 2 * i;
            uint32_t uRange = U16(At(m_Cmap, uRangeAt));
            // A range offset counts from its own position, and 0 means no glyph id array is used.
            // Stored at 100 with value 20 for codes 65 to 70, the last id ends at 100 + 20 + 10 +
            // 2 = 132.
            if (uRange != 0 && uStart <= uEnd && uRangeAt + uRange + 2ull * (uEnd - uStart) + 2 > uLen)
                return "cmap glyph ids outside the table";
        }
        return nullptr;
    }
    case 12:
    case 13:
        // The count is multiplied in 64 bits, since 12 times a 32-bit value can exceed 32 bits.
        if (uSub + 16 > uLen || uSub + 16 + 12ull * U32(p + 12) > uLen)
            return szOutside;
        return nullptr;
    default:
        return "unsupported cmap format";
    }
}

const char* FontChecker::CheckGlyphs()
{
    uint64_t uEntry = m_nLocaFormat ? 4 : 2;
    // One entry more than there are glyphs, because a glyph ends where the next begins: 100 glyphs
    // in the short format need 202 bytes.
    if (m_Loca.m_uLength < (uint64_t(m_uNumGlyphs) + 1) * uEntry)
        return "short loca table";
    m_GlyphState.assign(m_uNumGlyphs, 0);
    m_GlyphPoints.assign(m_uNumGlyphs, 0);
    for (uint32_t g = 0; g < m_uNumGlyphs; ++g) {
        uint64_t uPoints = 0;
        if (const char* szErr = CheckGlyph(g, 0, uPoints))
            return szErr;
    }
    return nullptr;
}

// Checks one glyph's data and calls itself for the components of a composite. uPoints receives the
// point total that the caller adds to its own; a glyph finished earlier is answered from
// m_GlyphPoints.
const char* FontChecker::CheckGlyph(uint32_t uGlyph, int nDepth, uint64_t& uPoints)
{
    if (uGlyph >= m_uNumGlyphs) {
        uPoints = 0;  // stb_truetype draws nothing for an index past the glyph count
        return nullptr;
    }
    if (m_GlyphState[uGlyph] == 2) {
        uPoints = m_GlyphPoints[uGlyph];
        return nullptr;
    }
    // State 1 means the glyph is still open further up this call chain, as when 5 uses 7 and 7
    // uses 5.
    if (m_GlyphState[uGlyph] == 1)
        return "composite glyph cycle";
    if (nDepth > kMaxComponentDepth)
        return "composite glyphs nested too deep";
    m_GlyphState[uGlyph] = 1;
    uint64_t uG1, uG2;
    if (m_nLocaFormat == 0) {
        // The short format stores half the byte offset, so an entry of 50 means byte 100.
        uG1 = 2ull * U16(At(m_Loca, 2ull * uGlyph));
        uG2 = 2ull * U16(At(m_Loca, 2ull * uGlyph + 2));
    } else {
        uG1 = U32(At(m_Loca, 4ull * uGlyph));
        uG2 = U32(At(m_Loca, 4ull * uGlyph + 4));
    }
    // The order test also keeps the length below from wrapping under zero.
    if (uG1 > uG2 || uG2 > m_Glyf.m_uLength)
        return "loca offset outside the glyf table";
    uint64_t uLen = uG2 - uG1;
    const uint8_t* p = At(m_Glyf, uG1);
    uPoints = 0;
    // Equal offsets mean a glyph without an outline, such as a space; it passes with 0 points.
    if (uLen != 0) {
        if (uLen < 10)
            return "short glyph";
        int32_t nContours = I16(p);
        if (nContours > 0) {
            // Skips the 10 byte header and the contour ends, landing on the instruction length:
            // byte 14 for two contours.
            uint64_t q = 10 + 2ull * nContours;
            if (q + 2 > uLen)
                return "glyph outline outside its data";
            int32_t nPrev = -1;
            for (int32_t c = 0; c < nContours; ++c) {
                int32_t nEnd = U16(p + 10 + 2 * c);
                // Strictly rising ends give each contour at least one point and make the last end
                // plus one the point count: ends 3 and 7 mean 8 points.
                if (nEnd <= nPrev)
                    return "glyph contour ends out of order";
                nPrev = nEnd;
            }
            uint32_t uCount = uint32_t(nPrev) + 1;
            // May land past the glyph's end. There is at least one point, so the loop's first test
            // catches that before a flag is read.
            q += 2 + U16(p + q);
            uint64_t uCoordBytes = 0;
            for (uint32_t i = 0; i < uCount;) {
                if (q >= uLen)
                    return "glyph outline outside its data";
                uint8_t uFlags = p[q++];
                uint32_t uRepeat = 1;
                if (uFlags & 8) {
                    if (q >= uLen)
                        return "glyph outline outside its data";
                    uRepeat += p[q++];
                }
                // Bytes for x, then y: one if the short bit is set, none if the value repeats,
                // else two. Flags 0x12 give 1 for x and 2 for y, so 3 per point.
                uint32_t uBytes = ((uFlags & 2) ? 1 : (uFlags & 16) ? 0 : 2) + ((uFlags & 4) ? 1 : (uFlags & 32) ? 0 : 2);
                // A repeat that runs past the last point is cut: with 3 points left, a run of 10
                // takes 3.
                uint32_t uTaken = uRepeat < uCount - i ? uRepeat : uCount - i;
                uCoordBytes += uint64_t(uTaken) * uBytes;
                i += uTaken;
            }
            if (q + uCoordBytes > uLen)
                return "glyph outline outside its data";
            // Two extra per contour, matching the vertex room stb_truetype sets aside.
            uPoints = uCount + 2ull * nContours;
        } else if (nContours < 0) {
            uint64_t q = 10;
            bool bMore = true;
            while (bMore) {
                if (q + 4 > uLen)
                    return "glyph component outside its data";
                uint16_t uFlags = U16(p + q);
                uint16_t uComponent = U16(p + q + 2);
                q += 4;
                // Bit 2 says the arguments are x and y offsets; matching by point numbers is
                // refused.
                if (!(uFlags & 2))
                    return "glyph component placed by points";
                // The offsets take two words or two bytes, followed by a transform of 2, 4 or 8
                // bytes if one is flagged.
                q += (uFlags & 1) ? 4 : 2;
                q += (uFlags & 8) ? 2 : (uFlags & 0x40) ? 4 : (uFlags & 0x80) ? 8 : 0;
                if (q > uLen)
                    return "glyph component outside its data";
                uint64_t uSub = 0;
                if (const char* szErr = CheckGlyph(uComponent, nDepth + 1, uSub))
                    return szErr;
                uPoints += uSub;
                // Tested after each component, so the sum stays small however many follow. A
                // component named twice counts twice.
                if (uPoints > kMaxGlyphPoints)
                    return "glyph has too many points";
                bMore = (uFlags & 0x20) != 0;
            }
        }
        if (uPoints > kMaxGlyphPoints)
            return "glyph has too many points";
    }
    // Reached only on success. A failure leaves state 1 behind, which does no harm because the
    // first error ends the whole check.
    m_GlyphState[uGlyph] = 2;
    m_GlyphPoints[uGlyph] = uPoints;
    return nullptr;
}

const char* FontChecker::CheckKern()
{
    if (!m_Kern.m_bPresent)
        return nullptr;
    if (m_Kern.m_uLength < 4)
        return "short kern table";
    if (U16(At(m_Kern, 2)) < 1)
        return nullptr;
    if (m_Kern.m_uLength < 12)
        return "short kern table";
    // Only the first subtable is examined, and only if its coverage field is 1. Pairs start at
    // byte 18 and take 6 bytes, so 100 pairs need 618.
    if (U16(At(m_Kern, 8)) == 1 && 18 + 6ull * U16(At(m_Kern, 10)) > m_Kern.m_uLength)
        return "kern pairs outside the table";
    return nullptr;
}

const char* FontChecker::CheckName()
{
    if (!m_Name.m_bPresent)
        return nullptr;
    if (m_Name.m_uLength < 6)
        return "short name table";
    uint32_t uCount = U16(At(m_Name, 2));
    uint64_t uStrings = U16(At(m_Name, 4));
    if (6 + 12ull * uCount > m_Name.m_uLength)
        return "name records outside the table";
    for (uint32_t i = 0; i < uCount; ++i) {
        const uint8_t* pRec = At(m_Name, 6 + 12ull * i);
        // String offsets count from the storage area: storage at 30, offset 10 and length 8 need
        // 48 bytes of table.
        if (uStrings + U16(pRec + 10) + U16(pRec + 8) > m_Name.m_uLength)
            return "name string outside the table";
    }
    return nullptr;
}

}  // namespace

int32_t FontOffsetForIndex(const uint8_t* pData, size_t uSize, int32_t nIndex)
{
    if (!pData || uSize < 4 || nIndex < 0)
        return -1;
    // A file that is not a collection holds one face, at offset 0, so only index 0 is valid.
    if (IsPlainFont(pData))
        return nIndex == 0 ? 0 : -1;
    if (std::memcmp(pData, "ttcf", 4) != 0 || uSize < 12)
        return -1;
    uint32_t uVersion = U32(pData + 4);
    if (uVersion != 0x00010000 && uVersion != 0x00020000)
        return -1;
    // A count of 0x80000000 or more turns negative here, and the next test then refuses every
    // index.
    int32_t nFonts = int32_t(U32(pData + 8));
    // Index 2 needs 12 + 8 + 4 = 24 bytes of header.
    if (nIndex >= nFonts || 12 + 4ull * nIndex + 4 > uSize)
        return -1;
    uint32_t uOffset = U32(pData + 12 + 4 * nIndex);
    // Larger offsets would collide with the negative failure value. Whether the offset lies inside
    // the file is tested later, by ReadDirectory.
    return uOffset > 0x7FFFFFFF ? -1 : int32_t(uOffset);
}

const char* CheckFontTables(const uint8_t* pData, size_t uSize, uint32_t uOffset)
{
    if (!pData)
        return "no data";
    // The checker lives for this call only; the text it returns is a string literal, so the caller
    // frees nothing.
    return FontChecker(pData, uSize).Check(uOffset);
}

}  // namespace GX
