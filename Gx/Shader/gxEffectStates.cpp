// The effect state scanner: four states over the text, comments, sampler declarations and value words.
#include "Gx/Shader/gxEffectStates.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace GX {

namespace {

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
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '-'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

EffectStateTables BuildTables()
{
    EffectStateTables t;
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
    for (int32_t i = 0; i < kEsCount; ++i)
        t.m_States[s_States[i]] = {i, i == kEsDepthOffset || i == kEsDepthSlopeFactor || i == kEsPointSize};
    static const char* const s_Samplers[] = {"WRAP_S", "WRAP_T", "WRAP_R", "FILTER", "LOD_BIAS", "SRGB", "TEX_MS"};
    for (int32_t i = 0; i < 7; ++i)
        t.m_Samplers[s_Samplers[i]] = {i, i == kSsLodBias};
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
    for (const auto& v : s_Values)
        t.m_Values.emplace(Lower(v.m_sz, strlen(v.m_sz)), v.m_n);
    return t;
}

// Integer value text: "0x" and hexadecimal digits (either case, up to the first other
// character), else a signed decimal.
int32_t ParseIntToken(const std::string& s)
{
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        uint32_t u = 0;
        for (size_t i = 2; i < s.size(); ++i) {
            const char c = s[i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0)
                break;
            u = u << 4 | uint32_t(d);
        }
        return int32_t(u);
    }
    return int32_t(strtoll(s.c_str(), nullptr, 10));
}

}  // namespace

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
    int32_t nSlot = -1;
    char szSampler[32] = {};
    bool bSRGB = false;

    const char* p = szText ? szText : "";
    while (*p) {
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
                nState = 0;
            }
        };
        switch (nState) {
        case 0: {
            if (!IsIdentStart(c)) {
                if (c == ')' && nSlot != -1) {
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
                memset(szSampler + uName, 0, sizeof(szSampler) - uName);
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
                while (*p && !IsSpace(*p))
                    ++p;
            } else {
                while (*p && IsIdentChar(*p))
                    ++p;
            }
            const std::string token(pStart, size_t(p - pStart));
            int32_t nValue = 0;
            if ((token[0] >= '0' && token[0] <= '9') || token[0] == '-') {
                nValue = bFloat ? std::bit_cast<int32_t>(strtof(token.c_str(), nullptr)) : ParseIntToken(token);
            } else {
                const auto it = tables.m_Values.find(Lower(token.data(), token.size()));
                if (it == tables.m_Values.end())
                    return false;
                nValue = it->second;
            }
            if (!bSamplerKeyword) {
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
