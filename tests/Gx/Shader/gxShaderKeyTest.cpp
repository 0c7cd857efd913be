// Tests of shader keys: parsing define strings, composing them back, the composer's limits and the cache identity.
#include "Gx/Shader/gxShaderKey.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

using GX::ShaderKey;

namespace {

// Lists what Compose emits, one entry per define, written as NAME or NAME=value. This shows the
// split between name and value that the plain composed text hides.
std::vector<std::string> ComposeAll(const ShaderKey& key, bool* pOk = nullptr)
{
    struct Collect : GX::TSDefCompose {
        std::vector<std::string> m_Out;
        // Always accepts, so collecting never cuts a composition short.
        bool Append(const GX::ComposedDefine& d) override
        {
            // The name is taken by its length because it can be a slice of longer text, such as
            // "BAR" from "|BAR 1".
            std::string s(d.m_pName, d.m_uNameLength);
            if (d.m_szValue)
                s += std::string("=") + d.m_szValue;
            m_Out.push_back(s);
            return true;
        }
    } c;
    const bool bOk = ShaderKey::Compose(key, c);
    if (pOk)
        *pOk = bOk;
    return c.m_Out;
}

std::string ComposeText(const ShaderKey& key, uint32_t uCapacity, bool* pOk)
{
    // The buffer has one byte more than the capacity given to the composer, and is filled with X
    // so that leftover bytes are visible.
    std::vector<char> buffer(uCapacity + 1, 'X');
    GX::TComposeString composer(buffer.data(), uCapacity);
    *pOk = ShaderKey::Compose(key, composer);
    return buffer.data();
}

}  // namespace

TEST(gxShaderKey, ParseSortsDefinesIntoTheirFields)
{
    struct Case {
        const char* m_szText;
        uint64_t m_uDefines;
        uint32_t m_uPass, m_uGeom;
        uint16_t m_uOp, m_uPlatform;
        const char* m_szRest;
    };
    // Text before the first bar is ignored, so "Water.fx" leaves no trace in the key. Counts and
    // formats are numbers inside a field: "POINTLIGHTS 4" is 4 << 12 = 0x4000, and VSKINTSUV2 is
    // format 11 in the low bits. Defines that no table knows go to the rest text in their original
    // order, each with its bar.
    const Case cases[] = {
        {"|NORMALMAP 2|BONES3|POINTLIGHTS 4|FOO|BAR 1", 0x4, 0, 0x60, 0x4000, 0, "|FOO|BAR 1"},
        {"Water.fx|RENDER_EXPLORATION|PASS_VOLUME", 0, 0, 0, 0, 0, "|RENDER_EXPLORATION|PASS_VOLUME"},
        {"|VNUV", 0, 0, 1, 0, 0, ""},
        {"|VSKINTSUV2", 0, 0, 11, 0, 0, ""},
        {"|VNU", 0, 0, 1, 0, 0, ""},  // the first format whose name begins with the text
        {"|VXYZ", 0, 0, 0, 0, 0, "|VXYZ"},
        {"|POINTLIGHTS", 0, 0, 0, 0, 0, "|POINTLIGHTS"},  // no space: not the count form
        {"|SHADOWATI|DEPTH_RAWZ|PASS_SHADE|EXPLIGHT", 0, 0x44, 0, 0, 0x108, ""},
        {"|COLORS3|DIFFUSEMAP2|SSMASKMAP2", 0x2000001C0000000ull, 0, 0, 0, 0, ""},
        {"|INSTANCING|WIND|DEPOSITION|RED", 0, 0, 0x300, 0x408, 0, ""},
        {"|diffusemap|DIFFUSEMAP ", 0, 0, 0, 0, 0, "|diffusemap|DIFFUSEMAP "},  // exact bytes and length
        {"||", 0, 0, 0, 0, 0, "||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szText);
        ShaderKey key;
        ASSERT_TRUE(ShaderKey::Parse(c.m_szText, key));
        EXPECT_EQ(key.m_uDefines, c.m_uDefines);
        EXPECT_EQ(key.m_uPassDefines, c.m_uPass);
        EXPECT_EQ(key.m_uGeomDefines, c.m_uGeom);
        EXPECT_EQ(key.m_uOpDefines, c.m_uOp);
        EXPECT_EQ(key.m_uPlatformDefines, c.m_uPlatform);
        EXPECT_STREQ(key.m_idDefines.c_str(), c.m_szRest);
    }
}

TEST(gxShaderKey, ParseWithoutBarAnswersFalseAndClears)
{
    for (const char* sz : {"", "Water.fx", "NORMALMAP"}) {
        SCOPED_TRACE(sz);
        ShaderKey key;
        // Parse must clear the key even when it answers false, so the key starts with a flag and a
        // rest text left over.
        key.m_uDefines = 7;
        key.m_idDefines = TAV::StrID("|X");
        EXPECT_FALSE(ShaderKey::Parse(sz, key));
        EXPECT_EQ(key, ShaderKey());
        EXPECT_TRUE(key.m_idDefines.IsEmpty());
    }
}

TEST(gxShaderKey, RestDefinesStopAtTheLastWholeDefine)
{
    // 2047 characters hold 204 defines of ten ("|" + 9); the 205th does not fit and neither do
    // later short ones, so the rest ends after a whole define and nothing overruns.
    std::string text;
    for (int i = 0; i < 210; ++i) {
        char sz[16];
        // Eight padded digits keep each define at exactly ten characters with its bar, which the
        // arithmetic above depends on.
        snprintf(sz, sizeof(sz), "|D%08d", i);
        text += sz;
    }
    // "|Q" would fit in the seven characters left after 2040, so its absence shows that the rest
    // text is closed by the first define that does not fit.
    text += "|Q|NORMALMAP";
    ShaderKey key;
    ASSERT_TRUE(ShaderKey::Parse(text.c_str(), key));
    const std::string rest = key.m_idDefines.c_str();
    EXPECT_EQ(rest.size(), 2040u);
    EXPECT_EQ(rest, text.substr(0, 2040));
    // NORMALMAP alone is 0x2, while "NORMALMAP 2" is 0x4.
    EXPECT_EQ(key.m_uDefines, 0x2u) << "table defines after the cut still count";
}

TEST(gxShaderKey, ComposeEmitsRowsInTableOrder)
{
    struct Case {
        const char* m_szWhat;
        ShaderKey m_Key;
        std::vector<std::string> m_Expected;
    };
    ShaderKey both, colours, geom, rest, lights;
    // Bits 0 and 20 carry the same name, once plain and once with the value 2, and both are
    // emitted.
    both.m_uDefines = 0x100001;
    colours.m_uDefines = 0x80000000ull | 0x100000000ull;
    // One number packs several parts: 0x300 holds WIND and INSTANCING, 0x60 is BONES3, and the low
    // value 4 selects the format VTSUVS.
    geom.m_uGeomDefines = 0x300 | 0x60 | 4;
    // "BAZ " has nothing after its space, so it keeps the space and gets no value. "A B C" splits
    // only once, into A and "B C".
    rest.m_idDefines = TAV::StrID("|FOO|BAR 1|BAZ |A B C");
    // The top four bits are the light count, 0xF000 >> 12 = 15, and 0x8 is RED.
    lights.m_uOpDefines = 0xF008;
    lights.m_uPlatformDefines = 0x90;
    const Case cases[] = {
        {"DIFFUSEMAP twice", both, {"DIFFUSEMAP", "DIFFUSEMAP=2"}},
        {"COLORS2 and DIFFUSEMAP2", colours, {"COLORS2", "DIFFUSEMAP2"}},
        {"geometry and format", geom, {"WIND", "INSTANCING", "BONES3", "VTSUVS"}},
        {"rest split at the first inner space", rest, {"FOO", "BAR=1", "BAZ ", "A=B C"}},
        {"platform, options, lights", lights, {"SHADOWNV", "DEPTH_INTZ", "RED", "POINTLIGHTS=15"}},
        {"empty", ShaderKey(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szWhat);
        bool bOk = false;
        EXPECT_EQ(ComposeAll(c.m_Key, &bOk), c.m_Expected);
        EXPECT_TRUE(bOk);
    }
}

TEST(gxShaderKey, ComposeThenParseGivesBackEveryTableKey)
{
    // Every single row and every pair of rows from different tables, plus formats and counts.
    std::vector<ShaderKey> keys;
    for (int t = 0; t < GX::kTableCount; ++t) {
        const GX::ShaderDefineTable table = GX::GetShaderDefineTable(t);
        for (size_t i = 0; i < table.m_uCount; ++i) {
            ShaderKey k;
            // Table values are 64 bits wide and are narrowed to the field of their own table; the
            // default branch takes the one table not named above it.
            const uint64_t v = table.m_pRows[i].m_uValue;
            switch (t) {
            case GX::kTablePlatform: k.m_uPlatformDefines = uint16_t(v); break;
            case GX::kTableMaterial: k.m_uDefines = v; break;
            case GX::kTablePass: k.m_uPassDefines = uint32_t(v); break;
            case GX::kTableGeometry: k.m_uGeomDefines = uint32_t(v); break;
            default: k.m_uOpDefines = uint16_t(v); break;
            }
            keys.push_back(k);
        }
    }
    const size_t uSingles = keys.size();
    // The inner index advances by seven, so a row meets every seventh of the rows after it.
    for (size_t a = 0; a < uSingles; ++a)
        for (size_t b = a + 1; b < uSingles; b += 7) {
            ShaderKey k = keys[a];
            const ShaderKey& o = keys[b];
            // Rows of one multiple-choice field do not combine.
            if ((k.m_uDefines & o.m_uDefines) || (k.m_uDefines && o.m_uDefines && ((k.m_uDefines | o.m_uDefines) & 0xF8000000ull)))
                continue;
            if ((k.m_uPlatformDefines && o.m_uPlatformDefines) || (k.m_uGeomDefines && o.m_uGeomDefines))
                continue;
            k.m_uDefines |= o.m_uDefines;
            k.m_uPassDefines |= o.m_uPassDefines;
            k.m_uOpDefines |= o.m_uOpDefines;
            keys.push_back(k);
        }
    // Covers formats 1 to 11 together with light counts of the same number. For f = 11 the option
    // field is 0xB000 | 0x400, that is 11 lights and DEPOSITION.
    for (uint32_t f = 1; f <= 11; ++f) {
        ShaderKey k;
        k.m_uGeomDefines = f | 0x80;
        k.m_uOpDefines = uint16_t(f << 12 | 0x400);
        keys.push_back(k);
    }
    for (const ShaderKey& k : keys) {
        char sz[1024];
        GX::TComposeString composer(sz, sizeof(sz));
        ASSERT_TRUE(ShaderKey::Compose(k, composer));
        ShaderKey back;
        // An empty key composes to text without a bar, for which Parse answers false, so that one
        // key is allowed to fail the call and is still compared below.
        ASSERT_TRUE(ShaderKey::Parse(sz, back) || k == ShaderKey()) << sz;
        EXPECT_EQ(back, k) << sz;
    }
}

TEST(gxShaderKey, ComposeStringStopsWhenFull)
{
    ShaderKey red;
    red.m_uOpDefines = 0x8;
    ShaderKey two;
    two.m_uDefines = 0x4;
    struct Case {
        const ShaderKey* m_pKey;
        uint32_t m_uCapacity;
        bool m_bOk;
        const char* m_szText;
    };
    // "|RED" takes 4 characters plus the terminator and "|NORMALMAP" takes 10 plus one, which
    // gives the limits 5 and 11. A define that does not fit fails the call but leaves the text
    // before it terminated and whole.
    const Case cases[] = {
        {&red, 4, false, ""},            // "|RED" and the terminator need 5
        {&red, 5, true, "|RED"},
        {&two, 10, false, ""},
        {&two, 11, false, "|NORMALMAP"},  // the name fits, " 2" does not
        {&two, 13, false, "|NORMALMAP"},  // " 2" would fit, but a value needs 4 bytes left
        {&two, 14, true, "|NORMALMAP 2"},
        {&two, 0, false, "XXXXXXXXXXXXXX"},  // nothing is written into an empty buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_uCapacity);
        bool bOk = true;
        // Fourteen X and a terminator of its own keep the buffer a valid string even with capacity
        // 0, when the composer writes nothing.
        std::vector<char> buffer(15, 'X');
        buffer[14] = 0;
        GX::TComposeString composer(buffer.data(), c.m_uCapacity);
        bOk = ShaderKey::Compose(*c.m_pKey, composer);
        EXPECT_EQ(bOk, c.m_bOk);
        EXPECT_STREQ(buffer.data(), c.m_szText);
    }
    bool bOk = false;
    EXPECT_EQ(ComposeText(two, 64, &bOk), "|NORMALMAP 2");
}

TEST(gxShaderKey, CacheKeysCompareAndHashByField)
{
    GX::ShaderCacheKey a{TAV::StrID("Water.fx"), ShaderKey()};
    // Gives the key both a flag and a rest text, so the variants below can change either one.
    ShaderKey::Parse("|NORMALMAP|FOO", a.m_Key);
    GX::ShaderCacheKey b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.Hash(), b.Hash());
    EXPECT_FALSE(a < b || b < a);

    // Each field alone makes a different key with a different hash here.
    std::vector<GX::ShaderCacheKey> variants(7, a);
    variants[0].m_idName = TAV::StrID("Mesh.fx");
    variants[1].m_Key.m_idDefines = TAV::StrID("|BAR");
    variants[2].m_Key.m_uDefines ^= 1;
    variants[3].m_Key.m_uDefines ^= 1ull << 40;
    variants[4].m_Key.m_uPassDefines ^= 4;
    variants[5].m_Key.m_uGeomDefines ^= 2;
    variants[6].m_Key.m_uPlatformDefines ^= 0x10;
    for (size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(variants[i], a);
        EXPECT_NE(variants[i].Hash(), a.Hash());
        // Exactly one of the two comparisons may hold, so unequal keys always have a definite
        // order.
        EXPECT_NE(variants[i] < a, a < variants[i]);
    }

    // The hash is the powers of five over the seven words.
    GX::ShaderCacheKey z{TAV::StrID(), ShaderKey()};
    // The hash of the empty key is subtracted from each result, so its actual value does not
    // matter, and unsigned arithmetic keeps the difference right even if the sum wraps.
    const uint32_t uBase = z.Hash();
    z.m_Key.m_uPassDefines = 1;
    EXPECT_EQ(z.Hash() - uBase, 25u);
    // Each field goes back to 0 before the next is set, so every difference is the weight of one
    // word: 25 is five squared, 1 is five to the power 0 and 625 is five to the fourth.
    z.m_Key.m_uPassDefines = 0;
    z.m_Key.m_uOpDefines = 1;
    EXPECT_EQ(z.Hash() - uBase, 1u);
    z.m_Key.m_uOpDefines = 0;
    z.m_Key.m_uDefines = 1;
    EXPECT_EQ(z.Hash() - uBase, 625u);

    std::unordered_set<GX::ShaderCacheKey, GX::ShaderCacheKeyHash> set(variants.begin(), variants.end());
    set.insert(a);
    set.insert(b);
    // Seven variants and a make eight; b equals a, so inserting it adds nothing.
    EXPECT_EQ(set.size(), 8u);
}
