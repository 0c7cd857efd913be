// Tests of effect instances: handle lookup and capacities, applying, binders, and the frame, material and object bindings.
#include "Gx/Shader/gxShader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Gx/Shader/gxFrameConstants.h"
#include "Gx/Shader/gxShaderVars.h"
#include "Orb/World/GameObject.h"
#include "support/CurrentFrameConstantsScope.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"
#include "support/WorldFixture.h"

using TEST::FakeShaderProgram;
using Params = std::vector<std::pair<std::string, int32_t>>;

namespace {

// Clocks and textures the tests choose.
struct TestHooks : GX::IShaderEngineHooks {
    int32_t m_nRenderTime = 0, m_nGameTime = 0, m_nWaterLevel = 0;
    int32_t GetRenderTime() override { return m_nRenderTime; }
    int32_t GetGameTime() override { return m_nGameTime; }
    // Offsetting the enum value by 100 gives each engine texture its own handle, so an expectation
    // can tell which one was requested.
    int32_t GetEngineTexture(GX::EngineTexture e) override { return 100 + int32_t(e); }
    // Whatever the name, the answer is handle 77 with an empty remap; the statue case in
    // MaterialBinding recognises the marble by it.
    GX::ShaderTexture LookUpTexture(const char*) override { return {77, {}}; }
    int32_t GetWaterLevel() override { return m_nWaterLevel; }
};

// Installs a recording device, a fake shader cache, chosen clocks and a frame constants block
// around each test. The tests edit m_Frame and m_Hooks directly, and the shader's binding methods
// read them through the globals set here.
class gxShader : public TEST::WorldFixture {
protected:
    void SetUp() override
    {
        TEST::WorldFixture::SetUp();
        m_pOldDevice = GX::g_pRenderDevice;
        GX::g_pRenderDevice = &m_Device;
        m_Device.Init();
        m_Device.SetShaderCache(&m_Cache);
        GX::SetShaderEngineHooks(&m_Hooks);
        m_Frame.Reset();
        // Makes m_Frame the current block, so later edits to it are what BindFrameParameters and
        // the other bindings see.
        m_Current.Mark(&m_Frame);
    }
    void TearDown() override
    {
        // The hooks and the cache are members of the fixture, so the pointers to them are
        // withdrawn before those members are destroyed.
        GX::SetShaderEngineHooks(nullptr);
        m_Device.SetShaderCache(nullptr);
        GX::g_pRenderDevice = m_pOldDevice;
        TEST::WorldFixture::TearDown();
    }

    // A loaded shader over a program declaring params, with the key's defines.
    GX::Shader& Load(const Params& params, const char* szDefines = "")
    {
        auto* pShader = new GX::Shader;
        // The fixture owns the shader through a unique_ptr, so the returned reference stays valid
        // when later loads make the vector grow.
        m_Shaders.emplace_back(pShader);
        GX::ShaderKey::Parse(szDefines, pShader->m_Key);
        pShader->SetProgram(new FakeShaderProgram(params));
        // Must follow the key and the program: the capacities it works out depend on the key's
        // defines and on the register counts the program declares. Handles are the 1-based
        // positions in params, and 0 means the parameter is absent.
        pShader->InitParameters();
        return *pShader;
    }

    TEST::RecordingRenderDevice m_Device;
    TEST::FakeShaderCache m_Cache;
    TestHooks m_Hooks;
    GX::FrameConstants m_Frame{};
    // Declared after m_Frame, so it is destroyed before the block it marks.
    TEST::CurrentFrameConstantsScope m_Current;
    GX::RenderDevice* m_pOldDevice = nullptr;
    // Last member, hence first destroyed, while the device, cache and hook objects still exist.
    std::vector<std::unique_ptr<GX::Shader>> m_Shaders;
};

// Counts the deletions of binders.
struct CountingData : GX::IShaderData {
    // The counter belongs to the caller and is written from the destructor, so it has to outlive
    // the binder.
    explicit CountingData(int* pDeleted, bool bOwned = true) : m_pDeleted(pDeleted), m_bOwned(bOwned) {}
    ~CountingData() override { ++*m_pDeleted; }
    void LookUpParameters(GX::Shader& shader) override { m_nHandle = shader.GetParameter("Custom"); ++m_nLookups; }
    bool IsOwnedByShader() override { return m_bOwned; }
    int* m_pDeleted;
    bool m_bOwned;
    // Starts at -1 to tell "never looked up" from 0, the answer for a parameter the program lacks.
    int32_t m_nHandle = -1;
    int m_nLookups = 0;
};

// At namespace scope because the callback is a free function that receives no test state; the test
// using it resets it.
int g_nDrawCallbacks = 0;
void CountDrawCallback(ORB::LuaVar&) { ++g_nDrawCallbacks; }

}  // namespace

// Loads one shader per row and compares the derived capacities, then checks that named parameters
// land in the right handle tables.
TEST_F(gxShader, CapacitiesFollowTheKeyAndTheEffect)
{
    struct Case {
        const char* m_szWhat;
        Params m_Params;
        const char* m_szDefines;
        int32_t m_nInstanceCap, m_nInstanceRegisters, m_nBoneCap;
    };
    // The number beside each parameter is its size in registers. A bone takes three, rounded down:
    // 200 registers hold 66 bones and 2 hold none. Without the INSTANCING define the instance cap
    // is 1 with no per-instance registers, even when the instanced vectors are declared;
    // MiscInstancedParams raises the registers from 4 to 5.
    const Case cases[] = {
        {"instancing, colour modifier only", {{"World", 96}, {"ColorModifier", 32}}, "|INSTANCING", 32, 4, 0},
        {"instancing, both per-instance vectors", {{"ColorModifier", 32}, {"MiscInstancedParams", 32}}, "|INSTANCING", 32, 5, 0},
        {"no instancing", {{"ColorModifier", 1}, {"MiscInstancedParams", 1}}, "|NORMALMAP", 1, 0, 0},
        {"skeleton of 200 registers", {{"Skeleton", 200}}, "", 1, 0, 66},
        {"skeleton of 2 registers", {{"Skeleton", 2}}, "", 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szWhat);
        GX::Shader& shader = Load(c.m_Params, c.m_szDefines);
        EXPECT_EQ(shader.m_nInstanceCap, c.m_nInstanceCap);
        EXPECT_EQ(shader.m_nInstanceRegisters, c.m_nInstanceRegisters);
        EXPECT_EQ(shader.m_nBoneCap, c.m_nBoneCap);
    }

    // Each expected handle is the parameter's place in this list, so a handle stored in the wrong
    // table or slot shows up as a wrong number.
    GX::Shader& named = Load({{"DiffuseMap", 1}, {"NormalRemap2", 1}, {"WaterLevel", 1}, {"DepositionBinormal", 1}});
    EXPECT_EQ(named.m_aMaps[0], 1);
    EXPECT_EQ(named.m_aRemaps2[1], 2);
    EXPECT_EQ(named.m_aGlobalHandles[GX::kGpWaterLevel], 3);
    EXPECT_EQ(named.m_aObjectHandles[GX::kOpDepositionBinormal], 4);
    EXPECT_EQ(named.m_pFrameHandles, nullptr) << "frame handles only on Direct3D 9";
}

TEST_F(gxShader, FrameHandlesOnDirect3D9)
{
    TEST::RecordingRenderDevice d3d9(1024, 768, GX::kDeviceD3D9);
    // The swap has to come before Load, since the device kind decides during loading whether the
    // frame handle table is created.
    GX::g_pRenderDevice = &d3d9;
    GX::Shader& shader = Load({{"EyeAt", 1}, {"Lift", 1}, {"Projection", 4}});
    ASSERT_NE(shader.m_pFrameHandles, nullptr);
    // The index is the parameter's fixed slot in the table, and the value is its handle: EyeAt is
    // declared first, so slot 49 holds 1.
    EXPECT_EQ(shader.m_pFrameHandles[49], 1);
    EXPECT_EQ(shader.m_pFrameHandles[0], 2);
    EXPECT_EQ(shader.m_pFrameHandles[44], 3);
    m_Frame.m_aScene[GX::kSvLift][0] = 0.5f;
    m_Frame.m_aMatrices[GX::kMxProjection][15] = 1.0f;
    // Copies from the marked frame block by way of the table. Lift is one register of four floats
    // and Projection four registers, hence 16 floats.
    shader.BindFrameParameters();
    EXPECT_EQ(TEST::ProgramOf(shader).m_Constants["Lift"], (std::vector<float>{0.5f, 0, 0, 0}));
    EXPECT_EQ(TEST::ProgramOf(shader).m_Constants["Projection"].size(), 16u);
    // The Direct3D 9 device is local to this test, so the global must stop pointing at it before
    // it goes out of scope and TearDown runs.
    GX::g_pRenderDevice = &m_Device;
}

// Applying a shader without a program sets bit 1 (value 2) of the disable variable, and applying
// one with a program clears it. Bit 0 belongs to somebody else and must survive: from 1 the value
// goes to 3 and back to 1.
TEST_F(gxShader, ApplyTogglesTheNoProgramBitThroughTheVariable)
{
    GX::Shader empty;
    GX::Shader& loaded = Load({});
    TEST::ProgramOf(loaded).m_RenderStates = {{38, 1}};
    const int32_t nOld = GX::g_nDisableDrawCalls;
    GX::g_nDisableDrawCalls.m_fnOnChange = CountDrawCallback;
    g_nDrawCallbacks = 0;
    for (int32_t nStart : {0, 1}) {
        SCOPED_TRACE(nStart);
        GX::g_nDisableDrawCalls.Set(nStart);
        // The Set above may itself run the callback and raise the changed flag, so both are reset
        // only after it; what is counted from here on comes from Apply.
        g_nDrawCallbacks = 0;
        GX::g_nDisableDrawCalls.m_bChanged = 0;
        m_Device.ClearCalls();
        empty.Apply();
        EXPECT_EQ(int32_t(GX::g_nDisableDrawCalls), nStart | 2);
        EXPECT_EQ(g_nDrawCallbacks, 1);
        EXPECT_TRUE(GX::g_nDisableDrawCalls.m_bChanged);
        EXPECT_TRUE(m_Device.Calls().empty());
        loaded.Apply();
        EXPECT_EQ(int32_t(GX::g_nDisableDrawCalls), nStart) << "as it was before the first call";
        EXPECT_EQ(g_nDrawCallbacks, 2);
        EXPECT_EQ(m_Device.Calls(), std::vector<std::string>{"SetCullMode(1)"});
        // The bit is already clear, so this application must not write the variable again.
        loaded.Apply();
        EXPECT_EQ(g_nDrawCallbacks, 2) << "no change, no callback";
    }
    // The variable is global: the callback is detached first, so restoring the old value does not
    // call into this test's counter.
    GX::g_nDisableDrawCalls.m_fnOnChange = nullptr;
    GX::g_nDisableDrawCalls.Set(nOld);
}

// Follows the deletion count through replacement, program sharing, Destroy and an unowned binder.
// A shader deletes its binder only when IsOwnedByShader says so.
TEST_F(gxShader, BindersAreOwnedByTheShader)
{
    int nDeleted = 0;
    GX::Shader& shader = Load({{"Custom", 1}});
    auto* pFirst = new CountingData(&nDeleted);
    shader.SetShaderData(pFirst);
    EXPECT_EQ(pFirst->m_nHandle, 1) << "looked up at once with a program";
    shader.SetShaderData(pFirst);
    EXPECT_EQ(nDeleted, 0) << "replacing a binder by itself keeps it";
    // Unlike setting the same pointer again, a different binder deletes the one it replaces.
    shader.SetShaderData(new CountingData(&nDeleted));
    EXPECT_EQ(nDeleted, 1);

    // Sharing a program: the handles and the program come along, the owned binder is deleted.
    GX::Shader& other = Load({{"DiffuseMap", 1}, {"Skeleton", 30}}, "|INSTANCING");
    // Load leaves the effect name unset, so it is given here to show that sharing copies it.
    other.m_idEffect = TAV::StrID("Mesh.fx");
    GX::ShaderKey key;
    GX::ShaderKey::Parse("|SHADOWNV", key);
    // The key comes from the argument, everything else from the other shader. The capacities are
    // copied and not derived again: the instance cap becomes 32 although this key has no
    // INSTANCING define, and the bone cap is 30 / 3 = 10.
    shader.ShareProgram(other, key);
    EXPECT_EQ(nDeleted, 2);
    EXPECT_EQ(shader.GetShaderData(), nullptr);
    EXPECT_EQ(shader.m_pProgram.Get(), other.m_pProgram.Get());
    // One reference for each of the two shaders.
    EXPECT_EQ(other.m_pProgram->GetRefCount(), 2);
    EXPECT_EQ(shader.m_aMaps[0], 1);
    EXPECT_EQ(shader.m_nBoneCap, 10);
    EXPECT_EQ(shader.m_nInstanceCap, 32);
    EXPECT_EQ(shader.m_idEffect, other.m_idEffect);
    EXPECT_EQ(shader.m_Key, key);

    // A binder set without a program waits for the next load; Destroy deletes it.
    GX::Shader bare;
    auto* pWaiting = new CountingData(&nDeleted);
    bare.SetShaderData(pWaiting);
    EXPECT_EQ(pWaiting->m_nLookups, 0);
    // With no program a lookup answers 0, the same as for an unknown name.
    EXPECT_EQ(bare.GetParameter("Custom"), 0);
    bare.Destroy();
    EXPECT_EQ(nDeleted, 3);
    // A binder the shader does not own is never deleted by it.
    CountingData kept(&nDeleted, false);
    bare.SetShaderData(&kept);
    // Detaching matters for lifetime too: kept is declared after bare and so is destroyed first,
    // and bare must not still hold it then.
    bare.SetShaderData(nullptr);
    EXPECT_EQ(nDeleted, 3);
}

// While a shader is pending, GetParameter and EnsureLoaded each ask the cache to make it ready
// before they answer.
TEST_F(gxShader, LookupsMakePendingShadersReady)
{
    GX::Shader& shader = Load({{"Custom", 1}});
    // Loading may already have gone through the cache, so the count starts afresh here.
    m_Cache.m_nMakeReady = 0;
    EXPECT_EQ(shader.GetParameter("Custom"), 1);
    EXPECT_TRUE(shader.EnsureLoaded());
    // One request from each of the two calls; the fake cache leaves the shader pending, so the
    // second call asks again.
    EXPECT_EQ(m_Cache.m_nMakeReady, 2);
    // Cleared by hand, as a ready shader would have it: the next lookup must leave the cache's
    // count at 2.
    shader.m_bPending = false;
    EXPECT_EQ(shader.GetParameter("Missing"), 0);
    EXPECT_EQ(m_Cache.m_nMakeReady, 2);
    GX::Shader empty;
    EXPECT_FALSE(empty.EnsureLoaded());
}

// Binds the per-frame values twice, with a different clock, target size and mask setting the
// second time, and then unbinds the textures.
TEST_F(gxShader, FrameParameters)
{
    GX::Shader& shader = Load({{"Time", 1}, {"CloudsMap", 1}, {"ShadowMap", 1}, {"Whitebuffer", 1},
                               {"RenderTargetParams", 1}, {"WaterLevel", 1}, {"DitherTex", 1}, {"DepthLinearization", 1}});
    FakeShaderProgram& program = TEST::ProgramOf(shader);
    // 8193 is one past a multiple of both 1024 and 8192, so the first two time components wrap to
    // 1/1024 and 1/8192. The other two are plain fractions of 30000 and 240000, because the time
    // is still below those lengths.
    m_Hooks.m_nRenderTime = 8193;
    m_Hooks.m_nWaterLevel = 250;
    // The shadow map handle is taken from the frame block, whereas the clouds, white buffer and
    // dither textures come from the hooks.
    m_Frame.m_nShadowMap = 9;
    m_Frame.m_aScene[GX::kSvFrustum][2] = 1.0f;
    m_Frame.m_aScene[GX::kSvFrustum][3] = 2.0f;
    m_Frame.m_aScene[GX::kSvMiscParams][1] = 4.0f;
    shader.BindFrameParameters();
    const std::vector<float>& t = program.m_Constants["Time"];
    ASSERT_EQ(t.size(), 4u);
    EXPECT_FLOAT_EQ(t[0], 1.0f / 1024);
    EXPECT_FLOAT_EQ(t[1], 1.0f / 8192);
    EXPECT_FLOAT_EQ(t[2], 8193.0f / 30000);
    EXPECT_FLOAT_EQ(t[3], 8193.0f / 240000);
    EXPECT_EQ(program.m_Textures["CloudsMap"], 100 + GX::kEngineClouds);
    EXPECT_EQ(program.m_Textures["ShadowMap"], 9);
    EXPECT_EQ(program.m_Textures["Whitebuffer"], 100 + GX::kEngineWhitebuffer);
    EXPECT_EQ(program.m_Textures["DitherTex"], 100 + GX::kEngineDither);
    // The hook's 250 is in hundredths, giving 2.5 in the first component and zeros in the rest.
    EXPECT_EQ(program.m_Constants["WaterLevel"], (std::vector<float>{2.5f, 0, 0, 0}));
    // Width 0 after Reset: the device's colour target 0 ("display", 1024 x 768) gives the size.
    EXPECT_EQ(program.m_Constants["RenderTargetParams"],
              (std::vector<float>{1.0f / 1024, 1.0f / 768, 0.5f / 1024, 0.5f / 768}));
    EXPECT_FLOAT_EQ(program.m_Constants["DepthLinearization"][0], -0.5f);
    EXPECT_FLOAT_EQ(program.m_Constants["DepthLinearization"][2], 0.25f);

    // Negative times keep their sign; a set target size wins; indoor masks off pick the shadow
    // renderer's texture.
    m_Hooks.m_nRenderTime = -1025;
    m_Frame.m_nTargetWidth = 100;
    m_Frame.m_nTargetHeight = 50;
    GX::g_nEnableIndoorMasks.Set(0);
    shader.BindFrameParameters();
    // The variable is global, so it returns to 1 right after the single call that needs it off.
    GX::g_nEnableIndoorMasks.Set(1);
    EXPECT_FLOAT_EQ(program.m_Constants["Time"][0], -1.0f / 1024);
    // The layout is one texel, then half a texel, in width and height: 1/100, 1/50, 0.5/100,
    // 0.5/50.
    EXPECT_EQ(program.m_Constants["RenderTargetParams"], (std::vector<float>{0.01f, 0.02f, 0.005f, 0.01f}));
    EXPECT_EQ(program.m_Textures["Whitebuffer"], 100 + GX::kEngineShadowSelected);

    // UnbindTextures clears the first-layer maps and the engine textures, not the dither texture.
    program.m_Calls.clear();
    shader.UnbindTextures();
    EXPECT_EQ(program.m_Calls, (std::vector<std::string>{"SetTexture(CloudsMap, -1)", "SetTexture(ShadowMap, -1)",
                                                        "SetTexture(Whitebuffer, -1)"}));
}

TEST_F(gxShader, MaterialBinding)
{
    GX::Shader& shader = Load({{"DiffuseMap", 1}, {"DiffuseRemap", 1}, {"GlossMap", 1}, {"GlossRemap", 1},
                               {"NormalMap2", 1}, {"NormalRemap2", 1}, {"WindPhase", 1}, {"GlossColor", 1},
                               {"DepthSmoothRange", 1}});
    FakeShaderProgram& program = TEST::ProgramOf(shader);
    GX::ShaderMaterialView m;
    // The remap is offset u, v and then size u, v. It combines with the material's own: offsets
    // are 1 x 0.5 + 0.5 = 1 and 2 x 0.5 + 0.25 = 1.25, sizes 2 x 0.5 = 1 and 4 x 0.5 = 2.
    m.m_aTextures[0] = {5, {0.5f, 0.25f, 0.5f, 0.5f}};
    // An empty remap leaves the material's offset and size unchanged, which the gloss expectation
    // (1, 2, 2, 4) shows.
    m.m_aTextures[2] = {7, {}};
    m.m_fUOffset = 1.0f;
    m.m_fVOffset = 2.0f;
    m.m_fUSize = 2.0f;
    m.m_fVSize = 4.0f;
    m.m_aGlossColor[0] = 0.75f;
    // With this response the wind phase is read from the water entry of the frame's wind table,
    // filled in below.
    m.m_nWindResponse = 3;
    m.m_fDepthSmoothRange = 1.5f;
    GX::ShaderMaterialView layer2;
    // Slot 1 is the normal map; coming from the second layer's view, it must reach NormalMap2.
    layer2.m_aTextures[1] = {8, {}};
    m_Frame.m_aWind[GX::kWindWater][0] = 0.125f;

    shader.BindMaterial(0, &m, &layer2);
    EXPECT_EQ(program.m_Textures["DiffuseMap"], 5);
    EXPECT_EQ(program.m_Constants["DiffuseRemap"], (std::vector<float>{1.0f, 1.25f, 1.0f, 2.0f}));
    EXPECT_EQ(program.m_Textures["GlossMap"], 7);
    EXPECT_EQ(program.m_Constants["GlossRemap"], (std::vector<float>{1.0f, 2.0f, 2.0f, 4.0f}));
    EXPECT_EQ(program.m_Textures["NormalMap2"], 8);
    EXPECT_EQ(program.m_Constants["WindPhase"], (std::vector<float>{0.125f, 0, 0, 0}));
    EXPECT_EQ(program.m_Constants["GlossColor"], (std::vector<float>{0.75f, 0, 0, 0}));
    EXPECT_EQ(program.m_Constants["DepthSmoothRange"], (std::vector<float>{1.5f, 0, 0, 0}));
    // An ordinary material leaves the sampler addressing alone; only the statue case below changes
    // it.
    EXPECT_TRUE(m_Device.CallsTo("SetSamplerAddress").empty());

    // Op flags selecting the statue: marble tiled eight times in the diffuse slot, the other
    // slots still the material's.
    program.m_Textures.clear();
    shader.BindMaterial(1u << 21, &m, nullptr);
    EXPECT_EQ(program.m_Textures["DiffuseMap"], 77);
    // The marble ignores the material's offset and size: its tiling is 8 by 8 from offset 0.
    EXPECT_EQ(program.m_Constants["DiffuseRemap"], (std::vector<float>{0, 0, 8, 8}));
    EXPECT_EQ(program.m_Textures["GlossMap"], 7);
    EXPECT_EQ(m_Device.CallsTo("SetSamplerAddress"), std::vector<std::string>{"SetSamplerAddress(0, 1, 1, -1)"});
    program.m_Textures.clear();
    // Shifts bind tighter than the bitwise or, so this is bit 21 together with bit 5.
    shader.BindMaterial(1u << 21 | 1u << 5, &m, nullptr);
    EXPECT_EQ(program.m_Textures["DiffuseMap"], 5) << "bits 5-6 set: no statue";
}

TEST_F(gxShader, ColorModifierByRenderMode)
{
    GX::Shader& shader = Load({{"ColorModifier", 1}});
    FakeShaderProgram& program = TEST::ProgramOf(shader);
    // Each colour byte is a percentage, not a fraction of 255: 0x64 is 100 and gives 1.0, 0x32 is
    // 50 and gives 0.5. The separate argument becomes the fourth component.
    shader.SetColorModifier(0x643200, 0.5f);
    EXPECT_EQ(program.m_Constants["ColorModifier"], (std::vector<float>{1.0f, 0.5f, 0.0f, 0.5f}));
    // With deferred rendering off, the colour components are raised to the power 2.2, so 0.5
    // becomes about 0.218 while 1.0 stays 1.0. The variable is global and is set back to 1 after
    // the call.
    GX::g_nRenderDeferred.Set(0);
    shader.SetColorModifier(0x643200, 1.0f);
    GX::g_nRenderDeferred.Set(1);
    const std::vector<float>& v = program.m_Constants["ColorModifier"];
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    // The exponent is the float 2.2f widened to double, which differs slightly from the double
    // 2.2.
    EXPECT_FLOAT_EQ(v[1], float(pow(0.5, double(2.2f))));
    EXPECT_FLOAT_EQ(v[3], 1.0f);
}

TEST_F(gxShader, ObjectParameters)
{
    GX::Shader& shader = Load({{"World", 4}, {"WorldView", 4}, {"DissolveParams", 1}, {"ZClip", 1}, {"Color1", 1},
                               {"Color2", 1}, {"RimHighlightParams", 1}, {"DepositionParams", 1}, {"DepositionParams2", 1},
                               {"DepositionParams3", 1}, {"DepositionTangent", 1}, {"DepositionBinormal", 1},
                               {"MiscInstancedParams", 1}});
    FakeShaderProgram& program = TEST::ProgramOf(shader);
    ORB::GameObject* pObj = Make(MakeClass("Statue", ORB::cfComponentCustomData), TAV::Point(10, 10));
    // Value 6 is the start time of the dissolve and value 7 its duration. A negative duration
    // counts down and a positive one counts up.
    ASSERT_TRUE(pObj->SetCustomData(6, 1000));
    ASSERT_TRUE(pObj->SetCustomData(7, -500));
    // Percent bytes again: 0x32, 0x64 and 0 become 0.5, 1.0 and 0.0 in Color1.
    pObj->SetColorization(0, 0x326400);
    GX::ShaderObjectView view;
    view.m_aInstanceParams[2] = 3.0f;
    view.m_pObject = pObj;
    float world[16] = {};
    // Steps of five walk the diagonal of a 4 x 4 matrix, so this is twice the identity, corner
    // element included.
    for (int i = 0; i < 4; ++i)
        world[i * 5] = 2.0f;
    for (int i = 0; i < 4; ++i)
        m_Frame.m_aMatrices[GX::kMxView][i * 5] = 1.0f;
    m_Frame.m_aMatrices[GX::kMxView][12] = 5.0f;

    struct Case {
        int32_t m_nNow;
        float m_fDissolve;
    };
    // Start 1000, length 500, counting down: at 1200 the result is 1 - 200/500 = 0.6. It is 0
    // after the end (1600), before the start (900) and at the very start (1000).
    for (const Case& c : {Case{1200, 0.6f}, Case{1600, 0.0f}, Case{900, 0.0f}, Case{1000, 0.0f}}) {
        SCOPED_TRACE(c.m_nNow);
        m_Hooks.m_nGameTime = c.m_nNow;
        shader.BindObjectParameters(&view, world, nullptr, nullptr, 0, 1.0f);
        EXPECT_FLOAT_EQ(program.m_Constants["DissolveParams"][0], c.m_fDissolve);
    }
    // Script-set times near the end of the range do not overflow.
    ASSERT_TRUE(pObj->SetCustomData(6, INT32_MAX - 10));
    ASSERT_TRUE(pObj->SetCustomData(7, 1000));
    m_Hooks.m_nGameTime = INT32_MAX;
    shader.BindObjectParameters(&view, world, nullptr, nullptr, 0, 1.0f);
    EXPECT_FLOAT_EQ(program.m_Constants["DissolveParams"][0], 0.01f);
    EXPECT_EQ(program.m_Constants["World"][0], 2.0f);
    // The world corner 2 times the view translation 5 gives 10.
    EXPECT_EQ(program.m_Constants["WorldView"][12], 10.0f) << "world x view, row vectors";
    pObj->SetZClip(250);  // the z clip shares its custom-data value with the dissolve duration
    shader.BindObjectParameters(&view, world, nullptr, nullptr, 0, 1.0f);
    EXPECT_EQ(program.m_Constants["ZClip"], (std::vector<float>{2.5f, 0, 0, 0}));
    EXPECT_EQ(program.m_Constants["Color1"], (std::vector<float>{0.5f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(program.m_Constants["MiscInstancedParams"], (std::vector<float>{0, 0, 3.0f, 0}));
    // Color2 is bound as well, although only colour 0 was set on the object.
    EXPECT_TRUE(program.m_Constants.count("Color2"));
    EXPECT_FALSE(program.m_Constants.count("DepositionParams")) << "deposition only with its op flag";
    EXPECT_FALSE(program.m_Constants.count("RimHighlightParams"));

    // Deposition along the default axis (0, 0, 4096): the fixed tangent frame; then a tilted one.
    pObj->SetCustomData(0, int32_t(0xFF00FF00u));
    shader.BindObjectParameters(&view, world, nullptr, nullptr, GX::kOpFlagDeposition | GX::kOpFlagRimHighlight, 1.0f);
    EXPECT_EQ(program.m_Constants["DepositionTangent"], (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(program.m_Constants["DepositionBinormal"], (std::vector<float>{0, 1, 0, 0}));
    EXPECT_EQ(program.m_Constants["DepositionParams"], (std::vector<float>{0, 0, 1.0f, 0.0625f}));
    EXPECT_EQ(program.m_Constants["RimHighlightParams"], (std::vector<float>{0, 1.0f, 0, 6.0f}));
    // In units of 4096 the axis is about (0, 0.5, 0.866), tilted 30 degrees from z towards y. The
    // tangent stays on x, and the binormal perpendicular to both is (0, 0.866, -0.5); the
    // tolerance absorbs the rounding of the integer axis.
    pObj->SetDepositionAxis(TAV::Point(0, 2048, 3547));
    shader.BindObjectParameters(&view, world, nullptr, nullptr, GX::kOpFlagDeposition, 1.0f);
    const std::vector<float>& tangent = program.m_Constants["DepositionTangent"];
    const std::vector<float>& binormal = program.m_Constants["DepositionBinormal"];
    EXPECT_FLOAT_EQ(tangent[0], 1.0f);
    EXPECT_FLOAT_EQ(tangent[1], 0.0f);
    EXPECT_NEAR(binormal[1], sqrtf(0.75f), 0.01f);
    EXPECT_NEAR(binormal[2], -0.5f, 0.01f);
}

namespace {

// Records the names a binder asks for, in order.
class LookupRecorder : public FakeShaderProgram {
public:
    using FakeShaderProgram::FakeShaderProgram;
    int32_t GetParameter(TAV::StrID name, int32_t* pnSize) override
    {
        // Recorded before the lookup, so names the program does not declare are kept as well.
        m_Lookups.push_back(name.c_str());
        return FakeShaderProgram::GetParameter(name, pnSize);
    }
    std::vector<std::string> m_Lookups;
};

}  // namespace

TEST_F(gxShader, WaterBinderLooksUpItsHandlesInOrder)
{
    GX::Shader& shader = Load({{"WavesTime", 1}, {"WaterDispMap", 1}, {"WorldOffset", 1}});
    auto* pRecorder = new LookupRecorder({{"WavesTime", 1}, {"WaterDispMap", 1}, {"WorldOffset", 1}});
    // Replaces the program from Load without running InitParameters again, so the recorder has
    // seen no lookups when the binder is set.
    shader.SetProgram(pRecorder);
    auto* pData = new GX::WaShaderData;
    // Setting a binder on a shader that has a program runs its lookups at once, and these are the
    // only names in the list compared next.
    shader.SetShaderData(pData);
    EXPECT_EQ(pRecorder->m_Lookups,
              (std::vector<std::string>{"WaterDispMap", "WaterNormalMap", "Whitebuffer", "Seabed", "WaterCurrent",
                                        "TexRemap", "FoamMap", "GBufferNormal", "DepthMap", "Sky", "PerlinNMap",
                                        "WorldOffset", "WaterParams", "Viewport", "SeabedParams", "WavesTime"}));
    // Handles follow the program's declaration order, not the order of asking: WavesTime is asked
    // for last yet gets 1. Sky is not declared and stays 0.
    EXPECT_EQ(pData->m_aHandles[GX::WaShaderData::kWaterDispMap], 2);
    EXPECT_EQ(pData->m_aHandles[GX::WaShaderData::kWorldOffset], 3);
    EXPECT_EQ(pData->m_aHandles[GX::WaShaderData::kWavesTime], 1);
    EXPECT_EQ(pData->m_aHandles[GX::WaShaderData::kSky], 0);
    EXPECT_STREQ(GX::g_idWaterEffect.c_str(), "Water.fx");
    EXPECT_EQ(GX::g_idWaterEffect, TAV::StrID("Water.fx"));
}
