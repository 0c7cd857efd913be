// The effect state language: render-state and sampler-state records, the keyword tables and the scanner that reads an effect text's state blocks.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace GX {

// One render state of an effect: the state id (0..43) and its value (the float's bit pattern
// for "DEPTH_OFFSET", "DEPTH_SLOPE_FACTOR" and "POINT_SIZE").
struct EffectRenderState {
    int32_t m_nState;
    int32_t m_nValue;
};
static_assert(sizeof(EffectRenderState) == 8);

// One sampler state, in the 44-byte layout the OpenGL shader-cache entries store.
struct EffectSamplerState {
    int32_t m_nSlot;      // -2 when parsed without a sampler map
    char m_szName[32];    // zero-terminated, at most 31 characters
    int32_t m_nState;     // 0..6
    int32_t m_nValue;     // the float's bit pattern for "LOD_BIAS"
};
static_assert(sizeof(EffectSamplerState) == 44);

// Render-state ids the application step and the tests name.
enum EffectStateId : int32_t {
    kEsDepth = 0,
    kEsDepthFunc = 1,
    kEsStencil = 3,
    kEsStencilFrontFunc = 11,
    kEsStencilBackFunc = 18,
    kEsBlend = 25,
    kEsDepthOffset = 35,
    kEsDepthSlopeFactor = 36,
    kEsScissor = 37,
    kEsCull = 38,
    kEsColorMask0 = 39,
    kEsPointSize = 41,
    kEsPolygonMode = 42,
    kEsAlphaToCoverage = 43,
    kEsCount = 44,
};
enum EffectSamplerStateId : int32_t {
    kSsWrapS = 0,
    kSsFilter = 3,
    kSsLodBias = 4,
    kSsSRGB = 5,
    kSsTexMS = 6,
};

// Sampler names of a compiled program to their slots; names compare ignoring ASCII case.
class EffectSamplerMap {
public:
    void Add(const char* szName, int32_t nSlot);
    // False when the name is not there.
    bool Find(const char* szName, int32_t& nSlot) const;

private:
    std::unordered_map<std::string, int32_t> m_Slots;  // keyed by the lower-case name
};

// The three keyword tables, built once (thread-safe: compile tasks parse in parallel) and kept
// for the process. Keywords match exactly; value words ignore ASCII case.
struct EffectStateTables {
    struct Keyword {
        int32_t m_nId;
        bool m_bFloat;
    };
    std::unordered_map<std::string, Keyword> m_States;
    std::unordered_map<std::string, Keyword> m_Samplers;
    std::unordered_map<std::string, int32_t> m_Values;  // keyed by the lower-case word
};
const EffectStateTables& InitEffectStateTables();

// Reads the state blocks of a zero-terminated effect text (null: empty lists, true). With a
// map, a "__DEFSAM" name the map lacks drops that declaration's sampler states; without one the
// records get slot -2. On success both lists are replaced (render states in id order, each id
// once; sampler records in text order); on failure (an unknown value word, "__DEFSAM" without
// "(" and "," after it) false and both lists stay as they were. Never reads past the terminator.
bool ParseEffectStates(const char* szText, const EffectSamplerMap* pMap, std::vector<EffectRenderState>& renderStates,
                       std::vector<EffectSamplerState>& samplerStates);

// The lines of an effect text that its conditional sections keep, "RENDER_STATE" defined (as
// the Direct3D builds define it for their state scan) beside the text's own "#define" lines, so
// a permutation's states can sit under "#if defined(PASS_...)". Directive lines are dropped.
// Understood: #define, #undef, #ifdef, #ifndef, #if, #elif, #else, #endif; expressions of
// integers, macros with integer values (others count 0), defined NAME, defined(NAME), ( ), the
// unary ! and -, the comparisons and && ||. An expression it cannot read counts as false.
std::string SelectActiveEffectText(const char* szText);

}  // namespace GX
