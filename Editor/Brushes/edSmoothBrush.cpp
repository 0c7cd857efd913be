// The smoothing brush: the camera region, the smoothing kernel, the stroke steps and the shore test.
#include "Editor/Brushes/edSmoothBrush.h"

#include <algorithm>
#include <cmath>

#include "Editor/Core/edEditor.h"
#include "Orb/World/FrameController.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Terminal/tmInput.h"

namespace EDIT {

namespace {

constexpr int32_t kVKeyLeftShift = 0xA0;
constexpr int32_t kVKeyRightShift = 0xA1;

// exp(-(dx^2 + dy^2) / 4) by the squared distance 0..18.
float KernelWeight(int dx, int dy)
{
    // For offsets of -3..3 the squared distance can only be 0, 1, 2, 4, 5, 8, 9, 10, 13 or 18, so
    // the default serves the four corners alone. A wider kernel needs new cases, or its far cells
    // would all get the corner weight.
    switch (dx * dx + dy * dy) {
    case 0: return 1.0f;
    case 1: return 0.7788f;
    case 2: return 0.60653f;
    case 4: return 0.36788f;
    case 5: return 0.2865f;
    case 8: return 0.13534f;
    case 9: return 0.1054f;
    case 10: return 0.08208f;
    case 13: return 0.03877f;
    default: return 0.01111f;  // 18
    }
}

int64_t Centi(float f)
{
    // The conversion truncates; the added 0.1 lifts a product that lands just short of a whole
    // number, so 114.99999 still gives 115.
    return int64_t(f * 100.0f + 0.1f);
}

}  // namespace

VertexRegion SmoothingRegion(const TAV::Vec3f& eye, const TAV::Vec3f& forward)
{
    const int64_t x0 = Centi(eye.x), y0 = Centi(eye.y);
    int64_t x1 = Centi(eye.x + forward.x * 10.0f), y1 = Centi(eye.y + forward.y * 10.0f);
    // A view straight along y would leave dx at 0, and dx divides below.
    if (x1 == x0)
        x1 = x0 + 1;
    if (y1 == y0)
        y1 = y0 + 1;
    const int64_t h = Centi(eye.z);
    // The reach grows with the eye's height in whole steps of 10000: heights up to 19999 use 1,
    // 25000 gives 2 and so R = 21000.
    const int64_t m = h <= 10000 ? 1 : h / 10000;
    const int64_t R = 10500 * m;
    const int64_t dx = x1 - x0, e = y0 - y1;
    const int64_t q = (e * e) / (dx * dx);
    // The two points lie on the line through the eye perpendicular to the view, each about R from
    // it; D is their offset along y. An eye at the origin looking along +x gives q = 0, D = 10500
    // and the points (-10, 10500) and (10, -10500).
    const double D = std::sqrt(double(R * R) / double(q + 1));
    const int64_t b = (x0 * dx - y0 * e) / dx;
    const int64_t yPlus = int64_t(double(y0) + D);
    const int64_t xPlus = int64_t(double(b) + double(e) * (double(y0) + D) / double(dx));
    const int64_t yMinus = int64_t(double(y0) - D);
    const int64_t xMinus = int64_t(double(b) + double(e) * (double(y0) - D) / double(dx));
    VertexRegion r;
    // For that same view the box becomes x -31510..31490 and y -42000..21000.
    r.x0 = int32_t(std::min(xPlus - 3 * R, xMinus));
    r.x1 = int32_t(std::max(xPlus + 3 * R, xMinus));
    r.y0 = int32_t(std::min(yPlus, yMinus - 3 * R));
    r.y1 = int32_t(std::max(yPlus, yMinus + 3 * R));
    return r;
}

void SmoothHeightBrush::Attach(ORB::Terrain* pTerrain)
{
    Detach();
    TerrainBrushBase::Attach(pTerrain);
    // The base Attach calls the virtual Detach, which frees the targets, and drops the terrain
    // when the grid sizes don't match. So the allocation comes after it and tests the member, not
    // the argument.
    if (m_pTerrain)
        m_Targets.assign(size_t(m_pTerrain->GetHMapWidth()) * size_t(m_pTerrain->GetHMapHeight()), kNoTarget);
}

void SmoothHeightBrush::Detach()
{
    TerrainBrushBase::Detach();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint16_t>().swap(m_Targets);
}

void SmoothHeightBrush::ComputeTargets(const VertexRegion& worldRegion)
{
    const int32_t nW = m_pTerrain->GetHMapWidth(), nH = m_pTerrain->GetHMapHeight();
    const int32_t x0 = std::max(worldRegion.x0 / ORB::Terrain::HTILE_SIZE, 0);
    const int32_t y0 = std::max(worldRegion.y0 / ORB::Terrain::HTILE_SIZE, 0);
    // With the exclusive loops below, the grid's last column and row never get a target.
    const int32_t x1 = std::min(worldRegion.x1 / ORB::Terrain::HTILE_SIZE, nW - 1);
    const int32_t y1 = std::min(worldRegion.y1 / ORB::Terrain::HTILE_SIZE, nH - 1);
    const uint16_t* pHeights = m_pTerrain->m_pHeightMap;
    const int64_t nCount = int64_t(nW) * nH;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            // The weighted mean is summed as differences from the centre's height in double: a
            // float sum of the heights themselves often lands just below the height of flat
            // ground (about one height in seven), which would sink by one at every stroke.
            const size_t uCentre = size_t(y) * size_t(nW) + size_t(x);
            const double dCentre = pHeights[uCentre];
            double dSum = 0.0, dWeights = 0.0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    // Neighbours by linear index: past a row's end lies the next row's start.
                    const int64_t i = int64_t(y + dy) * nW + (x + dx);
                    // Skipped neighbours add nothing to dWeights either, so the mean near the
                    // first and last rows isn't pulled toward zero.
                    if (i < 0 || i >= nCount)
                        continue;
                    const double k = KernelWeight(dx, dy);
                    dWeights += k;
                    dSum += k * (double(pHeights[i]) - dCentre);
                }
            // With a centre of 100, one direct neighbour at 200 and the rest at 100, this is 100 +
            // 77.88 / 12.279, stored as 106. The height map itself isn't written, so later
            // vertices still average unsmoothed heights.
            m_Targets[uCentre] = uint16_t(int32_t(std::floor(dCentre + dSum / dWeights)));
        }
}

void SmoothHeightBrush::BeginStroke(const TAV::Point& pos)
{
    if (!m_pTerrain)
        return;
    // Read once here, so the choice holds for the whole stroke whatever the keys do later.
    m_bProtectWater = (TAV::Terminal::GetKeyState(kVKeyLeftShift) & 1) || (TAV::Terminal::GetKeyState(kVKeyRightShift) & 1);
    StartStroke(pos, kStrengthSmooth);
    // Targets of the previous stroke must not survive: the camera may have moved, and vertices
    // outside the new region have to fall back to their saved height.
    std::fill(m_Targets.begin(), m_Targets.end(), kNoTarget);
    GX::FrameController* pCamera = ORB::g_pViewsLayout ? ORB::g_pViewsLayout->GetCurrentCamera() : nullptr;
    const GX::CameraFrame* pFrame = pCamera ? pCamera->GetView() : nullptr;
    if (pFrame && pFrame->IsValid()) {
        const TAV::Vec3f eye{pFrame->m_Translation[0], pFrame->m_Translation[1], pFrame->m_Translation[2]};
        const TAV::Vec3f forward{pFrame->m_Rotation[6], pFrame->m_Rotation[7], pFrame->m_Rotation[8]};
        ComputeTargets(SmoothingRegion(eye, forward));
    }
    // Starting and ending at the same point makes the first tick stamp a disc, so a click without
    // a drag already smooths.
    m_Last = pos;
    OnTick(pos);
    MarkBrushOperationExecuted();
}

void SmoothHeightBrush::OnTick(const TAV::Point& pos)
{
    // nInvalidZ in x marks a missing position; such a tick leaves m_Last alone, so the next valid
    // one joins up from there.
    if (!m_pTerrain || pos.x == TAV::nInvalidZ || m_Last.x == TAV::nInvalidZ)
        return;
    // Weights add up on each call even when the position hasn't moved, which is how holding the
    // button keeps smoothing.
    TAV::Box segment = StampSegment(m_Last, pos, &CombineSmoothVertexWeight, &CombinePassWeight<kStrengthSmooth>);
    CommitPullSegment(segment);
    m_Last = pos;
    // Done after the commit, when the heights are written and the segment has grown by the water
    // touched.
    if (ORB::Realm* pRealm = ORB::GameSession::GetRealm())
        pRealm->InvalidateObjectsZ(segment, true);
}

bool SmoothHeightBrush::IsShore(int32_t x, int32_t y) const
{
    const int32_t nW = m_pTerrain->GetHMapWidth();
    const int h = m_pTerrain->m_pHeightMap[size_t(y) * size_t(nW) + size_t(x)];
    for (int j = -3; j <= 3; ++j)
        for (int i = -3; i <= 3; ++i) {
            const TAV::Point at((x + i) * ORB::Terrain::HTILE_SIZE, (y + j) * ORB::Terrain::HTILE_SIZE);
            // Water is compared with the ground at the centre vertex, not at the sampled point,
            // and water exactly level with it counts as shore.
            if (ORB::SampleHeightMap(at, ORB::Terrain::WTILE_SIZE, m_pTerrain->m_pWaterHeightMap,
                                     m_pTerrain->GetWMapWidth(), m_pTerrain->GetWMapHeight()) >= h)
                return true;
        }
    return false;
}

void SmoothHeightBrush::Apply()
{
    if (!m_pTerrain)
        return;
    WriteHeights([&](int32_t x, int32_t y, size_t i, float& f) {
        if (m_bProtectWater && IsShore(x, y))
            return false;
        const float fSaved = float(m_pSavedHeights[i]);
        // Blends from the height saved at the stroke's start, not the current one, so repeated
        // writes don't compound. Saved 1000 and target 1100 give 1025 at weight 0.25 and 1100 at
        // weight 1, where the vertex stops.
        f = m_Targets[i] == kNoTarget ? fSaved : float(int32_t(m_Targets[i]) - int32_t(m_pSavedHeights[i])) * m_pVertexWeights[i] + fSaved;
        return true;
    });
}

}  // namespace EDIT
