// Tests of the render math: transforms and their inverses, view matrices against glm's left-handed zero-to-one matrices, the projections between world and screen, the frustum tests and the geometric helpers.
#include "Orb/World/ViewTypes.h"

#include "Orb/World/EngineServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "support/TerrainDouble.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

using TAV::Matrix44;
using TAV::Vec3f;

// Row-vector matrices are the transposes of glm's column-vector ones, and glm indexes
// [column][row]: our (r, c) is glm's [r][c].
void ExpectNearGlm(const Matrix44& m, const glm::mat4& g, double dRel)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "element " << r << c);
            EXPECT_NEAR(m(r, c), g[r][c], dRel * std::max(1.0, std::fabs(double(g[r][c]))));
        }
}

void ExpectIdentity(const Matrix44& m, float fTol)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m(r, c), r == c ? 1.0f : 0.0f, fTol) << r << c;
}

// Restores a setting at the end of a test.
class SettingScope {
public:
    SettingScope(ORB::LuaInt& var, int32_t nValue) : m_var(var), m_nOld(var.m_nValue) { var.m_nValue = nValue; }
    ~SettingScope() { m_var.m_nValue = m_nOld; }

private:
    ORB::LuaInt& m_var;
    int32_t m_nOld;
};

// A back buffer and main target of fixed sizes, through the services record.
class SizedRenderer : public ORB::IWorldRenderer {
public:
    SizedRenderer(int32_t nW, int32_t nH) : m_nW(nW), m_nH(nH) { ORB::GetEngineServices().SetWorldRenderer(this); }
    ~SizedRenderer() override { ORB::GetEngineServices().SetWorldRenderer(nullptr); }
    void GetBackBufferSize(int32_t& w, int32_t& h) override { w = m_nW, h = m_nH; }
    void GetMainTargetSize(int32_t& w, int32_t& h) override { w = m_nW, h = m_nH; }

private:
    int32_t m_nW, m_nH;
};

// A random rotation (orthonormal rows) from a random axis and angle.
void RandomRotation(std::mt19937& rng, float (&rot)[9])
{
    std::uniform_real_distribution<float> u(-1, 1);
    const Matrix44 m = Matrix44::RotationAxis({u(rng), u(rng), u(rng) + 2.0f}, u(rng) * 3.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rot[3 * r + c] = m(r, c);
}

TEST(ViewTypes, TransformValidityScaleAndInverse)
{
    GX::Transform t;
    EXPECT_FALSE(t.IsValid());
    t.SetPosition({1, 2, 3});
    EXPECT_TRUE(t.IsValid());
    t.ResetPosition();
    EXPECT_FALSE(t.IsValid());

    // SetMatrix: a first row within 1e-5 of unit length keeps the rows and stores exactly 1.
    const struct {
        float fRowLength;
        float fScale;
        float fRowFactor;
    } cases[] = {{1.000009f, 1.0f, 1.0f}, {2.0f, 2.0f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fRowLength);
        Matrix44 m = Matrix44::Identity();
        for (int r = 0; r < 3; ++r)
            m(r, r) = c.fRowLength;
        m(3, 0) = 7;
        GX::Transform s;
        s.SetMatrix(m);
        EXPECT_EQ(s.m_fScale, c.fScale);
        EXPECT_EQ(s.m_Rotation[0], c.fRowLength * c.fRowFactor);
        EXPECT_EQ(s.m_Rotation[4], c.fRowLength * c.fRowFactor);
        EXPECT_EQ(s.m_Translation[0], 7);
    }

    // Scale 2 at (2, 0, 0): the inverse's translation row is divided by the scale as well.
    GX::Transform scaled;
    scaled.SetScale(2);
    scaled.SetPosition({2, 0, 0});
    Matrix44 inv;
    scaled.GetInverseMatrix(inv);
    EXPECT_FLOAT_EQ(inv(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(inv(3, 0), -1.0f);

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-50, 50), scale(0.1f, 10);
    for (int i = 0; i < 200; ++i) {
        GX::Transform r;
        RandomRotation(rng, r.m_Rotation);
        r.SetPosition({u(rng), u(rng), u(rng)});
        r.SetScale(scale(rng));
        Matrix44 fwd, back, product;
        r.GetMatrix(fwd);
        r.GetInverseMatrix(back);
        Matrix44::Multiply(back, fwd, product);
        ExpectIdentity(product, 1e-4f);
        // TransformPoint agrees with the matrix.
        const Vec3f p{u(rng), u(rng), u(rng)};
        const Vec3f a = r.TransformPoint(p), b = TAV::TransformCoord(p, fwd);
        EXPECT_NEAR(a.x, b.x, 1e-3f);
        EXPECT_NEAR(a.z, b.z, 1e-3f);
    }
}

TEST(ViewTypes, MatrixHelpers)
{
    GX::Transform t;
    t.m_Rotation[0] = 0, t.m_Rotation[1] = 1, t.m_Rotation[3] = -1, t.m_Rotation[4] = 0;  // 90° about z
    t.SetPosition({3, 4, 5});
    Matrix44 m, inv, product;
    t.GetMatrix(m);
    const Vec3f origin = GX::GetInverseTranslation(m);
    const Vec3f back = TAV::TransformCoord(origin, m);
    EXPECT_NEAR(back.Length2(), 0.0f, 1e-10f);

    // Rows of lengths 2, 3 and 4: InverseOrthogonal undoes them.
    Matrix44 stretched = m;
    for (int c = 0; c < 3; ++c)
        stretched(0, c) *= 2, stretched(1, c) *= 3, stretched(2, c) *= 4;
    GX::InverseOrthogonal(stretched, inv);
    Matrix44::Multiply(stretched, inv, product);
    ExpectIdentity(product, 1e-5f);
    const Vec3f lengths = GX::GetAxisLengths(stretched);
    EXPECT_NEAR(lengths.x, 2.0f, 2e-3f);
    EXPECT_NEAR(lengths.z, 4.0f, 4e-3f);
    Matrix44 zero = {};
    EXPECT_EQ(GX::GetAxisLengths(zero).y, 0.0f);

    Matrix44 r1, r2;
    GX::RotationToMatrix(t.m_Rotation, r1);
    GX::RotationToMatrixTransposed(t.m_Rotation, r2);
    Matrix44::Multiply(r1, r2, product);
    ExpectIdentity(product, 1e-6f);
    EXPECT_EQ(r1(3, 0), 0.0f);
    EXPECT_EQ(r1(0, 1), 1.0f);
    EXPECT_EQ(r2(1, 0), 1.0f);
}

TEST(ViewTypes, ProjectionsAgreeWithGlm)
{
    SettingScope ortho(GX::g_nOrtho, 0);
    GX::View view;
    // The defaults: 1.287 rad vertically, aspect 1, depth 1 to 2047.
    EXPECT_NEAR(view.m_mProj(1, 1), 1.3333f, 1e-4f);
    EXPECT_EQ(view.m_mProj(0, 0), view.m_mProj(1, 1));
    EXPECT_FLOAT_EQ(view.m_mProj(2, 2), 2047.0f / 2046.0f);
    EXPECT_FLOAT_EQ(view.m_mProj(3, 2), -2047.0f / 2046.0f);
    EXPECT_EQ(view.m_mProj(2, 3), 1.0f);

    const struct {
        float fFovYDeg, fAspect, fNear, fFar;
    } perspectives[] = {{60, 1.5f, 0.5f, 1000}, {90, 0.75f, 1, 2047}, {30, 16.0f / 9.0f, 0.1f, 50}};
    for (const auto& c : perspectives) {
        SCOPED_TRACE(c.fFovYDeg);
        view.m_fAspect = c.fAspect, view.m_fNear = c.fNear, view.m_fFar = c.fFar;
        view.SetFovY(c.fFovYDeg);
        ExpectNearGlm(view.m_mProj, glm::perspectiveLH_ZO(view.m_fFovY, c.fAspect, c.fNear, c.fFar), 1e-6);
        ExpectNearGlm(view.m_mProj2, glm::perspectiveLH_ZO(view.m_fFovY, c.fAspect, c.fNear, c.fFar), 1e-6);
        // SetFovX keeps the pair consistent: the same vertical angle back.
        const float fFovY = view.m_fFovY;
        view.SetFovX(float(view.m_fFovX * 180.0 / 3.14159265358979323846));
        EXPECT_NEAR(view.m_fFovY, fFovY, 1e-6f);
    }

    // Orthographic: 0.01 × gx.OrthoX wide (times the aspect), 1000 / gx.OrthoYScale of it high.
    const struct {
        int32_t nOrthoX, nYScale;
        float fAspect, fHeight;
    } orthos[] = {{512000, 1000, 1.0f, 5120}, {512000, 1000, 1.5f, 5120}, {100000, 2000, 2.0f, 500}};
    for (const auto& c : orthos) {
        SCOPED_TRACE(c.nOrthoX);
        SettingScope mode(GX::g_nOrtho, 1), x(GX::g_nOrthoX, c.nOrthoX), y(GX::g_nOrthoYScale, c.nYScale);
        view.m_fAspect = c.fAspect;
        view.Update();
        const float fWidth = 0.01f * float(c.nOrthoX) * c.fAspect;
        EXPECT_FLOAT_EQ(2.0f / view.m_mProj(1, 1), c.fHeight);
        ExpectNearGlm(view.m_mProj,
                      glm::orthoLH_ZO(-fWidth / 2, fWidth / 2, -c.fHeight / 2, c.fHeight / 2, view.m_fNear, view.m_fFar),
                      1e-6);
    }

    // LookAt and the view matrix against lookAtLH.
    const struct {
        glm::vec3 eye, target, up;
    } cameras[] = {{{0, 0, 10}, {0, 5, 10}, {0, 0, 1}}, {{3, -4, 20}, {10, 10, 0}, {0, 0, 1}}, {{-7, 2, 1}, {1, 1, 1}, {0, 1, 0}}};
    for (const auto& c : cameras) {
        GX::Transform t;
        GX::LookAt({c.eye.x, c.eye.y, c.eye.z}, {c.target.x, c.target.y, c.target.z}, {c.up.x, c.up.y, c.up.z}, t);
        view.m_Camera = t;
        view.Update();
        ExpectNearGlm(view.m_mView, glm::lookAtLH(c.eye, c.target, c.up), 1e-6);
        ExpectNearGlm(view.m_mViewRot, glm::lookAtLH(glm::vec3(0), c.target - c.eye, c.up), 1e-6);
    }

    // An up vector along the view direction falls back to the world y axis.
    GX::Transform t;
    GX::LookAt({0, 0, 0}, {0, 0, 5}, {0, 0, 1}, t);
    EXPECT_EQ(t.m_Rotation[0], 1.0f);
    EXPECT_EQ(t.m_Rotation[2], 0.0f);

    // The projection offset shifts clip x and y by offset × w.
    view.m_vProjOffset[0] = 0.25f, view.m_vProjOffset[1] = -0.5f;
    view.Update();
    EXPECT_FLOAT_EQ(view.m_mProj(2, 0), 0.25f);
    EXPECT_FLOAT_EQ(view.m_mProj(2, 1), -0.5f);
}

// The whole-map mode asks the scene renderer for the frame's sun; without a frame nothing changes.
class SunRenderer : public ORB::ISceneRenderer {
public:
    SunRenderer() { ORB::GetEngineServices().SetSceneRenderer(this); }
    ~SunRenderer() override { ORB::GetEngineServices().SetSceneRenderer(nullptr); }
    bool GetFrameSunDirection(Vec3f& out) override
    {
        out = m_vSun;
        return m_bFrame;
    }
    bool m_bFrame = false;
    Vec3f m_vSun{0, 0, -1};
};

TEST(ViewTypes, WholeMapProjectionFollowsTheFramesSun)
{
    TEST::TerrainDouble terrain{40000, 20000, [](const TAV::Point&) { return 0; }};
    ORB::Realm realm;
    realm.m_pTerrain = &terrain;
    ORB::g_pRealm = &realm;
    GX::View view;
    const Matrix44 before = view.m_mProj;
    SettingScope mode(GX::g_nOrtho, 2);
    SunRenderer sun;
    view.Update();
    EXPECT_EQ(std::memcmp(&before, &view.m_mProj, sizeof(before)), 0);
    sun.m_bFrame = true;
    sun.m_vSun = {0.5f, 0.25f, -1};
    view.Update();
    // At height 0 the map's x range 0…400 lands on -1…1 and its y range 0…200 on 1…-1; a point
    // moved along the sun keeps its x and y; depth is 0 at the height 0.01 × gx.OrthoTop and 1 at
    // 0.01 × gx.OrthoBottom.
    const struct {
        Vec3f p;
        Vec3f clip;
    } points[] = {{{0, 0, 0}, {-1, 1, 10.0f / 9}},           {{400, 200, 0}, {1, -1, 10.0f / 9}},
                  {{200, 100, 100}, {0.25f, -0.25f, 1}},     {{250, 125, 0}, {0.25f, -0.25f, 10.0f / 9}},
                  {{200, 100, 1000}, {2.5f, -2.5f, 0}}};
    for (const auto& c : points) {
        const Vec3f clip = TAV::TransformCoord(c.p, view.m_mProj);
        EXPECT_NEAR(clip.x, c.clip.x, 1e-5f);
        EXPECT_NEAR(clip.y, c.clip.y, 1e-5f);
        EXPECT_NEAR(clip.z, c.clip.z, 1e-5f);
    }
    ExpectIdentity(view.m_mView, 0);
    realm.m_pTerrain = ORB::GetEmptyTerrain();
    ORB::g_pRealm = nullptr;
}

TEST(ViewTypes, WorldAndScreenPoints)
{
    SettingScope ortho(GX::g_nOrtho, 0);
    SizedRenderer renderer(800, 600);
    GX::View view;
    view.SetViewportAspect(TAV::Box());
    EXPECT_FLOAT_EQ(view.m_fAspect, 800.0f / 600.0f);
    GX::LookAt({0, 0, 10}, {0, 10, 10}, {0, 0, 1}, view.m_Camera);
    view.Update();

    TAV::Point s(-1, -1);
    EXPECT_TRUE(view.GameToScreen(TAV::Point(0, 2000, 1000), s));
    EXPECT_EQ(s, TAV::Point(400, 300));
    // Looking along +y with z up, the camera's right axis (up × forward) is world -x.
    TAV::Point right(0, 0);
    EXPECT_TRUE(view.GameToScreen(TAV::Point(-500, 2000, 1000), right));
    EXPECT_GT(right.x, 400);
    // Behind the eye: false, and the mirror image's pixel.
    TAV::Point behind(0, 0);
    EXPECT_FALSE(view.GameToScreen(TAV::Point(500, -2000, 1000), behind));
    EXPECT_NEAR(behind.x, 800 - right.x, 1);

    // In the eye's plane the projection divides by zero: the pixel is clamped, not undefined.
    TAV::Point edge(0, 0);
    EXPECT_FALSE(view.GameToScreen(TAV::Point(500, 0, 1000), edge));

    TAV::Point cam(-1, -1);
    EXPECT_FALSE(view.GameToCamera(TAV::Point(0, 3000, 1000), TAV::Point(0, 2000, 1000), cam));
    EXPECT_EQ(cam, TAV::Point(-1, -1));  // untouched
    EXPECT_TRUE(view.GameToCamera(TAV::Point(0, 0, 1000), TAV::Point(0, 2000, 1000), cam));
    EXPECT_EQ(cam, TAV::Point(400, 300));

    // The centre pixel unprojects onto the eye's ray, just before the near plane.
    Vec3f p;
    EXPECT_TRUE(view.ScreenToGame(TAV::Point(400, 300), p));
    EXPECT_NEAR(p.y, 1.0f, 1e-3f);
    EXPECT_LT(p.y, 1.0f);

    // Renderer to world units: × 100 + 0.1, truncated toward zero.
    SizedRenderer unit(2, 2);
    GX::View identity;
    identity.m_fNear = 0, identity.m_fFar = 1;
    identity.m_mProj = Matrix44::Identity();
    identity.m_mView = Matrix44::Translation(-0.0149f, 0.5f, -1.0f);
    TAV::Point w;
    identity.ScreenToGamePos(TAV::Point(1, 1), w);
    EXPECT_EQ(w, TAV::Point(1, -49, 100));

    TAV::Box box;
    GX::GetBackBufferBox(box);
    EXPECT_EQ(box.max, TAV::Point(2, 2));
}

// The frame build applies a view's unchanged camera again on its worker while a script projects
// points through the same view: the script never sees a matrix half rebuilt.
TEST(ViewTypes, ReapplyingTheSameCameraNeverMovesAProjectedPoint)
{
    SettingScope ortho(GX::g_nOrtho, 0);
    SizedRenderer renderer(800, 600);
    GX::View view;
    view.SetViewportAspect(TAV::Box());
    GX::LookAt({0, 0, 10}, {0, 10, 0}, {0, 0, 1}, view.m_Camera);
    view.Update();
    const TAV::Point pt(300, 2000, 200);
    TAV::Point expected;
    ASSERT_TRUE(view.GameToScreen(pt, expected));

    std::atomic<bool> bStop{false};
    std::thread build([&] {
        while (!bStop.load(std::memory_order_relaxed))
            view.Update();
    });
    int32_t nMoved = 0;
    TAV::Point moved;
    for (int i = 0; i < 200000; ++i) {
        TAV::Point s;
        view.GameToScreen(pt, s);
        if (s != expected)
            ++nMoved, moved = s;
    }
    bStop = true;
    build.join();
    EXPECT_EQ(nMoved, 0) << "last seen at " << moved.x << " " << moved.y << ", expected " << expected.x << " "
                         << expected.y;
}

// A frustum of one plane x >= 0.
GX::Frustum HalfSpace()
{
    GX::Frustum f;
    f.m_Planes[0][0] = 1;
    f.m_nPlanes = 1;
    return f;
}

TEST(ViewTypes, FrustumTestsAtThePlanesSlack)
{
    const GX::Frustum f = HalfSpace();
    const struct {
        const char* szCase;
        float fMaxX;  // the box spans x from fMaxX - 1 to fMaxX
        uint32_t uBox, uTransformed;
    } cases[] = {
        {"far corner 0.0005 inside: the box test rejects", 0.0005f, GX::kFrustumOutside, 0},
        {"far corner 0.0005 outside: the transformed test keeps", -0.0005f, GX::kFrustumOutside, 0},
        {"far corner 0.002 outside", -0.002f, GX::kFrustumOutside, GX::kFrustumOutside},
        {"straddling", 0.5f, 1, 0},
        {"inside", 2.0f, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szCase);
        const float box[6] = {c.fMaxX - 1, -1, -1, c.fMaxX, 1, 1};
        EXPECT_EQ(f.TestBox(box, ~0u), c.uBox);
        EXPECT_EQ(f.TestTransformedBox(box, Matrix44::Identity()), c.uTransformed);
        EXPECT_EQ(f.TestBox(box, 0), 0u);  // no planes to test
    }
    // A transform moves the box in: its local plane follows the matrix.
    const float box[6] = {-2, -1, -1, -1, 1, 1};
    EXPECT_EQ(f.TestTransformedBox(box, Matrix44::Translation(5, 0, 0)), 0u);

    const struct {
        float fCentreX;
        uint32_t uExpected;
    } spheres[] = {{-1.002f, GX::kFrustumOutside}, {-1.0005f, 0}, {3, 0}};
    for (const auto& c : spheres) {
        SCOPED_TRACE(c.fCentreX);
        const float sphere[4] = {c.fCentreX, 0, 0, 1};
        EXPECT_EQ(f.TestSphere(sphere), c.uExpected);
    }
    // The bounding sphere rejects what lies beyond it.
    GX::Frustum bounded = f;
    bounded.m_vSphereCenter[0] = 10, bounded.m_fSphereRadius = 2;
    const float far[4] = {20, 0, 0, 1}, near[4] = {12.5f, 0, 0, 1};
    EXPECT_EQ(bounded.TestSphere(far), GX::kFrustumOutside);
    EXPECT_EQ(bounded.TestSphere(near), 0u);
}

TEST(ViewTypes, FrustumFromViewMatchesTheViewProjectionColumns)
{
    SettingScope ortho(GX::g_nOrtho, 0);
    GX::View view;
    view.m_fAspect = 1.5f;
    view.SetFovX(100);
    GX::LookAt({3, 4, 5}, {10, -2, 1}, {0, 0, 1}, view.m_Camera);
    view.Update();
    GX::Frustum f;
    f.FromView(view);
    ASSERT_EQ(f.m_nPlanes, 6u);
    EXPECT_EQ(f.m_bFromView, 1);

    // view × projection in double: the far plane's column difference cancels badly in float.
    glm::dmat4 vp(0.0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                vp[c][r] += double(view.m_mView(r, k)) * double(view.m_mProj(k, c));
    const glm::dvec4 w = vp[3];
    // near, left, right, bottom, top, far
    const glm::dvec4 expected[6] = {vp[2], w + vp[0], w - vp[0], w + vp[1], w - vp[1], w - vp[2]};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const glm::dvec4 e = expected[i] / glm::length(glm::dvec3(expected[i]));
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(f.m_Planes[i][k], e[k], 1e-5 * std::max(1.0, std::fabs(e[k])));
    }

    // In the orthographic modes nothing is culled.
    SettingScope mode(GX::g_nOrtho, 1);
    f.FromView(view);
    EXPECT_EQ(f.m_nPlanes, 0u);
    const float box[6] = {1e6f, 1e6f, 1e6f, 1e6f + 1, 1e6f + 1, 1e6f + 1};
    EXPECT_EQ(f.TestBox(box, ~0u), 0u);
}

// Property: a box or sphere holding a point inside every plane is never rejected.
TEST(ViewTypes, VolumesWithAPointInsideAreNeverRejected)
{
    SettingScope ortho(GX::g_nOrtho, 0);
    GX::View view;
    view.SetFovY(70);
    GX::LookAt({0, 0, 0}, {1, 2, 0.5f}, {0, 0, 1}, view.m_Camera);
    view.Update();
    GX::Frustum f;
    f.FromView(view);
    // A 28-plane volume: the view's six planes, then random planes through a point kept inside.
    GX::Frustum many = f;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    const Vec3f anchor{10, 20, 5};
    while (many.m_nPlanes < GX::Frustum::kMaxPlanes) {
        const Vec3f n = Vec3f::Normalize({u(rng), u(rng), u(rng)});
        float* p = many.m_Planes[many.m_nPlanes++];
        p[0] = n.x, p[1] = n.y, p[2] = n.z, p[3] = -n.Dot(anchor) + 30;
    }
    std::uniform_real_distribution<float> pos(-100, 100), size(0, 20);
    int nInside = 0;
    for (int i = 0; i < 20000; ++i) {
        const Vec3f p{pos(rng), pos(rng), pos(rng)};
        for (const GX::Frustum* pF : {&f, &many}) {
            bool bInside = true;
            for (uint32_t k = 0; k < pF->m_nPlanes; ++k) {
                const float* q = pF->m_Planes[k];
                bInside = bInside && q[0] * p.x + q[1] * p.y + q[2] * p.z + q[3] >= 0.001f;
            }
            if (!bInside)
                continue;
            ++nInside;
            const float box[6] = {p.x - size(rng), p.y - size(rng), p.z - size(rng), p.x + size(rng), p.y + size(rng), p.z + size(rng)};
            const float sphere[4] = {p.x + u(rng), p.y + u(rng), p.z, std::max(2.0f, size(rng))};
            ASSERT_NE(pF->TestBox(box, ~0u), GX::kFrustumOutside);
            ASSERT_NE(pF->TestTransformedBox(box, Matrix44::Identity()), GX::kFrustumOutside);
            ASSERT_NE(pF->TestSphere(sphere), GX::kFrustumOutside);
        }
    }
    EXPECT_GT(nInside, 100);
}

TEST(ViewTypes, PlaneSetsCopyAppendAndClear)
{
    GX::Frustum a = HalfSpace(), b;
    b.m_nPlanes = 3;
    for (int i = 0; i < 3; ++i)
        b.m_Planes[i][3] = float(i + 1);
    b.m_fSphereRadius = 4;
    a.AppendPlanes(b);
    EXPECT_EQ(a.m_nPlanes, 4u);
    EXPECT_EQ(a.m_Planes[3][3], 3.0f);
    a.m_bFromView = 1;
    a.CopyPlanes(b, 0b101);
    EXPECT_EQ(a.m_nPlanes, 2u);
    EXPECT_EQ(a.m_Planes[1][3], 3.0f);
    EXPECT_EQ(a.m_fSphereRadius, 4.0f);
    EXPECT_EQ(a.m_bFromView, 0);
    a.Clear();
    EXPECT_EQ(a.m_nPlanes, 0u);
    EXPECT_EQ(a.m_Planes[1][3], 3.0f);  // kept
    a.Reset();
    EXPECT_EQ(a.m_Planes[1][3], 0.0f);
}

TEST(ViewTypes, GeometricHelpers)
{
    const Vec3f t0{0, 0, 0}, t1{1, 0, 0}, t2{0, 1, 0};
    const struct {
        const char* szCase;
        Vec3f origin, dir;
        bool bHit;
        Vec3f at;
    } rays[] = {
        {"down onto the triangle", {0.25f, 0.25f, 5}, {0, 0, -2}, true, {0.25f, 0.25f, 0}},
        {"origin on the triangle: t = 0", {0.25f, 0.25f, 0}, {0, 0, 1}, true, {0.25f, 0.25f, 0}},
        {"parallel to its plane", {0.25f, 0.25f, 1}, {1, 0, 0}, false, {}},
        {"pointing away", {0.25f, 0.25f, 5}, {0, 0, 1}, false, {}},
        {"beside it", {0.75f, 0.75f, 5}, {0, 0, -1}, false, {}},
    };
    for (const auto& c : rays) {
        SCOPED_TRACE(c.szCase);
        Vec3f at{-9, -9, -9};
        EXPECT_EQ(GX::IntersectRayTriangle(t2, t1, t0, c.origin, c.dir, &at), c.bHit);
        if (c.bHit) {
            EXPECT_NEAR(at.x, c.at.x, 1e-6f);
            EXPECT_NEAR(at.z, c.at.z, 1e-6f);
        }
        EXPECT_EQ(GX::IntersectRayTriangle(t2, t1, t0, c.origin, c.dir, nullptr), c.bHit);
    }

    const struct {
        float fYaw, fPitch;
        TAV::Vec4f expected;
    } directions[] = {
        {90, 0, {0, 1, 0, 1}},        {0, 90, {0, 0, -1, 1}},   {180, 0, {-1, 0, 0, 1}},
        {0, -10, {1, 0, 0, 1}},       {400, 0, {1, 0, 0, 1}},  {45, 45, {0.5f, 0.5f, -0.70710678f, 1}},
    };
    for (const auto& c : directions) {
        SCOPED_TRACE(testing::Message() << c.fYaw << " " << c.fPitch);
        TAV::Vec4f d;
        GX::DirectionFromYawPitch(d, c.fYaw, c.fPitch);
        EXPECT_NEAR(d.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(d.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(d.z, c.expected.z, 1e-6f);
        EXPECT_EQ(d.w, 1.0f);
    }

    const float box[6] = {0, 0, 0, 1, 2, 3};
    EXPECT_EQ(GX::BoxDistanceSq(box, {0.5f, 1, 1}), 0.0f);
    EXPECT_EQ(GX::BoxDistanceSq(box, {-1, 4, 1}), 1.0f + 4.0f);
    float moved[6] = {0, 0, 0, 1, 2, 3};
    GX::TransformBox(Matrix44::RotationZ(3.14159265f / 2), moved);
    EXPECT_NEAR(moved[0], -2.0f, 1e-5f);
    EXPECT_NEAR(moved[3], 0.0f, 1e-5f);
    EXPECT_NEAR(moved[4], 1.0f, 1e-5f);
    EXPECT_TRUE(GX::IsBehindPlane({0, 0, 1}, {0, 0, 1}, {5, 5, 1.00005f}));
    EXPECT_FALSE(GX::IsBehindPlane({0, 0, 1}, {0, 0, 1}, {5, 5, 1.001f}));
}

}  // namespace
