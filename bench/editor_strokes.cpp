// The terrain brushes' cost per stroke on a 1025 x 1025 map: a 200-segment diagonal change-height drag, a smoothing stroke, a type stroke and a make-path stroke, each against a plain loop that stamps the same capsule over each segment's bounding box into a copy of the map.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Brushes/edHeightBrush.h"
#include "Editor/Brushes/edPathBrush.h"
#include "Editor/Brushes/edSmoothBrush.h"
#include "Editor/Brushes/edTypeBrush.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Realm.h"
#include "Orb/World/ViewsLayout.h"
#include "RatioReporter.h"

namespace {

// Builds a realm with a patterned height map, drives four editor brushes along the same diagonal
// drag and divides each one's time by that of a hand-written peer run in the same round. The
// brushes work on the live terrain through BrushStroke, which undoes each stroke; the peers work
// on vectors copied from the terrain before the first stroke. Both sides take their path from
// DragPoint, and the radius, rate, height change and type that main sets on the editor have to
// agree with the peers' constants. The global pointers are set before the editor is created and
// cleared after its Done.
constexpr int kSide = 1025;
constexpr int kSegments = 200;
// In map units, five vertex spacings of 300. The peers give full weight up to half of it, 750.
constexpr int kRadius = 1500;
constexpr int kRounds = 7;
constexpr int kHeightChange = 600;

// Point i of the drag, two vertex spacings further along each axis than the last. Point 200 is at
// 150000, well inside the 307200 units that 1024 spacings cover, so the bounds in the peers' boxes
// do not cut the capsule.
TAV::Point DragPoint(int i)
{
    return TAV::Point(30000 + i * 600, 30000 + i * 600);
}

// The peer: a copy of the heights, then per segment the capsule's weights (1 within half the
// radius, falling linearly to 0 at the radius) accumulated and capped in a float grid, and every
// vertex of the segment's box rewritten from its saved height, all with float distances.
double PlainStroke(const std::vector<uint16_t>& saved, std::vector<uint16_t>& heights, std::vector<float>& weights,
                   float fRate, int nChangeOrSmooth)
{
    // The clock starts before the two fills, so the peer's time includes preparing its buffers.
    const auto t0 = std::chrono::steady_clock::now();
    // The copy of the heights it writes into, and its weights, fresh for the stroke.
    std::copy(saved.begin(), saved.end(), heights.begin());
    std::fill(weights.begin(), weights.end(), 0.0f);
    const float r = kRadius / 2, R = kRadius;
    for (int i = 0; i <= kSegments; ++i) {
        // A segment reaches back two points, so neighbours overlap by one step and a vertex near
        // the line gathers weight from several of them. For i = 0 both ends are the same point and
        // the stamp is a disc.
        const TAV::Point a = DragPoint(std::max(i - 2, 0)), b = DragPoint(i);
        // The box in vertex indices, with both ends included. For the segment from 30000 to 31200
        // it runs from 28500 / 300 = 95 to 32700 / 300 = 109, which is 15 vertices a side.
        const int x0 = std::max((std::min(a.x, b.x) - kRadius) / 300, 0);
        const int y0 = std::max((std::min(a.y, b.y) - kRadius) / 300, 0);
        const int x1 = std::min((std::max(a.x, b.x) + kRadius) / 300, kSide - 1);
        const int y1 = std::min((std::max(a.y, b.y) + kRadius) / 300, kSide - 1);
        const float dx = float(b.x - a.x), dy = float(b.y - a.y), len2 = dx * dx + dy * dy;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float px = float(x * 300 - a.x), py = float(y * 300 - a.y);
                // The position of the nearest point along the segment, held to 0..1 so that the
                // capsule has round ends. A segment of no length takes 0, which avoids dividing by
                // zero.
                const float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0.0f;
                const float ex = px - t * dx, ey = py - t * dy;
                const float d = std::sqrt(ex * ex + ey * ey);
                const size_t k = size_t(y) * kSide + x;
                if (d <= R) {
                    // At a distance of 1125 the weight is 1 - (1125 - 750) / 750 = 0.5.
                    const float w = d <= r ? 1.0f : 1.0f - (d - r) / (R - r);
                    weights[k] = std::min(weights[k] + fRate * w, 1.0f);
                }
                // The target comes from the saved height, not from the one being written, so
                // passing over a vertex again raises its weight without compounding the change.
                // Mode 0 aims at half the saved height and reads no neighbours.
                const float target = nChangeOrSmooth ? float(saved[k]) + kHeightChange : float(saved[k]) * 0.5f;
                // Runs for the whole box, also outside the radius: a vertex of weight 0 gets its
                // saved height back, and one weighted earlier gets the same result again. A saved
                // 2000 with target 2600 and weight 0.1 becomes 2060. The clamp comes before the
                // cast because a float outside the range of uint16_t has no defined conversion.
                heights[k] = uint16_t(std::clamp((target - float(saved[k])) * weights[k] + float(saved[k]), 0.0f, 64999.0f));
            }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The float distance from the point (px, py) to the segment a-b.
float SegmentDistance(float px, float py, const TAV::Point& a, const TAV::Point& b)
{
    const float dx = float(b.x - a.x), dy = float(b.y - a.y), len2 = dx * dx + dy * dy;
    const float qx = px - float(a.x), qy = py - float(a.y);
    // Equal ends, as in the type peer's first segment, give 0, and the result is then the distance
    // to that single point.
    const float t = len2 > 0 ? std::clamp((qx * dx + qy * dy) / len2, 0.0f, 1.0f) : 0.0f;
    const float ex = qx - t * dx, ey = qy - t * dy;
    return std::sqrt(ex * ex + ey * ey);
}

// The type peer: per segment, the tiles whose corner lies within the radius are marked and every
// marked tile of the segment's box takes the type, in a copy of the types.
double PlainTypeStroke(const std::vector<uint8_t>& saved, std::vector<uint8_t>& types, std::vector<float>& weights,
                       int nTiles)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::copy(saved.begin(), saved.end(), types.begin());
    std::fill(weights.begin(), weights.end(), 0.0f);
    for (int i = 0; i <= kSegments; ++i) {
        const TAV::Point a = DragPoint(std::max(i - 2, 0)), b = DragPoint(i);
        const int x0 = std::max((std::min(a.x, b.x) - kRadius) / 300, 0);
        const int y0 = std::max((std::min(a.y, b.y) - kRadius) / 300, 0);
        // nTiles bounds both axes and is also the row stride, so this loop takes the type map to
        // be square.
        const int x1 = std::min((std::max(a.x, b.x) + kRadius) / 300, nTiles - 1);
        const int y1 = std::min((std::max(a.y, b.y) + kRadius) / 300, nTiles - 1);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const size_t k = size_t(y) * nTiles + x;
                // Marks are only set during a stroke, never lowered, so a tile reached by one
                // segment is still marked when the next segment's overlapping box comes to it.
                if (SegmentDistance(float(x * 300), float(y * 300), a, b) <= float(kRadius))
                    weights[k] = 1.0f;
                if (weights[k] >= 1.0f)
                    types[k] = 5;
            }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The make-path peer: per segment, each vertex within the radius nearer to it than to any earlier
// segment takes its weight and the height found at its foot on the segment's line, and the
// segment's box is rewritten from the saved heights.
double PlainPathStroke(const std::vector<uint16_t>& saved, std::vector<uint16_t>& heights, std::vector<float>& weights,
                       std::vector<float>& distances, std::vector<int32_t>& targets)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::copy(saved.begin(), saved.end(), heights.begin());
    std::fill(weights.begin(), weights.end(), 0.0f);
    // Larger than any distance on the map, so the first segment to reach a vertex always claims
    // it. The targets need no such reset: a leftover one is multiplied by weight 0 until the
    // vertex is claimed, and claiming it writes a new target.
    std::fill(distances.begin(), distances.end(), 1.0e38f);
    const float r = kRadius / 2, R = kRadius;
    // Starting at 2 keeps the two ends apart, so len2 is 2 * 1200 * 1200 = 2880000 and the
    // division by it below needs no guard.
    for (int i = 2; i <= kSegments; ++i) {
        const TAV::Point a = DragPoint(i - 2), b = DragPoint(i);
        const int x0 = std::max((std::min(a.x, b.x) - kRadius) / 300, 0);
        const int y0 = std::max((std::min(a.y, b.y) - kRadius) / 300, 0);
        const int x1 = std::min((std::max(a.x, b.x) + kRadius) / 300, kSide - 1);
        const int y1 = std::min((std::max(a.y, b.y) + kRadius) / 300, kSide - 1);
        const float dx = float(b.x - a.x), dy = float(b.y - a.y), len2 = dx * dx + dy * dy;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float d = SegmentDistance(float(x * 300), float(y * 300), a, b);
                const size_t k = size_t(y) * kSide + x;
                // A tie leaves the vertex with the earlier segment.
                if (d > R || d >= distances[k])
                    continue;
                // Not clamped, unlike the distance above: beside the round ends the foot runs on
                // along the line past the segment. For a vertex 300 to the right of a, t = 300 *
                // 1200 / 2880000 = 0.125 and the foot is 150 further than a on both axes.
                const float t = ((float(x * 300 - a.x)) * dx + (float(y * 300 - a.y)) * dy) / len2;
                const TAV::Point foot(a.x + int32_t(t * dx), a.y + int32_t(t * dy));
                distances[k] = d;
                weights[k] = d <= r ? 1.0f : 1.0f - (d - r) / (R - r);
                // Sampled from the heights being written, so a later segment sees the ground as
                // earlier ones shaped it.
                targets[k] = ORB::SampleHeightMap(foot, 300, heights.data(), kSide, kSide);
            }
        // A second pass, because the first still samples these heights. Writing them there would
        // make a target depend on the order in which the vertices are visited.
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const size_t k = size_t(y) * kSide + x;
                const float fBefore = float(saved[k]);
                // The weight lies in 0..1, so the result stays between the saved height and the
                // target and is not clamped. A saved 2000 with target 2400 and weight 0.5 gives
                // 2200.
                heights[k] = uint16_t(int32_t(fBefore + (float(targets[k]) - fBefore) * weights[k]));
            }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The whole stroke's seconds; fDrag receives those of the drag alone (BeginStroke and the
// segments), without EndStroke, whose realm notice rebuilds the passability of the stroke box.
template <class Brush>
double BrushStroke(Brush& brush, ORB::Realm* pRealm, double& fDrag)
{
    const auto t0 = std::chrono::steady_clock::now();
    brush.BeginStroke(DragPoint(0));
    for (int i = 1; i <= kSegments; ++i)
        brush.ContinueStroke(DragPoint(i));
    // Measured from the same start as the total returned, so the difference between the two is the
    // cost of EndStroke.
    fDrag = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    TAV::RefPtr<EDIT::IEditOp> pOp;
    // Hands the stroke's undo record back through pOp, which is tested before use below.
    brush.EndStroke(DragPoint(kSegments), pOp);
    const double f = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The ground goes back for the next round; the undo is not timed.
    if (pOp)
        pOp->Undo(pRealm);
    return f;
}

}  // namespace

// Sets up the world and the editor, runs the rounds and prints medians. Returns 1 if the terrain
// cannot be made or one of the four brushes is absent.
int main()
{
    ORB::GameSession session;
    ORB::g_pGameSession = &session;
    auto pRealm = std::make_unique<ORB::Realm>();
    auto* pAdapter = new ORB::TerrainAdapter;
    // The realm owns the adapter through this member; m_pTerrain below is a plain pointer to the
    // same object. The reference t therefore lives only as long as pRealm.
    pRealm->m_pOwnedTerrain.reset(pAdapter);
    pRealm->m_pTerrain = pAdapter;
    ORB::Terrain& t = pAdapter->GetTerrain();
    // A nonzero result means failure.
    if (t.Init(kSide, kSide)) {
        std::fprintf(stderr, "editor_strokes: no terrain\n");
        return 1;
    }
    t.ClearAll();
    // Uneven ground from 2000 to 2799 that is the same on every run: x = 10, y = 10 gives 2000 +
    // 1280 % 800 = 2480. Even with the 600 of the height change it stays far below the peer's cap
    // of 64999.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            t.m_pHeightMap[size_t(y) * kSide + x] = uint16_t(2000 + (x * 37 + y * 91) % 800);
    ORB::g_pRealm = pRealm.get();

    // The camera the smoothing brush takes its region from: over the drag, looking along it.
    ORB::ViewsLayout views;
    ORB::g_pViewsLayout = &views;
    views.SetViewCount(1);
    views.SetControllerType(0, ORB::kControllerFlying);
    GX::LookAt(TAV::Vec3f{300, 300, 50}, TAV::Vec3f{400, 400, 0}, TAV::Vec3f{0, 0, 1}, *views.GetCurrentCamera()->GetView());

    EDIT::g_nEbtTerrainChangeHeight.m_nValue = 4;
    EDIT::g_nEbtTerrainSmoothHeight.m_nValue = 5;
    EDIT::g_nStateActive.m_nValue = 1;
    // The same 4 that was just given to the change-height type. These values are in place before
    // Init and ReloadFromState run.
    EDIT::g_nStateBrushType.m_nValue = 4;
    TAV::RefPtr<EDIT::Editor> pEditor(new EDIT::Editor);
    pEditor->Init();
    pEditor->ReloadFromState();
    EDIT::EditorState& s = pEditor->GetState();
    // These two match the peers' R and r, and the multiplier of 0.1 below matches the rate passed
    // to PlainStroke. Changing one side alone would leave the two strokes doing different work.
    s.m_nBrushSize = kRadius;
    s.m_nBrushRadius = kRadius / 2;
    s.m_nStrength = 1;
    s.m_nHeightChange = kHeightChange;
    EDIT::g_fStrengthMultiplier.m_fValue = 0.1f;
    // The cast yields null for an empty slot as well as for a brush of another class, so the one
    // test below covers both.
    auto* pChange = dynamic_cast<EDIT::ChangeHeightBrush*>(pEditor->GetBrush(EDIT::kSlotChangeHeight));
    auto* pSmooth = dynamic_cast<EDIT::SmoothHeightBrush*>(pEditor->GetBrush(EDIT::kSlotSmoothHeight));
    auto* pType = dynamic_cast<EDIT::TerrainTypeBrush*>(pEditor->GetBrush(EDIT::kSlotTerrainType));
    auto* pPath = dynamic_cast<EDIT::MakePathBrush*>(pEditor->GetBrush(EDIT::kSlotMakePath));
    if (!pChange || !pSmooth || !pType || !pPath) {
        std::fprintf(stderr, "editor_strokes: the terrain brushes are missing\n");
        return 1;
    }
    // The type that PlainTypeStroke writes.
    s.m_nHorizontalType = 5;
    s.m_nVerticalType = 5;

    // Taken before the first stroke. It stays a valid starting point for every round because
    // BrushStroke undoes what it did to the terrain.
    const std::vector<uint16_t> saved(t.m_pHeightMap, t.m_pHeightMap + size_t(kSide) * kSide);
    std::vector<uint16_t> copy = saved;
    std::vector<float> weights(saved.size());
    std::vector<double> changeRatios, smoothRatios, changeDragRatios, smoothDragRatios;
    std::vector<double> changeTimes, smoothTimes, changeDrags, smoothDrags, plainTimes;
    const int nTiles = t.GetTMapWidth();
    const std::vector<uint8_t> savedTypes(t.m_pTypeMap, t.m_pTypeMap + size_t(nTiles) * t.GetTMapHeight());
    std::vector<uint8_t> typesCopy = savedTypes;
    std::vector<float> tileWeights(savedTypes.size()), distances(saved.size());
    std::vector<int32_t> targets(saved.size());
    std::vector<double> typeRatios, pathRatios, typeDragRatios, pathDragRatios, typeTimes, pathTimes, plainTypeTimes, plainPathTimes;
    // Each round sets a brush against its peer and keeps that round's ratio, so the reported
    // figure is a median of paired ratios and not a ratio of two medians.
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        double fDrag = 0, fSmoothDrag = 0, fTypeDrag = 0, fPathDrag = 0;
        const auto [fType, fPlainType] = TimeInTurn(
            nRound, [&] { return BrushStroke(*pType, pRealm.get(), fTypeDrag); },
            [&] { return PlainTypeStroke(savedTypes, typesCopy, tileWeights, nTiles); });
        typeRatios.push_back(fType / fPlainType);
        // The drag alone is still divided by the peer's whole stroke, as the peer has no separate
        // end step.
        typeDragRatios.push_back(fTypeDrag / fPlainType);
        typeTimes.push_back(fType);
        plainTypeTimes.push_back(fPlainType);
        // This peer shares copy and weights with the two height peers below, which works because
        // each of them refills both on entry.
        const auto [fPath, fPlainPath] = TimeInTurn(
            nRound, [&] { return BrushStroke(*pPath, pRealm.get(), fPathDrag); },
            [&] { return PlainPathStroke(saved, copy, weights, distances, targets); });
        pathRatios.push_back(fPath / fPlainPath);
        pathDragRatios.push_back(fPathDrag / fPlainPath);
        pathTimes.push_back(fPath);
        plainPathTimes.push_back(fPlainPath);
        const auto [fBrush, fPlain] = TimeInTurn(
            nRound, [&] { return BrushStroke(*pChange, pRealm.get(), fDrag); },
            [&] { return PlainStroke(saved, copy, weights, 0.1f, 1); });
        changeRatios.push_back(fBrush / fPlain);
        changeDragRatios.push_back(fDrag / fPlain);
        changeTimes.push_back(fBrush);
        changeDrags.push_back(fDrag);
        plainTimes.push_back(fPlain);
        // At rate 1 a vertex within half the radius reaches full weight at the first stamp.
        const auto [fSmooth, fPlainSmooth] = TimeInTurn(
            nRound, [&] { return BrushStroke(*pSmooth, pRealm.get(), fSmoothDrag); },
            [&] { return PlainStroke(saved, copy, weights, 1.0f, 0); });
        smoothRatios.push_back(fSmooth / fPlainSmooth);
        smoothDragRatios.push_back(fSmoothDrag / fPlainSmooth);
        smoothTimes.push_back(fSmooth);
        smoothDrags.push_back(fSmoothDrag);
    }
    // Times are kept in seconds and printed in milliseconds. The plain loop's figure is that of
    // the change-height peer; the smoothing peer appears only in the ratios.
    std::printf("%d-segment stroke of radius %d on a %d x %d map (median of %d rounds): change height %.2f ms "
                "(drag %.2f ms), smoothing %.2f ms (drag %.2f ms), plain loop %.2f ms\n",
                kSegments, kRadius, kSide, kSide, kRounds, Median(changeTimes) * 1e3, Median(changeDrags) * 1e3,
                Median(smoothTimes) * 1e3, Median(smoothDrags) * 1e3, Median(plainTimes) * 1e3);
    PrintMedianRatio("change height / plain loop, per stroke", changeRatios);
    PrintMedianRatio("change height drag / plain loop", changeDragRatios);
    PrintMedianRatio("smoothing / plain loop, per stroke", smoothRatios);
    PrintMedianRatio("smoothing drag / plain loop", smoothDragRatios);
    std::printf("type stroke %.2f ms (plain loop %.2f ms), make-path stroke %.2f ms (plain loop %.2f ms)\n",
                Median(typeTimes) * 1e3, Median(plainTypeTimes) * 1e3, Median(pathTimes) * 1e3,
                Median(plainPathTimes) * 1e3);
    PrintMedianRatio("type / plain loop, per stroke", typeRatios);
    PrintMedianRatio("type drag / plain loop", typeDragRatios);
    PrintMedianRatio("make path / plain loop, per stroke", pathRatios);
    PrintMedianRatio("make path drag / plain loop", pathDragRatios);
    // Done runs while the globals still point at live objects. They are cleared next, since the
    // session, the views and the realm all end with this function.
    pEditor->Done();
    ORB::g_pViewsLayout = nullptr;
    ORB::g_pRealm = nullptr;
    ORB::g_pGameSession = nullptr;
    return 0;
}
