// Tests of the effect state scanner: keywords, values, comments, sampler declarations and failures.
#include "Gx/Shader/gxEffectStates.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using GX::EffectRenderState;
using GX::EffectSamplerState;

namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Flattens each record to an id and value pair without sorting, so a comparison with an expected
// list also checks the order in which the scanner returns its records.
Pairs RenderPairs(const std::vector<EffectRenderState>& v)
{
    Pairs out;
    for (const EffectRenderState& s : v)
        out.emplace_back(s.m_nState, s.m_nValue);
    return out;
}

// A comparable copy of a sampler record. The name is held as a std::string so that the defaulted
// equality compares characters and not addresses.
struct Sampler {
    int32_t m_nSlot;
    std::string m_Name;
    int32_t m_nState, m_nValue;
    bool operator==(const Sampler&) const = default;
};
// Keeps the records in the order they came, because that order is part of what the sampler cases
// expect.
std::vector<Sampler> Samplers(const std::vector<EffectSamplerState>& v)
{
    std::vector<Sampler> out;
    for (const EffectSamplerState& s : v)
        out.push_back({s.m_nSlot, s.m_szName, s.m_nState, s.m_nValue});
    return out;
}

// States with a float value travel in the int32 value field as raw float bits, so 2.5f is expected
// as 0x40200000. Comparing the bits makes the check exact, with no tolerance.
int32_t Bits(float f) { return std::bit_cast<int32_t>(f); }

}  // namespace

TEST(gxEffectStates, RenderStatesFromText)
{
    struct Case {
        const char* m_szText;
        Pairs m_Expected;
    };
    // Expected pairs stand in ascending id order, whatever the order in the text: one row sets
    // CULL (38) before DEPTH_WRITE (2) and still expects 2 first. An unknown keyword such as
    // CULLING is skipped together with its value, so its "Backwards" is no failure there.
    const Case cases[] = {
        {"DEPTH_FUNC = LessOrEqual;", {{1, 5}}},
        {"DEPTH_FUNC=LessOrEqual", {{1, 5}}},
        {"DEPTH = true; DEPTH = FALSE;", {{0, 0}}},  // the later value, the id once
        {"DEPTH = TRUE;", {{0, 1}}},
        {"depth = True;", {}},  // keywords are case-sensitive
        {"STENCIL_REF = 0x80;", {{5, 128}}},
        {"STENCIL_REF = -1;", {{5, -1}}},
        {"STENCIL_MASK = 0xfF;", {{6, 255}}},
        {"DEPTH_OFFSET = -0.0001;", {{35, Bits(-0.0001f)}}},
        {"DEPTH_OFFSET = Zero ;", {{35, 0}}},
        {"POINT_SIZE = 2.5;", {{41, Bits(2.5f)}}},  // ";" right after a number is cut off by the conversion
        {"CULLING = Backwards; CULL = CW;", {{38, 1}}},
        {"ABC = Foo; CULL = None", {{38, 0}}},  // three letters or fewer are skipped
        {"BLEND = True; BLEND_SRC = SrcAlpha; BLEND_DST = InvSrcAlpha; COLOR_MASK1 = 7",
         {{25, 1}, {26, 6}, {27, 7}, {40, 7}}},
        {"// CULL = CW;\nCULL = CCW; /* DEPTH = True; */ DEPTH_WRITE = False;", {{2, 0}, {38, 2}}},
        {"CULL = CW; /* DEPTH = True;", {{38, 1}}},  // an open comment ends the text
        {"CULL = CW; // DEPTH = True;", {{38, 1}}},
        {"CULL / = CW;", {{38, 1}}},  // a lone "/" is skipped in every state
        {"CULL\n=\r\n\tCW ;", {{38, 1}}},
        {"CULL ; = CW", {}},  // a misplaced character drops the assignment
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szText);
        // The vector starts with a record that no case expects, so a parse that appended instead
        // of replacing would be noticed.
        std::vector<EffectRenderState> rs{{99, 99}};
        std::vector<EffectSamplerState> ss;
        // Unknown keywords, dropped assignments and empty text all count as success; a case that
        // returned false would end the test here.
        ASSERT_TRUE(GX::ParseEffectStates(c.m_szText, nullptr, rs, ss));
        EXPECT_EQ(RenderPairs(rs), c.m_Expected);
        EXPECT_TRUE(ss.empty());
    }
}

TEST(gxEffectStates, FailuresWriteNothing)
{
    // "Backwards" fails here because CULL is a known keyword with an unknown value. "Zero;" fails
    // while "Zero ;" with a space is read as 0. The last string has a valid assignment before the
    // bad one, which shows that results are handed over only once the whole text has been read.
    for (const char* sz : {"CULL = Backwards;", "DEPTH_OFFSET = Zero;", "__DEFSAM DiffuseMap, 3", "__DEFSAM(DiffuseMap) {}",
                           "DEPTH = True; BLEND_SRC = Sauce;"}) {
        SCOPED_TRACE(sz);
        // Both outputs start with one record, so clearing them on failure would be caught as well
        // as adding to them.
        std::vector<EffectRenderState> rs{{7, 7}};
        std::vector<EffectSamplerState> ss(1);
        EXPECT_FALSE(GX::ParseEffectStates(sz, nullptr, rs, ss));
        EXPECT_EQ(RenderPairs(rs), (Pairs{{7, 7}}));
        EXPECT_EQ(ss.size(), 1u);
    }
    // Null text, unlike the strings above, is a success: it returns true and empties the old
    // contents, just as empty text does.
    std::vector<EffectRenderState> rs{{7, 7}};
    std::vector<EffectSamplerState> ss;
    EXPECT_TRUE(GX::ParseEffectStates(nullptr, nullptr, rs, ss));
    EXPECT_TRUE(rs.empty());
}

TEST(gxEffectStates, SamplerDeclarations)
{
    // The blank inside "Diffuse Map" is dropped, so the records carry the name "DiffuseMap".
    const char* szDecl = "__DEFSAM(Diffuse Map, FILTER = Trilinear; WRAP_S = Repeat;)";
    const char* szSrgb = "__DEFSAM(Diffuse Map, FILTER = Trilinear; WRAP_S = Repeat; SRGB = True)";
    GX::EffectSamplerMap map;
    // The key is in lower case while the declaration says "DiffuseMap"; the expected slot 3 shows
    // that the lookup ignores case.
    map.Add("diffusemap", 3);
    // A map without the name drops the whole declaration, whereas a null map keeps it and gives
    // its records slot -2.
    GX::EffectSamplerMap other;
    other.Add("NormalMap", 1);
    struct Case {
        const char* m_szWhat;
        const char* m_szText;
        const GX::EffectSamplerMap* m_pMap;
        std::vector<Sampler> m_Expected;
    };
    // Sampler records follow the order of the text: FILTER gives state 3, then WRAP_S gives state
    // 0. The end of a declaration appends state 5 with value 0 unless SRGB has already set state
    // 5, so szDecl and szSrgb both yield three records.
    const Case cases[] = {
        {"mapped, closed by )", szDecl, &map,
         {{3, "DiffuseMap", 3, 4}, {3, "DiffuseMap", 0, 1}, {3, "DiffuseMap", 5, 0}}},
        {"sRGB given: no closing record", szSrgb, &map,
         {{3, "DiffuseMap", 3, 4}, {3, "DiffuseMap", 0, 1}, {3, "DiffuseMap", 5, 1}}},
        {"name not in the map", szDecl, &other, {}},
        {"no map", szDecl, nullptr,
         {{-2, "DiffuseMap", 3, 4}, {-2, "DiffuseMap", 0, 1}, {-2, "DiffuseMap", 5, 0}}},
        {"sampler keywords outside a declaration are skipped", "FILTER = Trilinear;", &map, {}},
        {"tabs stay in the name", "__DEFSAM(\tX, TEX_MS = 1)", nullptr, {{-2, "\tX", 6, 1}, {-2, "\tX", 5, 0}}},
        {"LOD bias as float", "__DEFSAM(A, LOD_BIAS = -0.5 )", nullptr, {{-2, "A", 4, Bits(-0.5f)}, {-2, "A", 5, 0}}},
        {"names cut to 31 characters", "__DEFSAM(ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,)", nullptr,
         {{-2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 5, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szWhat);
        std::vector<EffectRenderState> rs;
        std::vector<EffectSamplerState> ss;
        ASSERT_TRUE(GX::ParseEffectStates(c.m_szText, c.m_pMap, rs, ss));
        EXPECT_EQ(Samplers(ss), c.m_Expected);
    }

    // A render-state keyword inside a declaration still sets a render state.
    std::vector<EffectRenderState> rs;
    std::vector<EffectSamplerState> ss;
    // Only the FILTER part yields a sampler record, followed by the closing state 5. CULL goes to
    // the render list and leaves the declaration open for the assignments after it.
    ASSERT_TRUE(GX::ParseEffectStates("__DEFSAM(DiffuseMap, CULL = CW; FILTER = Nearest)", &map, rs, ss));
    EXPECT_EQ(RenderPairs(rs), (Pairs{{38, 1}}));
    EXPECT_EQ(Samplers(ss), (std::vector<Sampler>{{3, "DiffuseMap", 3, 0}, {3, "DiffuseMap", 5, 0}}));
}

TEST(gxEffectStates, TablesAreBuiltOnceAcrossThreads)
{
    std::vector<std::thread> threads;
    // The flags are int and not bool because vector<bool> packs its elements into shared words,
    // and threads writing neighbouring flags would then race. With int each thread writes an
    // object of its own.
    std::vector<int> ok(4, 0);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&ok, i] {
            // The output vectors are local to each thread, so the scanner's own tables are what
            // the calls have in common.
            std::vector<EffectRenderState> rs;
            std::vector<EffectSamplerState> ss;
            ok[size_t(i)] = GX::ParseEffectStates("DEPTH_FUNC = LessOrEqual;", nullptr, rs, ss) && rs.size() == 1;
        });
    // The joins must come before ok is read, and before the vector is destroyed, since destroying
    // a joinable std::thread ends the program.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
    // Equal addresses show that repeated calls hand out the same table object and not a fresh
    // copy.
    EXPECT_EQ(&GX::InitEffectStateTables(), &GX::InitEffectStateTables());
    EXPECT_EQ(GX::InitEffectStateTables().m_States.size(), 44u);
}

// A permutation's defines pick the state lines its conditional sections keep; RENDER_STATE is
// defined, directives are dropped, and what cannot be read counts as false.
TEST(gxEffectStates, ConditionalSectionsFollowTheDefines)
{
    struct Case {
        const char* m_szText;
        const char* m_szKept;
    };
    // Kept lines always end in a newline, so a final "C" without one comes out as "C\n". Only the
    // first true branch of a chain is kept: with P2 defined, B wins although "#elif 1" follows. An
    // inner "#if 1" cannot revive text inside an outer "#if 0". With N as -2, -N == 2 holds and N
    // > 0 does not, so A stays.
    const Case cases[] = {
        {"#ifdef RENDER_STATE\nA\n#endif\nB\n", "A\nB\n"},
        {"#ifndef RENDER_STATE\nA\n#else\nB\n#endif\n", "B\n"},
        {"#define P1\n#if defined(P1) || defined(P2)\nA\n#endif\n", "A\n"},
        {"#if defined P2 || !defined(P1)\nA\n#elif 1\nB\n#else\nC\n#endif\n", "A\n"},
        {"#define P2\n#if defined(P1)\nA\n#elif defined(P2)\nB\n#elif 1\nC\n#else\nD\n#endif\n", "B\n"},
        {"#define TAPS 12\n#if TAPS > 8 && TAPS <= 12\nA\n#endif\n#if TAPS == 4\nB\n#endif\n", "A\n"},
        {"#if UNKNOWN\nA\n#endif\n#if (1 + \nB\n#endif\nC", "C\n"},
        {"#if 0\n#if 1\nA\n#else\nB\n#endif\nC\n#endif\nD\n", "D\n"},
        {"  #  if 1 // a comment\nA\n#endif /* another */\n", "A\n"},
        {"#define X\n#undef X\n#ifdef X\nA\n#endif\n", ""},
        {"#define N -2\n#if -N == 2 && !(N > 0)\nA\n#endif\n", "A\n"},
        {"#endif\nA", "A\n"},  // an unmatched end is ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szText);
        EXPECT_EQ(GX::SelectActiveEffectText(c.m_szText), c.m_szKept);
    }
    EXPECT_EQ(GX::SelectActiveEffectText(nullptr), "");
    // The kept text is what the state scanner reads.
    std::vector<EffectRenderState> rs;
    std::vector<EffectSamplerState> ss;
    // RENDER_STATE is defined and PASS_A is not, so the inner #else keeps "DEPTH = False;".
    // VertexShader is not defined either, so the CULL line goes and one record is left.
    const char* szEffect = "#define PASS_B\n#ifdef RENDER_STATE\n#if defined(PASS_A)\nDEPTH = True;\n#else\n"
                           "DEPTH = False;\n#endif\n#endif\n#ifdef VertexShader\nCULL = None;\n#endif\n";
    // The temporary string lives until the call has returned, so the pointer from c_str() stays
    // valid while the scanner reads it.
    ASSERT_TRUE(GX::ParseEffectStates(GX::SelectActiveEffectText(szEffect).c_str(), nullptr, rs, ss));
    EXPECT_EQ(RenderPairs(rs), (Pairs{{GX::kEsDepth, 0}}));
}
