// Tests of the shape displacers: ring radii and area share, the regular circle and segment, the swept segment's steps, the sphere shell and the poly line from the owner's values.
#include "Gx/Particles/gxParShapeDisplacers.h"

#include "Gx/Render/gxCodeRenderObj.h"
#include "ParticleMotionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace GX::Particles;
using TAV::Vec3f;

class ShapeDisplacerTest : public TEST::ParticleMotionFixture {
protected:
    // The offsets n new particles at the origin receive.
    static std::vector<Vec3f> Place(Behavior& b, int n)
    {
        std::vector<Vec3f> out;
        for (int i = 0; i < n; ++i) {
            GX::Particle p = Selected();
            b.BirthRun(&p, 1, 0, nullptr);
            out.push_back(p.pos);
        }
        return out;
    }
    static float Length(const Vec3f& v) { return std::sqrt(v.Length2()); }
};

void ExpectNearVec(const Vec3f& a, const Vec3f& b, float fTolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, fTolerance);
    EXPECT_NEAR(a.y, b.y, fTolerance);
    EXPECT_NEAR(a.z, b.z, fTolerance);
}

TEST_F(ShapeDisplacerTest, CircleRadiiAndAreaShare)
{
    const struct {
        const char* szFields;
        float fInner, fOuter;
        float fShareWithin1;  // of particles within radius 1, -1 unchecked
    } cases[] = {
        // Radii given the wrong way round are swapped.
        {"inner_radius = 2000, outer_radius = 1000", 1.0f, 2.0f, -1.0f},
        {"inner_radius = 1000, outer_radius = 2000", 1.0f, 2.0f, -1.0f},
        // Even over the disc's area: radius 1 holds a quarter of radius 2's area.
        {"inner_radius = 0, outer_radius = 2000, distribution = 50", 0.0f, 2.0f, 0.25f},
        // Uniform in radius: half of them.
        {"inner_radius = 0, outer_radius = 2000", 0.0f, 2.0f, 0.5f},
        // Negative radii become 0.
        {"inner_radius = -500, outer_radius = -100", 0.0f, 0.0f, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szFields);
        auto* b = Load<DisplacerCircle>(std::string("class = 'DisplacerCircle', bins = 'A', ") + c.szFields);
        ASSERT_NE(b, nullptr);
        int nWithin = 0;
        const std::vector<Vec3f> placed = Place(*b, 10000);
        for (const Vec3f& v : placed) {
            const float r = Length(v);
            ASSERT_GE(r, c.fInner - 1e-4f);
            ASSERT_LE(r, c.fOuter + 1e-4f);
            ASSERT_NEAR(v.z, 0.0f, 1e-5f);  // a zero normal: the ring lies in the x-y plane
            nWithin += r <= 1.0f ? 1 : 0;
        }
        if (c.fShareWithin1 >= 0.0f) {
            EXPECT_NEAR(float(nWithin) / 10000.0f, c.fShareWithin1, 0.02f);
        }
    }
}

TEST_F(ShapeDisplacerTest, CircleNormalAndEllipse)
{
    // A normal along x uses the helper axis (0, 1, 0): the ring lies in the y-z plane.
    auto* b = Load<DisplacerCircle>("class = 'DisplacerCircle', bins = 'A', normal = point(100, 0, 0), "
                                    "inner_radius = 1000, outer_radius = 1000, position = point(0, 0, 500)");
    ASSERT_NE(b, nullptr);
    for (const Vec3f& v : Place(*b, 500)) {
        ASSERT_NEAR(v.x, 0.0f, 1e-5f);
        ASSERT_NEAR(Length(v - Vec3f{0, 0, 5}), 1.0f, 1e-4f);
    }
    // secondary_radius 0.5 with outer 1 squeezes the ring to half along the second tangent.
    b = Load<DisplacerCircle>("class = 'DisplacerCircle', bins = 'A', inner_radius = 1000, outer_radius = 1000, "
                              "secondary_radius = 500");
    ASSERT_NE(b, nullptr);
    float fMax1 = 0.0f, fMax2 = 0.0f;
    for (const Vec3f& v : Place(*b, 2000)) {
        fMax1 = std::max(fMax1, std::fabs(v.Dot(b->m_tangent1)));
        fMax2 = std::max(fMax2, std::fabs(v.Dot(b->m_tangent2)));
    }
    EXPECT_NEAR(fMax1, 1.0f, 0.01f);
    EXPECT_NEAR(fMax2, 0.5f, 0.01f);
}

TEST_F(ShapeDisplacerTest, RegularShapesWalkTheirPoints)
{
    const float h = std::sqrt(0.5f);
    const struct {
        const char* szFields;
        std::vector<Vec3f> expected;
    } cases[] = {
        {"class = 'DisplacerCircleRegular', segments = 4, radius = 1000", {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}}},
        // normal_rotation in tenths of a degree: 450 turns the points by 45 degrees.
        {"class = 'DisplacerCircleRegular', segments = 4, radius = 1000, normal_rotation = 450",
         {{h, h, 0}, {-h, h, 0}, {-h, -h, 0}, {h, -h, 0}}},
        {"class = 'DisplacerCircleRegular', segments = 0, radius = 1000", {{0, 0, 0}, {0, 0, 0}}},
        // The index advances before use: 0, then +1, then −1.
        {"class = 'DisplacerLineRegular', segments = 3, length = 2000", {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 0}}},
        {"class = 'DisplacerLineRegular', segments = 1, length = 2000, direction = point(0, 300, 0), "
         "position = point(0, 0, 100)",
         {{0, -1, 1}, {0, -1, 1}}},
        {"class = 'DisplacerLineRegular', segments = 0, length = 2000", {{0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szFields);
        auto* b = Load<Behavior>(std::string(c.szFields) + ", bins = 'A'");
        ASSERT_NE(b, nullptr);
        const std::vector<Vec3f> placed = Place(*b, int(c.expected.size()));
        for (size_t i = 0; i < placed.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectNearVec(placed[i], c.expected[i]);
        }
    }
}

TEST_F(ShapeDisplacerTest, LineSweepKeepsItsSpeedWhateverTheUpdates)
{
    // 1 m/s on a 2 m segment with 0.1 s steps: 0.05 of the segment per step.
    const char* szFields = "class = 'DisplacerLine', bins = 'A', position1 = point(0, 0, 0), "
                           "position2 = point(200, 0, 0), spread = 'Ping-pong', speed = 1000";
    auto* b = Load<DisplacerLine>(szFields);
    ASSERT_NE(b, nullptr);
    std::unique_ptr<Behavior> oneByOne(b->Clone()), tenAtOnce(b->Clone());
    auto* pOne = static_cast<DisplacerLine*>(oneByOne.get());
    auto* pTen = static_cast<DisplacerLine*>(tenAtOnce.get());
    auto pObject = StepObject(0.1f);
    const TAV::Matrix44 id = TAV::Matrix44::Identity();
    float fHighest = 0.0f;
    bool bTurned = false;
    for (int nUpdate = 0; nUpdate < 4; ++nUpdate) {
        pObject->m_updateSteps = 1;
        for (int i = 0; i < 10; ++i) {
            const float fBefore = pOne->m_sweep;
            pOne->BeginUpdate(pObject.get(), id, id, id);
            EXPECT_NEAR(std::fabs(pOne->m_sweep - fBefore), 0.05f, 1e-4f) << nUpdate << " " << i;
            fHighest = std::max(fHighest, pOne->m_sweep);
            bTurned |= pOne->m_sweep < fBefore;
        }
        pObject->m_updateSteps = 10;
        pTen->BeginUpdate(pObject.get(), id, id, id);
        EXPECT_FLOAT_EQ(pTen->m_sweep, pOne->m_sweep) << nUpdate;
    }
    EXPECT_FLOAT_EQ(fHighest, 1.0f);
    EXPECT_TRUE(bTurned);
    // Back at the start after 40 steps, and it turns there too.
    EXPECT_NEAR(pOne->m_sweep, 0.0f, 1e-4f);
    pObject->m_updateSteps = 1;
    pOne->BeginUpdate(pObject.get(), id, id, id);
    EXPECT_NEAR(pOne->m_sweep, 0.05f, 1e-4f);
    // An update without steps leaves the sweep.
    pObject->m_updateSteps = 0;
    const float fSweep = pOne->m_sweep;
    pOne->BeginUpdate(pObject.get(), id, id, id);
    EXPECT_EQ(pOne->m_sweep, fSweep);

    // New particles lie on the stretch swept by the last update.
    for (const Vec3f& v : Place(*pTen, 200)) {
        ASSERT_GE(v.x, 2.0f * std::min(pTen->m_previousSweep, pTen->m_sweep) - 1e-4f);
        ASSERT_LE(v.x, 2.0f * std::max(pTen->m_previousSweep, pTen->m_sweep) + 1e-4f);
    }

    // "Cycle" starts over at 0.
    auto* c = Load<DisplacerLine>("class = 'DisplacerLine', bins = 'A', position1 = point(0, 0, 0), "
                                  "position2 = point(200, 0, 0), spread = 'Cycle', speed = 1000");
    ASSERT_NE(c, nullptr);
    c->AdvanceSweep(19, 0.1f);
    EXPECT_NEAR(c->m_sweep, 0.95f, 1e-4f);
    c->AdvanceSweep(2, 0.1f);
    EXPECT_LT(c->m_sweep, 0.1f);
}

TEST_F(ShapeDisplacerTest, RandomLineAndSphereStayOnTheirShapes)
{
    auto* line = Load<DisplacerLine>("class = 'DisplacerLine', bins = 'A', position1 = point(0, 100, 0), "
                                     "position2 = point(0, 300, 0), spread = 'Random'");
    ASSERT_NE(line, nullptr);
    for (const Vec3f& v : Place(*line, 300)) {
        ASSERT_GE(v.y, 1.0f);
        ASSERT_LE(v.y, 3.0f);
    }
    auto* sphere = Load<DisplacerSphere>("class = 'DisplacerSphere', bins = 'A', position = point(0, 0, 100), "
                                         "inner_radius = 3000, outer_radius = 1000");
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->m_distribution.m_value, 100);
    for (const Vec3f& v : Place(*sphere, 500)) {
        const float r = Length(v - Vec3f{0, 0, 1});
        ASSERT_GE(r, 1.0f - 1e-4f);
        ASSERT_LE(r, 3.0f + 1e-4f);
    }
}

class PolyLineTest : public ShapeDisplacerTest {
protected:
    DisplacerPolyLine* LoadLine(const std::string& sExtra = "")
    {
        return Load<DisplacerPolyLine>("class = 'DisplacerPolyLine', bins = 'A'" + sExtra);
    }
    static void Apply(DisplacerPolyLine& b, std::vector<int32_t> words)
    {
        words.resize(kDynamicWords);
        b.SetPoints(DynamicValues(words.data(), words.size()));
    }
    static void Ready(DisplacerPolyLine& b)
    {
        const TAV::Matrix44 id = TAV::Matrix44::Identity();
        b.BeginUpdate(nullptr, id, id, id);
    }
};

TEST_F(PolyLineTest, ParticlesBeforeTheFirstUpdateDie)
{
    DisplacerPolyLine* b = LoadLine();
    ASSERT_NE(b, nullptr);
    Apply(*b, {0, 0, 2, 0, 0, 100, 0});
    GX::Particle p = Selected();
    b->BirthRun(&p, 1, 0, nullptr);
    EXPECT_EQ(p.lifeTime, -1);
    Ready(*b);
    p = Selected();
    b->BirthRun(&p, 1, 0, nullptr);
    EXPECT_EQ(p.lifeTime, INT32_MAX);
}

TEST_F(PolyLineTest, CountsFromTheValues)
{
    // The bad counts are reported, once for the behaviour.
    const struct {
        const char* szName;
        std::vector<int32_t> words;
        size_t uPoints;
        bool bReported;
    } cases[] = {
        // A closed square: the last point repeats the first.
        {"closed polygon", {0, 0, 4, 0, 0, 100, 0, 100, 100, 0, 100}, 5, false},
        // Only the four points inside the eleven words are read.
        {"count past the values", {0, 0, 7, 0, 0, 100, 0, 100, 100, 0, 100}, 5, true},
        {"zero keeps the old line", {0, 0, 0}, 5, true},
        // A handle that names no list gives no points, never a memory access.
        {"unknown handle", {0, 0, -1, 0x12345678, 0x7FFF0001}, 0, true},
    };
    DisplacerPolyLine* b = LoadLine();
    ASSERT_NE(b, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        Apply(*b, c.words);
        ASSERT_EQ(b->m_points.size(), c.uPoints);
        EXPECT_EQ(b->m_reported, c.bReported);
        if (c.uPoints) {
            ExpectNearVec(b->m_points.back().m_local, b->m_points.front().m_local);
            EXPECT_FLOAT_EQ(b->m_points.back().m_length, 4.0f);
        }
    }
    // No points: nothing happens to a new particle.
    Ready(*b);
    GX::Particle p = Selected({7, 8, 9});
    b->BirthRun(&p, 1, 0, nullptr);
    ExpectNearVec(p.pos, {7, 8, 9});
}

TEST_F(PolyLineTest, ListsFromTheMarkerTable)
{
    const int32_t hPoints = GX::RegisterMarkerPoints({{0, 0, 0}, {400, 0, 0}});
    const int32_t hScales = GX::RegisterMarkerColors({100, 300});
    DisplacerPolyLine* b = LoadLine(", emit_start = 2500, emit_end = 7500");
    ASSERT_NE(b, nullptr);
    Apply(*b, {0, 0, -1, hPoints, hScales});
    ASSERT_EQ(b->m_points.size(), 2u);
    ASSERT_EQ(b->m_scales.size(), 2u);
    Ready(*b);
    // The middle half of the 4 m line, its size scaled between 100 % and 300 % by the place.
    for (int i = 0; i < 300; ++i) {
        GX::Particle p = Selected({5, 5, 5});
        b->BirthRun(&p, 1, 0, nullptr);
        ASSERT_GE(p.pos.x, 1.0f - 1e-4f);
        ASSERT_LE(p.pos.x, 3.0f + 1e-4f);
        ASSERT_EQ(p.pos.y, 0.0f);
        ASSERT_NEAR(p.sizeX, 1.0f + p.pos.x / 2.0f, 1e-4f);
    }
    // A released handle is stale: no points.
    GX::ReleaseMarkerList(hPoints);
    GX::ReleaseMarkerList(hScales);
    Apply(*b, {0, 0, -1, hPoints, hScales});
    EXPECT_TRUE(b->m_points.empty());
}

}  // namespace
