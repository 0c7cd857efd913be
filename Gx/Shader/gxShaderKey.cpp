// Shader permutation keys: the five flag tables, the define-string parser and composer, and the cache identity.
#include "Gx/Shader/gxShaderKey.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <tuple>

#include "Gx/Device/gxVertexFormat.h"
#include "Tav/Core/crDebug.h"

namespace GX {

namespace {

// Translates between define strings such as "|NORMALMAP|SHADOW" and the bit fields of a key, and
// gives cached shaders an order and a hash. Parse cuts the text at the bars and tries each piece
// against the five tables, then as a point-light count, then as a vertex format; what nothing
// accepts is collected in the rest text. Compose walks the same tables the other way and hands
// each define to a TSDefCompose, such as TComposeString, until one Append fails. Both directions
// depend on the row order of the tables.
template <size_t N>
constexpr ShaderDefine Row(const char (&sz)[N], uint64_t uValue, uint64_t uMask, const char* szValue = nullptr)
{
    // N counts the literal's terminator, so N - 1 is the length that FindRow compares.
    return ShaderDefine{sz, uint32_t(N - 1), uValue, uMask, szValue};
}
// The mask is the value itself, so the row is emitted whenever its bit is set, whatever the other
// bits hold.
template <size_t N>
constexpr ShaderDefine Flag(const char (&sz)[N], uint64_t uValue)
{
    return Row(sz, uValue, uValue);
}

// Rows with the same mask exclude each other, and composing emits at most one of them. Parsing
// only ORs: SHADOWNV with SHADOWATI gives 0x18, which is no row's value under 0x38, so neither
// would be composed.
const ShaderDefine g_PlatformDefines[] = {
    Row("SHADOWNV", 0x10, 0x38),    Row("SHADOWXBOX", 0x20, 0x38),  Row("SHADOWATI", 0x8, 0x38),
    Row("USE_FXL", 0x40, 0x40),     Row("DEPTH_INTZ", 0x80, 0x380), Row("DEPTH_RAWZ", 0x100, 0x380),
};

// The rows of one name keep a fixed order. The plain row comes first, so a bare "DIFFUSEMAP"
// parses to 0x1. The row with the value "2" must precede the spaced row: it composes bit 0x100000
// and clears it. "DIFFUSEMAP2" without a space is a separate flag, 0x100000000.
const ShaderDefine g_MaterialDefines[] = {
    Flag("DIFFUSEMAP", 0x1),
    Row("DIFFUSEMAP", 0x100000, 0x100000, "2"),
    Flag("DIFFUSEMAP 2", 0x100000),
    Flag("NORMALMAP", 0x2),
    Flag("GLOSSMAP", 0x8),
    Flag("SIMAP", 0x80),
    Flag("SPECPOWER", 0x1000),
    Flag("SPECPOWERRGB", 0x20000),
    Flag("GLOSSCOLOR", 0x200000),
    Flag("EYESPECULAR", 0x2000),
    Flag("AOMAP", 0x20),
    Row("AOMAP", 0x40, 0x40, "2"),
    Flag("AOMAP 2", 0x40),
    Row("NORMALMAP", 0x4, 0x4, "2"),
    Flag("NORMALMAP 2", 0x4),
    Row("GLOSSMAP", 0x10, 0x10, "2"),
    Flag("GLOSSMAP 2", 0x10),
    Row("SIMAP", 0x100, 0x100, "2"),
    Flag("SIMAP 2", 0x100),
    Flag("ENVMAP", 0x200),
    Flag("ENVMASKMAP", 0x400),
    Row("ENVMASKMAP", 0x80000, 0x80000, "2"),
    Flag("ENVMASKMAP 2", 0x80000),
    Flag("COLORIZATION", 0x800),
    Row("COLORS1", 0x40000000, 0xC0000000),
    Row("COLORS2", 0x80000000, 0xC0000000),
    Row("COLORS3", 0xC0000000, 0xC0000000),
    Flag("MTMASKMAP", 0x1000000),
    Flag("SSMASKMAP", 0x2000000),
    Flag("SELFILLUM", 0x40000),
    Flag("VIEWDEPENDENTOPACITY", 0x8000),
    Flag("TEXANIM", 0x800000),
    Row("BBLEND", 0x8000000, 0x38000000),
    Row("BADD", 0x10000000, 0x38000000),
    Row("BADDLIGHT", 0x18000000, 0x38000000),
    Row("BPREMUL", 0x20000000, 0x38000000),
    Row("BGLASS", 0x28000000, 0x38000000),
    Row("BCOVERAGE", 0x30000000, 0x38000000),
    Flag("ALPHATEST", 0x10000),
    Flag("TWOSIDEDSHADING", 0x400000),
    Flag("DISTORTION", 0x4000000),
    Flag("DISSOLVEMAP", 0x4000),
    Flag("DIFFUSEMAP2", 0x100000000),
    Flag("NORMALMAP2", 0x200000000),
    Flag("GLOSSMAP2", 0x800000000),
    Flag("AOMAP2", 0x2000000000),
    Flag("SIMAP2", 0x8000000000),
    Flag("ENV2", 0x40000000000),
    Flag("COLORIZATION2", 0x80000000000),
    Flag("DISSOLVEMAP2", 0x400000000000),
    Flag("MTMASKMAP2", 0x100000000000000),
    Flag("SSMASKMAP2", 0x200000000000000),
};

const ShaderDefine g_PassDefines[] = {
    Flag("PASS_SHADOW", 0x1), Flag("PASS_DEFER", 0x2), Flag("PASS_SHADE", 0x4), Flag("EXPLIGHT", 0x40),
};

// The bone count sits in bits 5 to 7 as a number, 0x20 per bone, so 0x60 is BONES3. Bits 0 to 4
// must stay free of flags because the vertex format is stored there.
const ShaderDefine g_GeometryDefines[] = {
    Flag("WIND", 0x100),      Flag("INSTANCING", 0x200), Row("BONES1", 0x20, 0xE0),
    Row("BONES2", 0x40, 0xE0), Row("BONES3", 0x60, 0xE0), Row("BONES4", 0x80, 0xE0),
};

// Flags must stay below 0x1000, since the upper four bits of the field hold the point-light count.
const ShaderDefine g_OptionDefines[] = {
    Flag("SHADOW", 0x2),         Flag("STIPPLE", 0x4),         Flag("RED", 0x8),
    Flag("DITHERED", 0x1),       Flag("TWEAK_MAPS", 0x40),     Flag("ZCLIP", 0x10),
    Flag("GOLDEN_STATUE", 0x80), Flag("RIMHIGHLIGHT", 0x20),   Flag("ANIMALPHATEST", 0x100),
    Flag("GRASS_BENDING", 0x200), Flag("DEPOSITION", 0x400),
};

// Indexed by ShaderDefineTableId, so the entries must follow the order of that enum.
const ShaderDefineTable g_Tables[kTableCount] = {
    {g_PlatformDefines, std::size(g_PlatformDefines)}, {g_MaterialDefines, std::size(g_MaterialDefines)},
    {g_PassDefines, std::size(g_PassDefines)},         {g_GeometryDefines, std::size(g_GeometryDefines)},
    {g_OptionDefines, std::size(g_OptionDefines)},
};

// Compares the length before the bytes, so the define may lie unterminated inside a longer text
// and "SHADOW" cannot match "SHADOWNV".
const ShaderDefine* FindRow(const ShaderDefineTable& table, const char* p, uint32_t uLength)
{
    for (size_t i = 0; i < table.m_uCount; ++i) {
        const ShaderDefine& row = table.m_pRows[i];
        if (row.m_uNameLength == uLength && memcmp(row.m_szName, p, uLength) == 0)
            return &row;
    }
    return nullptr;
}

// The trailing space is part of the prefix, so a bare "POINTLIGHTS" is not read as a count and
// goes to the rest text.
constexpr char kPointLights[] = "POINTLIGHTS ";
constexpr uint32_t kPointLightsLength = sizeof(kPointLights) - 1;

// The decimal number at the start of p[0..uLength) (sign allowed; stops at the first other
// character); 0 when none.
int32_t ReadDecimal(const char* p, uint32_t uLength)
{
    uint32_t i = 0;
    bool bNegative = false;
    if (i < uLength && (p[i] == '-' || p[i] == '+'))
        bNegative = p[i++] == '-';
    // Unsigned, so a long run of digits wraps around instead of overflowing a signed integer.
    uint32_t uValue = 0;
    for (; i < uLength && p[i] >= '0' && p[i] <= '9'; ++i)
        uValue = uValue * 10 + uint32_t(p[i] - '0');
    return int32_t(bNegative ? 0u - uValue : uValue);
}

// Emits the rows of one table over a working copy of its field.
bool ComposeTable(const ShaderDefineTable& table, uint64_t uField, TSDefCompose& composer)
{
    for (size_t i = 0; i < table.m_uCount && uField != 0; ++i) {
        const ShaderDefine& row = table.m_pRows[i];
        if ((uField & row.m_uMask) != row.m_uValue)
            continue;
        if (!composer.Append(ComposedDefine{row.m_szName, row.m_uNameLength, row.m_szValue}))
            return false;
        // Clearing the whole mask, not just the value, keeps later rows on the same bits silent.
        // After 0x100000 is composed as DIFFUSEMAP with the value 2, the "DIFFUSEMAP 2" row no
        // longer matches.
        uField &= ~row.m_uMask;
    }
    return true;
}

std::atomic<bool> g_bRestOverflowLogged{false};

}  // namespace

ShaderDefineTable GetShaderDefineTable(int nTable)
{
    // An index outside the enum gives an empty table, so a loop over its count does nothing.
    return nTable >= 0 && nTable < kTableCount ? g_Tables[nTable] : ShaderDefineTable{nullptr, 0};
}

TComposeString::TComposeString(char* pBuffer, uint32_t uCapacity) : m_pWrite(pBuffer), m_uLeft(uCapacity)
{
    if (m_uLeft)
        *m_pWrite = 0;
}

bool TComposeString::Append(const ComposedDefine& define)
{
    // Two extra bytes, for the bar and the terminator: "SIMAP" needs 7. Only 6 are then taken off
    // m_uLeft, because the next write starts on the terminator.
    if (m_uLeft < define.m_uNameLength + 2)
        return false;
    *m_pWrite = '|';
    memcpy(m_pWrite + 1, define.m_pName, define.m_uNameLength);
    m_pWrite += define.m_uNameLength + 1;
    *m_pWrite = 0;
    m_uLeft -= define.m_uNameLength + 1;
    if (!define.m_szValue)
        return true;
    const uint32_t uValue = uint32_t(strlen(define.m_szValue));
    if (m_uLeft < 4 || uValue + 2 > m_uLeft)
        return false;
    *m_pWrite = ' ';
    memcpy(m_pWrite + 1, define.m_szValue, uValue);
    m_pWrite += uValue + 1;
    *m_pWrite = 0;
    m_uLeft -= uValue + 1;
    return true;
}

// The table flags are ORed, so their order and repetition in the text do not matter. The rest text
// keeps its order: "|A|B" and "|B|A" give different keys if neither name is known.
bool ShaderKey::Parse(const char* szText, ShaderKey& key)
{
    key.Clear();
    const char* p = szText ? strchr(szText, '|') : nullptr;
    if (!p)
        return false;
    // Bars count towards the limit, and the extra byte is for the terminator.
    char szRest[kMaxRestDefineChars + 1];
    uint32_t uRest = 0;
    bool bRestFull = false;
    while (p) {
        const char* pDefine = p + 1;
        const char* pNext = strchr(pDefine, '|');
        const uint32_t uLength = uint32_t(pNext ? pNext - pDefine : strlen(pDefine));
        p = pNext;
        // The tables are asked before the V test below, otherwise VIEWDEPENDENTOPACITY could be
        // tried as a vertex format.
        if (const ShaderDefine* pRow = FindRow(g_Tables[kTablePlatform], pDefine, uLength)) {
            key.m_uPlatformDefines |= uint16_t(pRow->m_uValue);
            continue;
        }
        if (const ShaderDefine* pRow = FindRow(g_Tables[kTableMaterial], pDefine, uLength)) {
            key.m_uDefines |= pRow->m_uValue;
            continue;
        }
        if (const ShaderDefine* pRow = FindRow(g_Tables[kTablePass], pDefine, uLength)) {
            key.m_uPassDefines |= uint32_t(pRow->m_uValue);
            continue;
        }
        if (const ShaderDefine* pRow = FindRow(g_Tables[kTableGeometry], pDefine, uLength)) {
            key.m_uGeomDefines |= uint32_t(pRow->m_uValue);
            continue;
        }
        if (const ShaderDefine* pRow = FindRow(g_Tables[kTableOptions], pDefine, uLength)) {
            key.m_uOpDefines |= uint16_t(pRow->m_uValue);
            continue;
        }
        if (uLength >= kPointLightsLength && memcmp(pDefine, kPointLights, kPointLightsLength) == 0) {
            const int32_t nCount = ReadDecimal(pDefine + kPointLightsLength, uLength - kPointLightsLength);
            // The cut to 16 bits keeps only the low four bits of the count: 3 is stored as 0x3000,
            // while 16 would leave 0.
            key.m_uOpDefines |= uint16_t(uint32_t(nCount) << 12);
            continue;
        }
        if (uLength >= 1 && pDefine[0] == 'V') {
            int32_t nFormat = 0;
            for (int32_t i = 0; i < kVertexFormatCount && !nFormat; ++i) {
                // The text after the V need only be the beginning of a format name, and the lowest
                // index wins. The index is stored plus one so that 0 can mean no format; it has to
                // stay within 31 to keep out of the bone bits. A V define that matches no format
                // falls through to the rest text.
                const char* szName = GetVertexFormat(i)->m_szName;
                if (strlen(szName) >= uLength - 1 && memcmp(szName, pDefine + 1, uLength - 1) == 0)
                    nFormat = i + 1;
            }
            if (nFormat) {
                key.m_uGeomDefines |= uint32_t(nFormat);
                continue;
            }
        }
        // Whole defines only: a define cut short would reach the compiler as another define.
        if (bRestFull || uRest + 1 + uLength > kMaxRestDefineChars) {
            // The exchange lets only the first overflow write to the log, even when several
            // threads parse at once.
            if (!bRestFull && !g_bRestOverflowLogged.exchange(true))
                TAV::g_LogSystem.Printf("ShaderKey: rest defines beyond %u characters dropped from \"%.64s\" on",
                                        kMaxRestDefineChars, pDefine);
            // From here on every unknown define is dropped, even a short one that would fit, while
            // known flags are still read.
            bRestFull = true;
            continue;
        }
        szRest[uRest] = '|';
        memcpy(szRest + uRest + 1, pDefine, uLength);
        uRest += uLength + 1;
    }
    if (uRest) {
        szRest[uRest] = 0;
        key.m_idDefines = TAV::StrID(szRest);
    }
    return true;
}

// Some names and values passed to Append lie in local buffers, so a composer must copy what it
// wants to keep. After a false result the defines already appended stay with the composer.
bool ShaderKey::Compose(const ShaderKey& key, TSDefCompose& composer)
{
    // The point-light count is masked off the options because it is composed separately below. The
    // vertex format needs no mask, since no geometry row looks at bits 0 to 4.
    if (!ComposeTable(g_Tables[kTablePlatform], key.m_uPlatformDefines, composer) ||
        !ComposeTable(g_Tables[kTableMaterial], key.m_uDefines, composer) ||
        !ComposeTable(g_Tables[kTablePass], key.m_uPassDefines, composer) ||
        !ComposeTable(g_Tables[kTableGeometry], key.m_uGeomDefines, composer) ||
        !ComposeTable(g_Tables[kTableOptions], key.m_uOpDefines & 0xFFFu, composer))
        return false;
    const uint32_t uFormat = key.m_uGeomDefines & kGeomVertexFormatMask;
    if (uFormat >= 1 && uFormat <= uint32_t(kVertexFormatCount)) {
        char szName[32];
        // snprintf returns the uncut length, which is passed on as the name length, so V and the
        // format name together must fit in 31 characters.
        const int nLength = snprintf(szName, sizeof(szName), "V%s", GetVertexFormat(int32_t(uFormat) - 1)->m_szName);
        if (!composer.Append(ComposedDefine{szName, uint32_t(nLength), nullptr}))
            return false;
    }
    // True when the count is not 0. The count is at most 15, so two digits and the terminator fit:
    // 0x3002 gives "POINTLIGHTS" with the value "3".
    if (key.m_uOpDefines >= 0x1000) {
        char szCount[4];
        snprintf(szCount, sizeof(szCount), "%u", unsigned(key.m_uOpDefines >> 12));
        if (!composer.Append(ComposedDefine{"POINTLIGHTS", 11, szCount}))
            return false;
    }
    // Rest defines: "NAME" or "NAME VALUE" between bars; each part is kept to 259 characters.
    constexpr uint32_t kPart = 259;
    const char* p = key.m_idDefines.c_str();
    while (*p) {
        // Skipping bars one by one also passes over empty defines.
        if (*p == '|') {
            ++p;
            continue;
        }
        const char* pEnd = p;
        while (*pEnd && *pEnd != '|')
            ++pEnd;
        const char* pSpace = static_cast<const char*>(memchr(p, ' ', size_t(pEnd - p)));
        // A space splits only when something follows it, and only the first one does: "FOO 3"
        // gives FOO and 3, "FOO a b" gives FOO and "a b", and "FOO " keeps its space in the name.
        const char* pNameEnd = pSpace && pSpace + 1 < pEnd ? pSpace : pEnd;
        char szName[kPart + 1], szValue[kPart + 1];
        const uint32_t uName = std::min<uint32_t>(uint32_t(pNameEnd - p), kPart);
        memcpy(szName, p, uName);
        szName[uName] = 0;
        const char* szValueOut = nullptr;
        if (pNameEnd != pEnd) {
            const uint32_t uValue = std::min<uint32_t>(uint32_t(pEnd - pNameEnd - 1), kPart);
            memcpy(szValue, pNameEnd + 1, uValue);
            szValue[uValue] = 0;
            szValueOut = szValue;
        }
        if (!composer.Append(ComposedDefine{szName, uName, szValueOut}))
            return false;
        p = pEnd;
    }
    return true;
}

bool ShaderKey::operator==(const ShaderKey& o) const
{
    return m_idDefines == o.m_idDefines && m_uDefines == o.m_uDefines && m_uPassDefines == o.m_uPassDefines &&
           m_uGeomDefines == o.m_uGeomDefines && m_uOpDefines == o.m_uOpDefines &&
           m_uPlatformDefines == o.m_uPlatformDefines;
}

namespace {
// Folds an address so that both halves count: 0x100000002 becomes 2 ^ 1 = 3. Addresses change
// between runs, and so does every hash built on them.
uint32_t Reduce(const void* p)
{
    const uint64_t u = reinterpret_cast<uintptr_t>(p);
    return uint32_t(u ^ (u >> 32));
}
}  // namespace

bool ShaderCacheKey::operator<(const ShaderCacheKey& o) const
{
    // Tuples compare from the first element on, so the permutations of one effect lie next to each
    // other in an ordered container. The order follows text addresses, not the alphabet.
    const auto Fields = [](const ShaderCacheKey& k) {
        return std::make_tuple(reinterpret_cast<uintptr_t>(k.m_idName.c_str()),
                               reinterpret_cast<uintptr_t>(k.m_Key.m_idDefines.c_str()), k.m_Key.m_uDefines,
                               k.m_Key.m_uPassDefines, k.m_Key.m_uGeomDefines, k.m_Key.m_uOpDefines,
                               k.m_Key.m_uPlatformDefines);
    };
    return Fields(*this) < Fields(o);
}

uint32_t ShaderCacheKey::Hash() const
{
    // Every field that equality compares is in these words; the two 16-bit fields share the last
    // one, options low and platform high.
    const uint32_t w[7] = {Reduce(m_idName.c_str()),
                           Reduce(m_Key.m_idDefines.c_str()),
                           uint32_t(m_Key.m_uDefines),
                           uint32_t(m_Key.m_uDefines >> 32),
                           m_Key.m_uPassDefines,
                           m_Key.m_uGeomDefines,
                           uint32_t(m_Key.m_uOpDefines) | uint32_t(m_Key.m_uPlatformDefines) << 16};
    uint32_t h = 0;
    // Each step multiplies the sum so far by 5, so the position of a word matters: 1, 2, 3 run
    // through 1, 7, 38, wrapping at 32 bits.
    for (uint32_t u : w)
        h = h * 5 + u;
    return h;
}

}  // namespace GX
