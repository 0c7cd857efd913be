// Tests of the particle renderer and its ops: buffers, declaration and capacity, permutations and blend state, the upload, and the vertices of quads and ribbon strips, also built from several threads.
#include "Gx/Particles/gxParRenderObj.h"

#include "Gx/Particles/gxParRenderer.h"
#include "ParticleObjectFixture.h"
#include "Gx/Shader/gxFrameConstants.h"
#include "support/CurrentFrameConstantsScope.h"
#include "support/FakeShaderProgram.h"
#include "support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace GX {
// Builds small particle objects from scripted emitters and compares what the renderer and its ops
// make of them with numbers worked out by hand. Emitted runs an object to tick 50. The vertex
// tests then create a renderer, mark the object updated, let BuildVertices write quads into the
// staging memory, and read them back through Quads and Decode. Tests of blend modes and shader
// keys stop after Emitted, since those values are there without a single particle. Device tests
// swap in a recording device and check its call list. The shared state is the renderer's m_nUsed
// counter, the frame slots and a few global settings.
extern ORB::LuaInt g_nParticleTexCoordsShrink;
}

namespace {

using GX::ParticleVertex;
using TEST::RecordingBehavior;

class ParRenderOpTest : public TEST::ParticleObjectFixture {
protected:
    // One step at tick 50 emitting nCount particles set up by fnInit.
    std::unique_ptr<GX::ParRenderObj> Emitted(int32_t nCount, std::function<void(GX::Particle&, int32_t)> fnInit,
                                              std::function<void(GX::Particles::EmitterRenderSettings&)> fnSettings = nullptr)
    {
        GX::ParticleSystemDef def;
        SetTiming(def, 20);
        RecordingBehavior* e = AddEmitter(def);
        // The count is nonzero at tick 50 alone, so the particles come out in one batch and the
        // index k passed to fnInit identifies a particle.
        e->m_fnCount = [nCount](int32_t t) { return t == 50 ? nCount : 0; };
        e->m_fnInit = std::move(fnInit);
        // Flags are cleared before fnSettings runs, so a test sees just the flags it sets itself.
        e->m_settings.m_flags = 0;
        if (fnSettings)
            fnSettings(e->m_settings);
        auto o = Make(def);
        o->Simulate(0, 1);
        o->Simulate(50, 0);
        return o;
    }
    // The quads op i wrote for the prepare slot.
    std::vector<ParticleVertex> Quads(const GX::ParRenderObj& o, int32_t i = 0) const
    {
        const GX::ParRenderObj::ParRenderOp& op = o.m_ops[size_t(i)];
        // A negative first quad marks an op that wrote nothing. Returning here keeps the index
        // from pointing before the staging memory.
        if (op.m_anFirstQuad[0] < 0)
            return {};
        // Ranges are counted in quads while Staging() points at vertices, hence the factor 4 here
        // and in the length below.
        const ParticleVertex* p = m_pRenderer->Staging() + size_t(op.m_anFirstQuad[0]) * 4;
        return std::vector<ParticleVertex>(p, p + size_t(op.m_anQuads[0]) * 4);
    }
    // Undoes the 16-bit packing of positions: 0 is the centre of the op's box, 32767 is centre
    // plus half extent and -32767 is centre minus half extent, separately for each axis.
    static float Decode(const GX::ParRenderObj::ParRenderOp& op, const ParticleVertex& v, int axis)
    {
        return float(v.pos[axis]) / 32767.0f * op.m_afBoxHalf[0][axis] + op.m_afBoxCentre[0][axis];
    }
};

TEST_F(ParRenderOpTest, BlendModesGiveFactorsStateAndMaterialKey)
{
    struct Case {
        int32_t nBlend;
        int32_t nSource, nDest;
        uint32_t uStateBits;
        uint32_t uMaterialKey;
    };
    const Case cases[] = {
        {GX::Particles::kBlendSolid, 1, 0, 0, 1},           {GX::Particles::kBlendBlend, 6, 7, 0x8000000, 1},
        {GX::Particles::kBlendAdd, 1, 1, 0x10000000, 2},    {GX::Particles::kBlendAddLight, 5, 1, 0x18000000, 1},
        {GX::Particles::kBlendBlendAndAdd, 1, 7, 0x20000000, 1}, {GX::Particles::kBlendOverlay, 5, 4, 0, 1},
        {GX::Particles::kBlendDistortion, 6, 7, 0x4000000, 8},
    };
    for (const Case& c : cases) {
        // No particles are needed, because the op gets its state from the emitter settings. That
        // is also why the init function may be null here.
        auto o = Emitted(0, nullptr, [&](GX::Particles::EmitterRenderSettings& s) { s.m_blendMode = c.nBlend; });
        const GX::ParRenderObj::ParRenderOp& op = o->m_ops[0];
        EXPECT_EQ(op.m_nSourceBlend, c.nSource) << c.nBlend;
        EXPECT_EQ(op.m_nDestBlend, c.nDest) << c.nBlend;
        // The mask keeps bits 26 to 29. Solid and overlay both leave them zero and are told apart
        // by their blend factors, 1 and 0 against 5 and 4.
        EXPECT_EQ(op.m_uRenderState & 0x3C000000u, c.uStateBits) << c.nBlend;
        EXPECT_EQ(op.GetMaterialKey(), c.uMaterialKey) << c.nBlend;
        // The mode sits in the op flags from bit 11 upwards. The shift is compared without a mask,
        // so no other flag may lie above it; additive, mode 2, contributes 0x1000.
        EXPECT_EQ(op.m_uOpFlags >> 11, uint32_t(c.nBlend)) << c.nBlend;
    }
}

// Pins the text of the shader key: the order of the defines is fixed, and the second op of an
// emitter is the one with FACE_NORMAL.
TEST_F(ParRenderOpTest, DefinesFollowVariantSoftnessSpecularAndIndoorMask)
{
    struct Case {
        const char* szName;
        int32_t nVariant;
        int32_t nSoftVar;
        int32_t nSoftness;
        float fSpecular;
        uint32_t uFlags;
        const char* szKey;
    };
    const Case cases[] = {
        {"plain", 0, 1, 0, 0.0f, 0, ""},
        {"oriented", 1, 1, 0, 0.0f, 0, "|FACE_NORMAL"},
        {"soft", 0, 1, 50, 0.0f, 0, "|SOFT"},
        {"soft switched off", 0, 0, 50, 0.0f, 0, ""},
        {"specular", 0, 1, 0, 2.0f, 0, "|SPECULAR"},
        {"everything", 1, 1, 20, 1.0f, GX::Particles::kRenderMaskIndoor, "|FACE_NORMAL|SOFT|SPECULAR|MASK_INDOOR"},
    };
    // The setting is global and would leak into other tests. The loop uses EXPECT, which carries
    // on after a failure, so the restore at the end is still reached.
    const int32_t nOldSoft = GX::g_nSoftParticles.m_nValue;
    for (const Case& c : cases) {
        GX::g_nSoftParticles.m_nValue = c.nSoftVar;
        auto o = Emitted(0, nullptr, [&](GX::Particles::EmitterRenderSettings& s) {
            s.m_softness = c.nSoftness;
            s.m_specularPower = c.fSpecular;
            s.m_specularStrength = c.fSpecular;
            s.m_flags = c.uFlags;
        });
        const GX::ParRenderObj::ParRenderOp& op = o->m_ops[size_t(c.nVariant)];
        EXPECT_STREQ(op.m_shaderKey.c_str(), c.szKey) << c.szName;
        // The flag bit and the key must agree, or the op would treat itself as soft with a shader
        // compiled without it, or the reverse.
        EXPECT_EQ((op.m_uOpFlags & GX::ParRenderObj::kOpSoft) != 0, std::string(c.szKey).find("SOFT") != std::string::npos)
            << c.szName;
        // The factor is the inverse of the setting: 50 gives 2 and 20 gives 5. It stays 2 even
        // when the global variable turns the define off, and a setting of 0 gives 0 instead of a
        // division by zero.
        EXPECT_FLOAT_EQ(op.m_fSoftness, c.nSoftness > 0 ? 100.0f / float(c.nSoftness) : 0.0f) << c.szName;
    }
    GX::g_nSoftParticles.m_nValue = nOldSoft;
}

class ParRendererDeviceTest : public ParRenderOpTest {
protected:
    // The base set-up runs first and the device pointer is replaced after it, so a renderer made
    // later in the test body creates its buffers on the recording device.
    void SetUp() override
    {
        ParRenderOpTest::SetUp();
        GX::g_pRenderDevice = &m_device;
    }
    TEST::RecordingRenderDevice m_device;
};

TEST_F(ParRendererDeviceTest, BuffersDeclarationAndQuadIndices)
{
    MakeRenderer(100);
    // 100 quads of 4 vertices at 20 bytes make 8000 bytes, and there are two such buffers.
    ASSERT_EQ(m_device.CallsTo("CreateVertexBuffer"),
              (std::vector<std::string>{"CreateVertexBuffer(8000, 1)", "CreateVertexBuffer(8000, 1)"}));
    const auto* pDecl = m_device.Find(m_pRenderer->Declaration());
    ASSERT_NE(pDecl, nullptr);
    // Columns are usage, stream, type, offset and instance, in the order compared below. The
    // offsets 0, 8, 12 and 16 must match the layout of ParticleVertex, whose stride is 20.
    const int32_t expected[4][5] = {{0, 0, 7, 0, 0}, {4, 0, 4, 8, 0}, {6, 0, 5, 12, 0}, {7, 0, 6, 16, 0}};
    ASSERT_EQ(pDecl->m_Elements.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const GX::VertexElement& e = pDecl->m_Elements[size_t(i)];
        EXPECT_EQ((std::vector<int32_t>{e.m_nUsage, e.m_nStream, e.m_nType, e.m_nOffset, e.m_nInstance}),
                  (std::vector<int32_t>(expected[i], expected[i] + 5)));
    }
    const std::vector<uint8_t>* pBytes = m_device.BufferBytes(m_pRenderer->IndexBuffer());
    ASSERT_NE(pBytes, nullptr);
    // Six 16-bit indices per quad: 100 × 6 × 2 bytes.
    ASSERT_EQ(pBytes->size(), 1200u);
    const auto* p = reinterpret_cast<const uint16_t*>(pBytes->data());
    // The first, second and last quads show that the pattern advances by 4 vertices and reaches
    // the end. Quad 99 gives 396, 397, 398 and 396, 398, 399: two triangles sharing a diagonal.
    for (const int q : {0, 1, 99})
        EXPECT_EQ((std::vector<uint16_t>(p + 6 * q, p + 6 * q + 6)),
                  (std::vector<uint16_t>{uint16_t(4 * q), uint16_t(4 * q + 1), uint16_t(4 * q + 2), uint16_t(4 * q),
                                         uint16_t(4 * q + 2), uint16_t(4 * q + 3)}))
            << q;
}

// A 16-bit index reaches 65536 vertices, which is 16384 quads of four. Larger settings are cut to
// that, and negative ones become 0.
TEST_F(ParRendererDeviceTest, CapacityStopsWhereSixteenBitIndicesEnd)
{
    struct Case {
        int32_t nSetting;
        int32_t nCapacity;
    };
    const Case cases[] = {{20000, 16384}, {16384, 16384}, {-3, 0}, {0, 0}};
    for (const Case& c : cases) {
        MakeRenderer(c.nSetting);
        EXPECT_EQ(m_pRenderer->Capacity(), c.nCapacity) << c.nSetting;
        m_pRenderer.reset();
    }
    // The budget still reads the variable as it is: 20000 − 1000, not the clamped capacity.
    GX::g_RenderFrame.m_nPrepareSlot = 0;
    MakeRenderer(20000);
    m_pRenderer->m_anStatParticles[0] = 20000;
    EXPECT_EQ(m_pRenderer->BeginFrame(), 20);
}

TEST_F(ParRendererDeviceTest, UploadCopiesTheUsedQuadsIntoTheDrawSlotsBuffer)
{
    MakeRenderer(100);
    auto o = Emitted(3, [](GX::Particle& p, int32_t k) { p.pos = {float(k), 0.0f, 0.0f}; });
    MarkUpdated(*o);
    o->BuildVertices();
    // The byte counts below rest on these three quads, so the test stops here if the number is
    // different.
    ASSERT_EQ(m_pRenderer->m_nUsed, 3);
    m_device.ClearCalls();
    // The draw slot selects which of the two vertex buffers receives the data.
    GX::g_RenderFrame.m_nDrawSlot = 0;
    m_pRenderer->UploadVertices();
    const int32_t h = m_pRenderer->VertexBuffer(0);
    // Only the used part is sent: 3 quads × 4 vertices × 20 bytes = 240 of the buffer's 8000
    // bytes.
    EXPECT_EQ(m_device.CallsTo("UpdateBuffer"),
              (std::vector<std::string>{"UpdateBuffer(" + std::to_string(h) + ", 0, 240, 6, data)"}));
    EXPECT_EQ(std::memcmp(m_device.BufferBytes(h)->data(), m_pRenderer->Staging(), 240), 0);
    // The upload hands the staging memory back, so the next quads start again at its beginning.
    EXPECT_EQ(m_pRenderer->m_nUsed, 0);
    // The draw takes the op's range from that buffer.
    GX::DrawDesc desc;
    // Moves the range by hand so that the start is not zero: quad 2 begins at index 2 × 6 = 12,
    // and 3 quads need 18 indices.
    o->m_ops[0].m_anFirstQuad[0] = 2;
    o->m_ops[0].GetDrawDesc(desc);
    EXPECT_EQ(desc.m_hVertexBuffer, h);
    EXPECT_EQ(desc.m_nStride, 20);
    EXPECT_EQ(desc.m_nFirstIndex, 12);
    EXPECT_EQ(desc.m_nIndexCount, 18);
    // The op still holds its quad count of 3, so it is the negative start alone that must make the
    // draw empty.
    o->m_ops[0].m_anFirstQuad[0] = -1;
    o->m_ops[0].GetDrawDesc(desc);
    EXPECT_EQ(desc.m_nIndexCount, 0);
}

TEST_F(ParRendererDeviceTest, ApplyBindsTheDecodeMatrixParametersAndState)
{
    MakeRenderer(100);
    auto o = Emitted(
        2, [](GX::Particle& p, int32_t k) { p.pos = {k ? 4.0f : 0.0f, 0.0f, 0.0f}; },
        [](GX::Particles::EmitterRenderSettings& s) {
            s.m_blendMode = GX::Particles::kBlendAdd;
            s.m_alphaTest = 51;
            s.m_flags = GX::Particles::kRenderDepthWrite;
        });
    MarkUpdated(*o);
    o->BuildVertices();
    GX::FrameConstants frame{};
    frame.m_aMatrices[GX::kMxProjection][0] = 3.0f;
    // Declared after the frame, so it is destroyed first and the current pointer does not outlive
    // the constants it refers to.
    const TEST::CurrentFrameConstantsScope current(&frame);
    GX::g_RenderFrame.m_nDrawSlot = 0;
    GX::Shader shader;
    shader.SetProgram(new TEST::FakeShaderProgram(
        {{"World", 4}, {"MaxParticleSize", 1}, {"AlphaTest", 1}, {"Projection", 4}, {"DiffuseMap", 1}}));
    shader.InitParameters();
    shader.m_bPending = false;
    TEST::FakeShaderProgram& program = TEST::ProgramOf(shader);
    // Drops the calls made while the renderer was created, so the state checks below see only what
    // BindObject sets.
    m_device.ClearCalls();
    o->m_ops[0].BindObject(&shader, 1.0f);
    // The binder is made for the shader on first use.
    EXPECT_NE(dynamic_cast<GX::PaShaderData*>(shader.GetShaderData()), nullptr);
    // World scales by half extent / 32767 and moves to the box centre (2, 0, 0) of this object
    // at the origin.
    const std::vector<float>& world = program.m_Constants["World"];
    ASSERT_EQ(world.size(), 16u);
    // The matrix does on the GPU what Decode does here, so its scale is the half extent divided by
    // 32767.
    EXPECT_FLOAT_EQ(world[0] * 32767.0f, o->m_ops[0].m_afBoxHalf[0][0]);
    // The particles lie at x = 0 and x = 4, which puts the centre at 2.
    EXPECT_FLOAT_EQ(world[12], 2.0f);
    EXPECT_FLOAT_EQ(program.m_Constants["MaxParticleSize"][0], 1.0f);
    // The setting is in 255ths: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(program.m_Constants["AlphaTest"][0], 0.2f);
    EXPECT_FLOAT_EQ(program.m_Constants["Projection"][0], 3.0f);
    // Blend mode 2 adds: one and one; depth writes as the settings say.
    EXPECT_EQ(m_device.CallsTo("SetBlendState"), (std::vector<std::string>{"SetBlendState(1, 1, 1, -1, 0)"}));
    EXPECT_EQ(m_device.CallsTo("SetDepthState"), (std::vector<std::string>{"SetDepthState(1, -1, 1)"}));
}

TEST_F(ParRenderOpTest, QuadCornersCarryFrameRotationAndExtents)
{
    MakeRenderer(100);
    const int32_t nOldShrink = GX::g_nParticleTexCoordsShrink.m_nValue;
    GX::g_nParticleTexCoordsShrink.m_nValue = 1;
    struct Case {
        float fAngle;
        int16_t nRotation;
    };
    // A full turn is 4096 units, so 90 degrees is 1024. 450 degrees loses one whole turn and gives
    // 1024 too, while a negative angle keeps its sign.
    const Case cases[] = {{90.0f, 1024}, {450.0f, 1024}, {-90.0f, -1024}, {0.0f, 0}};
    for (const Case& c : cases) {
        auto o = Emitted(
            1,
            [&](GX::Particle& p, int32_t) {
                p.pos = {3.0f, -2.0f, 7.0f};
                p.frameX = 2;
                p.frameY = 1;
                p.angle = c.fAngle;
                p.sizeX = 2.0f;
                p.sizeY = 1.0f;
                // Only the low byte fits into the vertex, so 0x1234 arrives as 0x34.
                p.param = 0x1234;
            },
            [](GX::Particles::EmitterRenderSettings& s) {
                s.m_texture = TAV::StrID("sheet");
                s.m_frameColumns = 3;
                s.m_frameRows = 2;
            });
        MarkUpdated(*o);
        // Nothing is uploaded between the cases, so the counter is reset by hand and the quads
        // start at the front again.
        m_pRenderer->m_nUsed = 0;
        o->BuildVertices();
        const std::vector<ParticleVertex> v = Quads(*o);
        ASSERT_EQ(v.size(), 4u);
        // u from 120.18 to 179.82, v from 90.18 to 179.82, in 1/180.
        const uint8_t us[4] = {120, 179, 179, 120}, vs[4] = {179, 179, 90, 90};
        // The largest size is the op's maximum: its extent is full scale.
        const int16_t ex[4] = {-32767, 32767, 32767, -32767}, ey[4] = {-16383, -16383, 16383, 16383};
        for (int k = 0; k < 4; ++k) {
            // Column 2 of 3 spans 120 to 180. The shrink pulls both edges in by 0.18 and the
            // fraction is cut off, so the right edge is 179 and does not touch the neighbouring
            // frame.
            EXPECT_EQ(v[size_t(k)].u, us[k]) << k;
            EXPECT_EQ(v[size_t(k)].v, vs[k]) << k;
            EXPECT_EQ(v[size_t(k)].extentX, ex[k]) << k;
            // sizeY is half the maximum of 2, so 32767 / 2 = 16383.5 is cut to 16383. Corners 0
            // and 1 are the lower edge and carry the larger v.
            EXPECT_EQ(v[size_t(k)].extentY, ey[k]) << k;
            EXPECT_EQ(v[size_t(k)].r, c.nRotation) << c.fAngle;
            EXPECT_EQ(v[size_t(k)].b15, 0x34);
            // The box is centred on the particle.
            EXPECT_EQ(v[size_t(k)].pos[0], 0);
            EXPECT_EQ(v[size_t(k)].color, 0xFFFFFFFFu);
        }
        // The stored z is relative to the box, so the 7 must come back through the box centre.
        EXPECT_NEAR(Decode(o->m_ops[0], v[0], 2), 7.0f, 1e-4f);
    }
    GX::g_nParticleTexCoordsShrink.m_nValue = nOldShrink;
}

// Three of the four particles each have one bad field: a NaN width, an infinite height and a NaN
// position. Only particle 0 may produce a quad.
TEST_F(ParRenderOpTest, ParticlesWithoutFiniteNumbersDrawNothing)
{
    MakeRenderer(100);
    const float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    auto o = Emitted(4, [&](GX::Particle& p, int32_t k) {
        p.pos = {float(k), 0.0f, 0.0f};
        if (k == 1)
            p.sizeX = kNaN;
        if (k == 2)
            p.sizeY = kInf;
        if (k == 3)
            p.pos.y = kNaN;
    });
    MarkUpdated(*o);
    o->BuildVertices();
    const std::vector<ParticleVertex> v = Quads(*o);
    ASSERT_EQ(v.size(), 4u);
    // Shows which particle survived, and that the NaN position did not get into the box used for
    // decoding.
    EXPECT_NEAR(Decode(o->m_ops[0], v[0], 0), 0.0f, 1e-3f);
    // An infinite size counted in the op's maximum would squash this extent to 0. Full scale shows
    // that the maximum came from valid particles.
    EXPECT_EQ(v[1].extentX, 32767);
}

// With one particle of size 0 the maximum size is 0, the divisor for the extents. The quad is
// still written, unlike one with NaN values, but its extents are 0.
TEST_F(ParRenderOpTest, ZeroSizedParticlesQuantiseWithoutDividingByZero)
{
    MakeRenderer(100);
    auto o = Emitted(1, [](GX::Particle& p, int32_t) {
        p.pos = {1.0f, 1.0f, 1.0f};
        p.sizeX = p.sizeY = 0.0f;
    });
    MarkUpdated(*o);
    o->BuildVertices();
    const std::vector<ParticleVertex> v = Quads(*o);
    ASSERT_EQ(v.size(), 4u);
    for (const ParticleVertex& x : v) {
        EXPECT_EQ(x.pos[0], 0);
        EXPECT_EQ(x.extentX, 0);
    }
}

// Each kept particle ends one segment and the emitter starts the first, so three particles give
// three quads. A particle 0.05 from the previous joint adds none.
TEST_F(ParRenderOpTest, RibbonStripsJoinAnEmittersParticles)
{
    MakeRenderer(100);
    struct Case {
        const char* szName;
        std::vector<float> xs;  // particle positions along x; the emitter is at 0
        int32_t nQuads;
    };
    const Case cases[] = {
        {"three particles", {1.0f, 2.0f, 3.0f}, 3},
        {"one too close to the joint is dropped", {1.0f, 1.05f, 2.0f, 3.0f}, 3},
        {"one particle: only the last segment", {1.0f}, 1},
        {"one particle beyond the head limit", {6.0f}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<float> xs = c.xs;
        auto o = Emitted(
            int32_t(xs.size()),
            [&](GX::Particle& p, int32_t k) {
                p.pos = {xs[size_t(k)], 0.0f, 0.0f};
                p.sizeX = 0.5f;
                // In a strip this is the width, which is why the two long edges are expected 0.2
                // apart in z.
                p.sizeY = 0.2f;
            },
            [](GX::Particles::EmitterRenderSettings& s) { s.m_geometry = 1; });
        MarkUpdated(*o);
        m_pRenderer->m_nUsed = 0;
        o->BuildVertices();
        const std::vector<ParticleVertex> v = Quads(*o);
        ASSERT_EQ(v.size(), size_t(c.nQuads) * 4) << c.szName;
        if (c.nQuads == 3) {
            // Emitter → first, first → second, second → third; 0.2 wide across the camera.
            const GX::ParRenderObj::ParRenderOp& op = o->m_ops[0];
            const float from[3] = {0.0f, 1.0f, 2.0f};
            for (int q = 0; q < 3; ++q) {
                // Corners 0 and 3 lie at the start of a segment and corner 1 at its end, so x runs
                // from corner 0 to corner 1 and the width from 0 to 3.
                EXPECT_NEAR(Decode(op, v[size_t(4 * q)], 0), from[q], 1e-3f) << c.szName << q;
                EXPECT_NEAR(Decode(op, v[size_t(4 * q + 1)], 0), from[q] + 1.0f, 1e-3f) << c.szName << q;
                EXPECT_NEAR(Decode(op, v[size_t(4 * q)], 2) - Decode(op, v[size_t(4 * q + 3)], 2), 0.2f, 1e-3f);
                // The corners already hold the direction of the strip, so the vertex must not be
                // rotated again.
                EXPECT_EQ(v[size_t(4 * q)].r, 0);
            }
        }
    }
}

TEST_F(ParRenderOpTest, HelpersExtrapolateAndIntersect)
{
    // Half way back beyond a from b: 0x80 + 0x80 × 0.5 → 0xC0; clamped at both ends.
    EXPECT_EQ(GX::ExtrapolateColor(0xFF800000u, 0x00000000u, 1.0f, 2.0f), 0xFFC00000u);
    // Equal colours have no difference to extend, so even a factor of 5 changes nothing.
    EXPECT_EQ(GX::ExtrapolateColor(0x10203040u, 0x10203040u, 5.0f, 1.0f), 0x10203040u);
    // 100 + (100 − 60) × 1 / 4 = 110.
    EXPECT_EQ(GX::ExtrapolateInt(100, 60, 1.0f, 4.0f), 110);
    // A segment of length 0 returns the first value instead of dividing by zero.
    EXPECT_EQ(GX::ExtrapolateInt(100, 60, 1.0f, 0.0f), 100);
    struct Case {
        TAV::Vec3f origin;
        bool bHit;
        float t;
    };
    const Case cases[] = {
        {{-5.0f, 0.0f, 0.0f}, true, 4.0f},   // in front: the nearer point
        {{0.0f, 0.0f, 0.0f}, true, 1.0f},    // inside: the farther point
        {{-5.0f, 2.0f, 0.0f}, false, 0.0f},  // beside: a miss
    };
    for (const Case& c : cases) {
        float t = -1.0f;
        // The ray runs along +x at a unit sphere around the origin. From x = -5 it enters at -1,
        // hence 4; from the centre it leaves at 1.
        EXPECT_EQ(GX::IntersectRaySphere(c.origin, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f, t), c.bHit);
        if (c.bHit) {
            EXPECT_FLOAT_EQ(t, c.t);
        }
    }
}

TEST_F(ParRenderOpTest, ObjectsBuiltFromSeveralThreadsWriteWhatOneThreadWrites)
{
    // The objects hold 40 to 55 particles, 760 quads together, so 6000 leaves room and no result
    // depends on which thread reserves first.
    MakeRenderer(6000);
    std::vector<std::unique_ptr<GX::ParRenderObj>> objects;
    for (int32_t n = 0; n < 16; ++n)
        objects.push_back(Emitted(40 + n, [n](GX::Particle& p, int32_t k) {
            p.pos = {float(n) + 0.1f * float(k), float(k % 7), -float(k % 3)};
            p.angle = float(17 * k + n);
            p.sizeX = 0.5f + 0.01f * float(k);
        }, [](GX::Particles::EmitterRenderSettings& s) { s.m_flags = GX::Particles::kRenderSort; }));
    auto build = [&](int32_t nThreads) {
        m_pRenderer->m_nUsed = 0;
        // Marking is done on the calling thread before the workers start, with the same arguments
        // in both passes, so thread count is the only difference.
        for (auto& o : objects)
            MarkUpdated(*o, 0.3f, 0.9f, 0.1f);
        std::vector<std::thread> threads;
        for (int32_t t = 0; t < nThreads; ++t)
            threads.emplace_back([&, t]() {
                // Workers take objects in strides: of four, worker 1 builds 1, 5, 9 and 13. No
                // object is shared, so the threads meet only in the renderer.
                for (size_t i = size_t(t); i < objects.size(); i += size_t(nThreads))
                    objects[i]->BuildVertices();
            });
        // The staging memory may be read only after the workers have finished, and destroying a
        // thread that is still joinable would end the program.
        for (std::thread& t : threads)
            t.join();
        std::vector<std::vector<uint8_t>> out;
        // Compared object by object, because the place of an object's range in the staging memory
        // can depend on the order in which threads reserve it.
        for (auto& o : objects) {
            const std::vector<ParticleVertex> v = Quads(*o);
            // The bytes are copied out, as the second pass writes over the same staging memory.
            out.emplace_back(reinterpret_cast<const uint8_t*>(v.data()),
                             reinterpret_cast<const uint8_t*>(v.data() + v.size()));
        }
        return out;
    };
    const auto single = build(1);
    const auto several = build(4);
    ASSERT_EQ(several.size(), single.size());
    for (size_t i = 0; i < single.size(); ++i) {
        // A quad is 4 × 20 = 80 bytes, so object 0 has 3200. Without this check two empty results
        // would also count as equal.
        EXPECT_EQ(single[i].size(), (40 + i) * 80) << i;
        EXPECT_EQ(several[i], single[i]) << i;
    }
}

}  // namespace
