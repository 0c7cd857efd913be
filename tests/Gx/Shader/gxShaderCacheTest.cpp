// Tests of what every shader cache shares: reload requests, the published lookup map and the define-string requests.
#include "Gx/Shader/gxShaderCache.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/FakeShaderProgram.h"

using TEST::FakeShaderCache;

TEST(gxShaderCache, ReloadRequestsDropTheShaderFolder)
{
    FakeShaderCache cache;
    // Only a leading "shaders/" is removed, in any letter case. "ProjectShaders/X.fx" merely
    // contains it and "shaders" has no slash, so both stay whole.
    for (const char* sz : {"shaders/Water.fx", "SHADERS/Mesh.fx", "Shaders/sub/Grass.fx", "ProjectShaders/X.fx", "shaders",
                           "Water.fx"})
        cache.RequestReload(sz);
    // A null name files nothing: the set below holds just the six names from the loop.
    cache.RequestReload(nullptr);
    std::set<std::string> names;
    // Starts as true so that the later check proves the call writes the flag even when no full
    // reload was asked for.
    bool bAll = true;
    cache.TakeReloadRequests(names, bAll);
    EXPECT_EQ(names, (std::set<std::string>{"Mesh.fx", "ProjectShaders/X.fx", "Water.fx", "shaders", "sub/Grass.fx"}));
    EXPECT_FALSE(bAll);

    cache.RequestReloadAll();
    cache.RequestReload("shaders/Late.fx");
    // The set still holds the six names from the first call, so finding it empty shows that the
    // output is replaced and not added to.
    cache.TakeReloadRequests(names, bAll);
    EXPECT_TRUE(names.empty()) << "after a reload of everything single requests are not filed";
    EXPECT_TRUE(bAll);
    // Taking the requests also clears them, so a second call no longer reports the full reload.
    cache.TakeReloadRequests(names, bAll);
    EXPECT_FALSE(bAll);
}

TEST(gxShaderCache, LookupsSeeOnlyPublishedShaders)
{
    FakeShaderCache cache;
    const TAV::StrID water("Water.fx");
    GX::ShaderKey key;
    GX::ShaderKey::Parse("|NORMALMAP", key);

    // With false as the last argument the call only looks in the published map; with true it
    // creates the shader when the pair of name and key is new.
    EXPECT_EQ(cache.GetShader(water, &key, false), nullptr);
    GX::Shader* pShader = cache.GetShader(water, &key, true);
    ASSERT_NE(pShader, nullptr);
    EXPECT_EQ(cache.GetShader(water, &key, true), pShader) << "one shader per pair";
    EXPECT_EQ(cache.GetShader(water, &key, false), nullptr) << "not published yet";
    cache.Publish();
    EXPECT_EQ(cache.GetShader(water, &key, false), pShader);

    GX::ShaderKey other;
    GX::ShaderKey::Parse("|NORMALMAP|FOO", other);
    EXPECT_NE(cache.GetShader(water, &other, true), pShader);
    EXPECT_NE(cache.GetShader(TAV::StrID("Mesh.fx"), &key, true), pShader);
    // This shader was made after the last Publish, so it stays hidden until the next one, even
    // though the same file already has a published shader.
    EXPECT_EQ(cache.GetShader(water, &other, false), nullptr);
    cache.Publish();
    EXPECT_NE(cache.GetShader(water, &other, false), nullptr);
}

TEST(gxShaderCache, DefineStringsBecomeTheRestText)
{
    FakeShaderCache cache;
    const TAV::StrID name("Terrain.fx");
    // The whole string goes unparsed into the key's rest text, so NORMALMAP sets no flag here
    // although Parse would turn it into one.
    GX::Shader* pDefines = cache.GetShaderForDefines(name, TAV::StrID("|RENDER_EXPLORATION|NORMALMAP"));
    ASSERT_NE(pDefines, nullptr);
    EXPECT_STREQ(pDefines->m_Key.m_idDefines.c_str(), "|RENDER_EXPLORATION|NORMALMAP");
    EXPECT_EQ(pDefines->m_Key.m_uDefines, 0u) << "the string is not parsed into flags";
    GX::Shader* pPlain = cache.GetShaderForName(name);
    ASSERT_NE(pPlain, nullptr);
    EXPECT_EQ(pPlain->m_Key, GX::ShaderKey());
    GX::ShaderKey cleared;
    // A default key and a request by name alone lead to the same shader, so the two ways in do not
    // create duplicates.
    EXPECT_EQ(cache.GetShader(name, &cleared, true), pPlain);
}
