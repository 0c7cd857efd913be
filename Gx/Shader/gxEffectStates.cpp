// The effect state scanner: four states over the text, comments, sampler declarations and value words.
#include "Gx/Shader/gxEffectStates.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace GX {

namespace {

// Turns effect text into render-state and sampler-state lists in two stages.
// SelectActiveEffectText goes line by line, keeps a stack of conditional sections and a macro
// table, asks ConditionReader for each expression it needs and returns the lines that stay.
// ParseEffectStates then scans text with a four-state machine and looks words up in the tables
// that BuildTables fills. Neither stage calls the other, and the scanner gives "#" lines no
// meaning, so text with states under conditionals has to pass the first stage before the second.
// Value words and sampler names are lowered both when stored and when looked up, so their keys
// meet.
std::string Lower(const char* p, size_t uLength)
{
    std::string s(p, uLength);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// "A" to "z" in code order takes in the six characters between "Z" and "a"; kept, since effect
// files in use may rely on it.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'z') || c == '_'; }
// The "-" lets a negative number such as "-1" come through as one value token. The "." is not
// included, which is why float values are cut out by another rule in ParseEffectStates.
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '-'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A preprocessor name's characters (and a number's).
bool IsNameChar(char c)
{
    // Leaves "-" out, unlike IsIdentChar, so that ConditionReader sees a minus as an operator and
    // does not swallow it into a name.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Fills the tables from plain arrays in which a keyword's position is its id. Inserting or moving
// a word therefore renumbers those after it and has to go together with the enums in the header.
EffectStateTables BuildTables()
{
    EffectStateTables t;
    // The order must agree with EffectStateId: "STENCIL_BACK_FUNC" stands at index 18, "BLEND" at
    // 25 and "ALPHA_TO_COVERAGE" at 43.
    static const char* const s_States[kEsCount] = {
        "DEPTH", "DEPTH_FUNC", "DEPTH_WRITE", "STENCIL", "STENCIL_FUNC", "STENCIL_REF", "STENCIL_MASK",
        "STENCIL_WRITE_MASK", "STENCIL_FAIL", "STENCIL_DFAIL", "STENCIL_PASS", "STENCIL_FRONT_FUNC",
        "STENCIL_FRONT_REF", "STENCIL_FRONT_MASK", "STENCIL_FRONT_WRITE_MASK", "STENCIL_FRONT_FAIL",
        "STENCIL_FRONT_DFAIL", "STENCIL_FRONT_PASS", "STENCIL_BACK_FUNC", "STENCIL_BACK_REF", "STENCIL_BACK_MASK",
        "STENCIL_BACK_WRITE_MASK", "STENCIL_BACK_FAIL", "STENCIL_BACK_DFAIL", "STENCIL_BACK_PASS", "BLEND",
        "BLEND_SRC", "BLEND_DST", "BLEND_FUNC", "BLEND_COLOR_SRC", "BLEND_COLOR_DST", "BLEND_COLOR_FUNC",
        "BLEND_ALPHA_SRC", "BLEND_ALPHA_DST", "BLEND_ALPHA_FUNC", "DEPTH_OFFSET", "DEPTH_SLOPE_FACTOR", "SCISSOR",
        "CULL", "COLOR_MASK0", "COLOR_MASK1", "POINT_SIZE", "POLYGON_MODE", "ALPHA_TO_COVERAGE",
    };
    // The flag makes the scanner read the value with strtof and store its bits. The other states
    // go through ParseIntToken.
    for (int32_t i = 0; i < kEsCount; ++i)
        t.m_States[s_States[i]] = {i, i == kEsDepthOffset || i == kEsDepthSlopeFactor || i == kEsPointSize};
    static const char* const s_Samplers[] = {"WRAP_S", "WRAP_T", "WRAP_R", "FILTER", "LOD_BIAS", "SRGB", "TEX_MS"};
    // The literal 7 is the length of s_Samplers and has to grow with it.
    for (int32_t i = 0; i < 7; ++i)
        t.m_Samplers[s_Samplers[i]] = {i, i == kSsLodBias};
    // One flat list serves every state, so a word has a single number wherever it is used. The
    // scanner does not check that a word suits its state: "CULL = Repeat" stores 1, just as "CULL
    // = CW" does.
    static const struct {
        const char* m_sz;
        int32_t m_n;
    } s_Values[] = {
        {"False", 0},      {"True", 1},         {"Always", 0},      {"Equal", 2},          {"NotEqual", 3},
        {"Less", 4},       {"LessOrEqual", 5},  {"Greater", 6},     {"GreaterOrEqual", 7}, {"Zero", 0},
        {"One", 1},        {"SrcColor", 2},     {"InvSrcColor", 3}, {"DstColor", 4},       {"InvDstColor", 5},
        {"SrcAlpha", 6},   {"InvSrcAlpha", 7},  {"DstAlpha", 8},    {"InvDstAlpha", 9},    {"Zero", 0},
        {"Keep", 1},       {"Replace", 2},      {"Invert", 3},      {"Incr", 4},           {"Decr", 5},
        {"IncrSat", 6},    {"DecrSat", 7},      {"Add", 0},         {"Subtract", 1},       {"RevSubtract", 2},
        {"Min", 3},        {"Max", 4},          {"None", 0},        {"CW", 1},             {"CCW", 2},
        {"Fill", 0},       {"Lines", 1},        {"Points", 2},      {"Clamp", 0},          {"Repeat", 1},
        {"Mirror", 2},     {"Nearest", 0},      {"Bilinear", 1},    {"NearestMip", 2},     {"BilinearMip", 3},
        {"Trilinear", 4},  {"Anisotropic", 5},
    };
    // emplace keeps the first entry of a key. "Zero" is listed twice, which does no harm because
    // both entries are 0; a repeated word with another number would be ignored.
    for (const auto& v : s_Values)
        t.m_Values.emplace(Lower(v.m_sz, strlen(v.m_sz)), v.m_n);
    return t;
}

// Integer value text: "0x" and hexadecimal digits (either case, up to the first other
// character), else a signed decimal.
int32_t ParseIntToken(const std::string& s)
{
    // Each digit shifts the earlier ones up by four bits: "0x1F" goes 1, then 1 * 16 + 15 = 31.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        uint32_t u = 0;
        for (size_t i = 2; i < s.size(); ++i) {
            const char c = s[i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                break;
            // Beyond eight digits the leading ones are shifted out, so the last eight count.
            u = u << 4 | uint32_t(d);
        }
        // Values with the top bit set come out negative: "0xFFFFFFFF" is -1, the same 32 bits.
        return int32_t(u);
    }
    // Parsing in 64 bits and then keeping the low 32 lets an unsigned decimal such as "4294967295"
    // arrive as -1 with its bits intact. Parsing stops at the first character that is not a digit.
    return int32_t(strtoll(s.c_str(), nullptr, 10));
}

// One conditional directive's expression over the macros defined so far; false when it cannot be
// read.
class ConditionReader {
public:
    // Keeps references to the text and the macro table, so both must outlive the reader. Position
    // and error flag are not rewound, so a reader serves one Read.
    ConditionReader(const std::string& sText, const std::unordered_map<std::string, std::string>& macros, int nDepth)
        : m_sText(sText), m_Macros(macros), m_nDepth(nDepth)
    {
    }
    // Recursive descent, loosest binding first: Or calls And, And calls Compare, Compare calls
    // Unary, and a bracket in Unary goes back to Or. Text left over makes the read fail, as in "1
    // 2". nValue is written even then, so the result has to be checked first.
    bool Read(int64_t& nValue)
    {
        nValue = Or();
        Skip();
        return m_bOk && m_uAt == m_sText.size();
    }

private:
    void Skip()
    {
        while (m_uAt < m_sText.size() && IsSpace(m_sText[m_uAt]))
            ++m_uAt;
    }
    // Consumes the symbol when it comes next and otherwise leaves it for the following attempt;
    // only leading spaces are passed over either way.
    bool Take(const char* sz)
    {
        Skip();
        const size_t uLength = strlen(sz);
        // compare throws if the position lies past the end. m_uAt stops at the size at the latest,
        // where the empty rest simply does not match.
        if (m_sText.compare(m_uAt, uLength, sz) != 0)
            return false;
        // "<" is not "<=", "!" is not "!=".
        if (uLength == 1 && m_uAt + 1 < m_sText.size() && m_sText[m_uAt + 1] == '=' && strchr("<>!", sz[0]))
            return false;
        m_uAt += uLength;
        return true;
    }
    std::string Name()
    {
        Skip();
        const size_t uStart = m_uAt;
        while (m_uAt < m_sText.size() && IsNameChar(m_sText[m_uAt]))
            ++m_uAt;
        return m_sText.substr(uStart, m_uAt - uStart);
    }
    int64_t Or()
    {
        int64_t n = And();
        // The bitwise "|" makes sure And runs even when the left side is already true. With "||"
        // the right operand's text would stay unread and Read would fail on the leftover.
        while (m_bOk && Take("||"))
            n = (And() != 0) | (n != 0);
        return n;
    }
    int64_t And()
    {
        int64_t n = Compare();
        // As in Or, the right operand must be read even when the left is 0, hence "&" and not
        // "&&".
        while (m_bOk && Take("&&"))
            n = (Compare() != 0) & (n != 0);
        return n;
    }
    // All six comparisons share one level and group from the left, whereas C binds "<" and ">"
    // tighter than "==". "1 == 3 > 2" is (1 == 3) > 2 here, which is 0; brackets give the other
    // grouping.
    int64_t Compare()
    {
        int64_t n = Unary();
        while (m_bOk) {
            if (Take("=="))
                n = n == Unary();
            else if (Take("!="))
                n = n != Unary();
            else if (Take("<="))
                n = n <= Unary();
            else if (Take(">="))
                n = n >= Unary();
            else if (Take("<"))
                n = n < Unary();
            else if (Take(">"))
                n = n > Unary();
            else
                break;
        }
        return n;
    }
    int64_t Unary()
    {
        if (Take("!"))
            return !Unary();
        if (Take("-"))
            return -Unary();
        if (Take("(")) {
            const int64_t n = Or();
            // A missing closing bracket spoils the whole expression, not just this part.
            m_bOk &= Take(")");
            return n;
        }
        Skip();
        // The token runs over letters too, so a suffix as in "2u" is consumed with the number and
        // ParseIntToken stops before it. A leading zero does not mean octal: "010" is 10.
        if (m_uAt < m_sText.size() && m_sText[m_uAt] >= '0' && m_sText[m_uAt] <= '9') {
            const size_t uStart = m_uAt;
            while (m_uAt < m_sText.size() && IsNameChar(m_sText[m_uAt]))
                ++m_uAt;
            return ParseIntToken(m_sText.substr(uStart, m_uAt - uStart));
        }
        const std::string sName = Name();
        // Reached at the end of the text or at a stray symbol, for example after the operator in
        // "A &&".
        if (sName.empty()) {
            m_bOk = false;
            return 0;
        }
        // Asks only whether the name is in the table, so a macro with empty text counts as
        // defined. A closing bracket is required only if one was opened.
        if (sName == "defined") {
            const bool bParen = Take("(");
            const std::string sMacro = Name();
            m_bOk &= !sMacro.empty() && (!bParen || Take(")"));
            return m_Macros.count(sMacro) != 0;
        }
        // A macro counts as the value of its text; an unknown name counts 0.
        const auto it = m_Macros.find(sName);
        if (it == m_Macros.end())
            return 0;
        int64_t n = 0;
        // The macro's text is read as an expression of its own, one level deeper. The limit of 8
        // ends a macro that refers to itself, such as "A" defined as "A". Empty text cannot be
        // read, so "#if RENDER_STATE" is false while "#ifdef RENDER_STATE" is true.
        if (m_nDepth >= 8 || !ConditionReader(it->second, m_Macros, m_nDepth + 1).Read(n))
            m_bOk = false;
        return n;
    }

    const std::string& m_sText;
    const std::unordered_map<std::string, std::string>& m_Macros;
    int m_nDepth;
    size_t m_uAt = 0;
    // Once false it stays false. The loops in Or, And and Compare test it to stop early.
    bool m_bOk = true;
};

// A directive line without its comments.
std::string StripComments(std::string s)
{
    for (size_t uAt = 0; (uAt = s.find('/', uAt)) != std::string::npos;) {
        if (s.compare(uAt, 2, "//") == 0)
            return s.substr(0, uAt);
        if (s.compare(uAt, 2, "/*") == 0) {
            const size_t uEnd = s.find("*/", uAt + 2);
            // A block comment becomes one space so that the words on either side do not join.
            // Without an end on this line, the rest of the line goes.
            s.replace(uAt, uEnd == std::string::npos ? std::string::npos : uEnd + 2 - uAt, " ");
        } else {
            ++uAt;
        }
    }
    return s;
}

}  // namespace

// A line whose first visible character is "#" changes the section stack or the macro table; other
// lines are copied if the innermost section is active. Kept lines retain their comments, which
// ParseEffectStates skips itself.
std::string SelectActiveEffectText(const char* szText)
{
    struct Section {
        // In order: whether the text around the section is kept, whether one of its branches has
        // already been chosen, and whether the current branch is kept.
        bool m_bParent, m_bTaken, m_bActive;
    };
    std::unordered_map<std::string, std::string> macros = {{"RENDER_STATE", ""}};
    std::vector<Section> sections;
    std::string sOut;
    const char* p = szText ? szText : "";
    while (*p) {
        const char* pEnd = strchr(p, '\n');
        const std::string sLine(p, pEnd ? size_t(pEnd - p) : strlen(p));
        p = pEnd ? pEnd + 1 : p + sLine.size();
        // Looking at the innermost section is enough, since m_bActive is set only when the parent
        // is active too.
        const bool bActive = sections.empty() || sections.back().m_bActive;
        const size_t uHash = sLine.find_first_not_of(" \t\r");
        if (uHash == std::string::npos || sLine[uHash] != '#') {
            if (bActive)
                sOut += sLine + "\n";
            continue;
        }
        const std::string sDirective = StripComments(sLine.substr(uHash + 1));
        const size_t uWord = sDirective.find_first_not_of(" \t");
        // "(" ends the word as well, so "#if(A)" is recognised; the bracket stays in sRest for the
        // reader.
        const size_t uWordEnd = uWord == std::string::npos ? uWord : sDirective.find_first_of(" \t\r(", uWord);
        const std::string sWord = uWord == std::string::npos ? std::string() : sDirective.substr(uWord, uWordEnd - uWord);
        const std::string sRest = uWordEnd == std::string::npos ? std::string() : sDirective.substr(uWordEnd);
        auto condition = [&](const std::string& sExpr) {
            int64_t n = 0;
            return ConditionReader(sExpr, macros, 0).Read(n) && n != 0;
        };
        auto firstName = [&](const std::string& s) {
            const size_t uStart = s.find_first_not_of(" \t");
            if (uStart == std::string::npos)
                return std::string();
            size_t uEnd = uStart;
            while (uEnd < s.size() && IsNameChar(s[uEnd]))
                ++uEnd;
            return s.substr(uStart, uEnd - uStart);
        };
        if (sWord == "if" || sWord == "ifdef" || sWord == "ifndef") {
            bool bTrue = false;
            // In dropped text the condition is not evaluated. For "ifndef" the right side is
            // false, so the comparison holds exactly when the macro is missing.
            if (bActive)
                bTrue = sWord == "if" ? condition(sRest) : (macros.count(firstName(sRest)) != 0) == (sWord == "ifdef");
            sections.push_back({bActive, bTrue, bActive && bTrue});
        } else if (sWord == "elif" && !sections.empty()) {
            Section& s = sections.back();
            // m_bTaken lets one branch through at most: after "#if 0", "#elif 1", a second "#elif
            // 1" and the "#else" are both dropped.
            const bool bTrue = s.m_bParent && !s.m_bTaken && condition(sRest);
            s.m_bActive = bTrue;
            s.m_bTaken |= bTrue;
        } else if (sWord == "else" && !sections.empty()) {
            Section& s = sections.back();
            s.m_bActive = s.m_bParent && !s.m_bTaken;
            // Set even if the branch was not kept, so an "#elif" after the "#else" cannot become
            // active.
            s.m_bTaken = true;
        } else if (sWord == "endif" && !sections.empty()) {
            sections.pop_back();
        } else if (sWord == "define" && bActive) {
            const std::string sName = firstName(sRest);
            // Only blanks can stand before the name, so the first match is the name itself. The
            // value is what follows, trimmed at both ends: "#define N  4 " stores "4".
            const size_t uValue = sRest.find(sName) + sName.size();
            const size_t uStart = sRest.find_first_not_of(" \t\r", uValue);
            const size_t uStop = sRest.find_last_not_of(" \t\r");
            if (!sName.empty())
                macros[sName] = uStart == std::string::npos ? std::string() : sRest.substr(uStart, uStop + 1 - uStart);
        } else if (sWord == "undef" && bActive) {
            macros.erase(firstName(sRest));
        }
    }
    return sOut;
}

// Adding a name again, in whatever case, replaces its slot.
void EffectSamplerMap::Add(const char* szName, int32_t nSlot) { m_Slots[Lower(szName, strlen(szName))] = nSlot; }

bool EffectSamplerMap::Find(const char* szName, int32_t& nSlot) const
{
    const auto it = m_Slots.find(Lower(szName, strlen(szName)));
    if (it == m_Slots.end())
        return false;
    nSlot = it->second;
    return true;
}

const EffectStateTables& InitEffectStateTables()
{
    static const EffectStateTables s_Tables = BuildTables();
    return s_Tables;
}

// State 0 looks for a name, 1 for "=", 2 for a value and 3 for ";". "CULL = CW;" runs through all
// four and yields state 38 with value 1. Results gather in locals, which is what lets a failure
// return without touching the caller's lists.
bool ParseEffectStates(const char* szText, const EffectSamplerMap* pMap, std::vector<EffectRenderState>& renderStates,
                       std::vector<EffectSamplerState>& samplerStates)
{
    const EffectStateTables& tables = InitEffectStateTables();
    bool abSet[kEsCount] = {};
    int32_t anValue[kEsCount] = {};
    std::vector<EffectSamplerState> samplers;

    int nState = 0;
    int32_t nId = 0;
    bool bFloat = false, bSamplerKeyword = false;
    // -1 means no declaration is open, or one whose name the map lacks; sampler keywords are then
    // passed over as ordinary words.
    int32_t nSlot = -1;
    char szSampler[32] = {};
    bool bSRGB = false;

    const char* p = szText ? szText : "";
    while (*p) {
        // Handled before the state switch, so a comment may stand between a name, its "=" and its
        // value. An unclosed one ends the scan with success and keeps what was read.
        if (*p == '/') {
            if (p[1] == '/') {
                const char* pEnd = strchr(p + 2, '\n');
                if (!pEnd)
                    break;
                p = pEnd + 1;
            } else if (p[1] == '*') {
                const char* pEnd = strstr(p + 2, "*/");
                if (!pEnd)
                    break;
                p = pEnd + 2;
            } else {
                ++p;
            }
            continue;
        }
        const char c = *p;
        // The punctuation the state waits for moves on to nNext; spaces are skipped, anything
        // else starts over with a new name.
        auto expect = [&](char cWanted, int nNext) {
            if (c == cWanted) {
                nState = nNext;
                ++p;
            } else if (IsSpace(c)) {
                ++p;
            } else {
                // The character is not consumed, so state 0 sees it again. A ")" straight after a
                // value without ";" still closes the declaration this way.
                nState = 0;
            }
        };
        switch (nState) {
        case 0: {
            if (!IsIdentStart(c)) {
                if (c == ')' && nSlot != -1) {
                    // A declaration that set no "SRGB" gets an explicit record with 0, appended
                    // after its other records.
                    if (!bSRGB) {
                        EffectSamplerState rec{nSlot, {}, kSsSRGB, 0};
                        memcpy(rec.m_szName, szSampler, sizeof(szSampler));
                        samplers.push_back(rec);
                    }
                    nSlot = -1;
                }
                ++p;
                break;
            }
            const char* pStart = p;
            while (*p && IsIdentChar(*p))
                ++p;
            const size_t uLength = size_t(p - pStart);
            // The shortest keywords, such as "CULL" and "SRGB", have four letters; a shorter one
            // added to the tables would not be found.
            if (uLength <= 3)
                break;
            const std::string word(pStart, uLength);
            if (const auto it = tables.m_States.find(word); it != tables.m_States.end()) {
                nId = it->second.m_nId;
                bFloat = it->second.m_bFloat;
                bSamplerKeyword = false;
                nState = 1;
            } else if (nSlot != -1) {
                if (const auto is = tables.m_Samplers.find(word); is != tables.m_Samplers.end()) {
                    nId = is->second.m_nId;
                    bFloat = is->second.m_bFloat;
                    bSamplerKeyword = true;
                    nState = 1;
                }
            } else if (word == "__DEFSAM") {
                const char* pOpen = strchr(p, '(');
                const char* pComma = pOpen ? strchr(pOpen + 1, ',') : nullptr;
                if (!pComma)
                    return false;
                size_t uName = 0;
                for (const char* q = pOpen + 1; q < pComma; ++q)
                    if (*q != ' ' && uName < sizeof(szSampler) - 1)
                        szSampler[uName++] = *q;
                // Clears the rest of the buffer, so nothing of a longer earlier name gets into the
                // records copied from it.
                memset(szSampler + uName, 0, sizeof(szSampler) - uName);
                // Scanning goes on behind the comma, and the declaration stays open until state 0
                // meets a ")".
                p = pComma + 1;
                if (!pMap)
                    nSlot = -2;
                else if (!pMap->Find(szSampler, nSlot))
                    nSlot = -1;
                bSRGB = false;
            }
            break;
        }
        case 1:
            expect('=', 2);
            break;
        case 2: {
            if (!IsIdentChar(c)) {
                if (IsSpace(c))
                    ++p;
                else
                    nState = 0;
                break;
            }
            const char* pStart = p;
            if (bFloat) {
                if (*p == '-')
                    ++p;
                while (*p && IsSpace(*p))
                    ++p;
                // A float runs to the next space and so may take the ";" with it, as in "1.5;".
                // strtof stops at the ";", and state 3 falls back to 0 at the next name.
                while (*p && !IsSpace(*p))
                    ++p;
            } else {
                while (*p && IsIdentChar(*p))
                    ++p;
            }
            const std::string token(pStart, size_t(p - pStart));
            int32_t nValue = 0;
            if ((token[0] >= '0' && token[0] <= '9') || token[0] == '-') {
                // The float's bits travel in the integer field: "0.5" is stored as 0x3F000000.
                nValue = bFloat ? std::bit_cast<int32_t>(strtof(token.c_str(), nullptr)) : ParseIntToken(token);
            } else {
                const auto it = tables.m_Values.find(Lower(token.data(), token.size()));
                if (it == tables.m_Values.end())
                    return false;
                nValue = it->second;
            }
            if (!bSamplerKeyword) {
                // Render states are kept by id, so a later assignment replaces an earlier one.
                // Sampler records are appended and may repeat.
                abSet[nId] = true;
                anValue[nId] = nValue;
            } else if (nSlot != -1) {
                EffectSamplerState rec{nSlot, {}, nId, nValue};
                memcpy(rec.m_szName, szSampler, sizeof(szSampler));
                samplers.push_back(rec);
                if (nId == kSsSRGB)
                    bSRGB = true;
            }
            nState = 3;
            break;
        }
        default:
            expect(';', 0);
            break;
        }
    }

    renderStates.clear();
    for (int32_t i = 0; i < kEsCount; ++i)
        if (abSet[i])
            renderStates.push_back({i, anValue[i]});
    samplerStates = std::move(samplers);
    return true;
}

}  // namespace GX
