// Rectangle selection over 100,000 map objects of two classes: the
// select-objects brush's stroke, which asks the map's spatial index for the
// rectangle's box, against a peer that asks the map's own grid index for the
// same box and tests each visible object's position against the same
// camera-aligned rectangle; both must select the same objects.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Brushes/edSelectBrush.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "RatioReporter.h"
#include "Tav/Core/crGeom2D.h"
#include "support/WorldPools.h"
#include "support/SelectionPickingFake.h"

namespace {

constexpr int kObjects = 100000;
constexpr int32_t kMapSide = 200000;
constexpr int kRounds = 7;
const TAV::Point kFrom(60000, 70000), kTo(130000, 120000);

// Two classes and no script hierarchy: a class is a kind of itself only.
class FlatClasses : public ORB::IClassManager {
public:
  bool HasAncestor(TAV::StrID, TAV::StrID) override { return false; }
  bool HasAnyAncestor(TAV::StrID, const ORB::ClassList &) override {
    return false;
  }
  void GetParents(TAV::StrID, ORB::ClassList &list) override { list.clear(); }
  void GetAncestors(TAV::StrID, ORB::ClassList &list) override { list.clear(); }
  bool IsClass(TAV::StrID) override { return true; }
  void ForEachClass(ORB::IClassEnum &) override {}
};

// The camera's heading in radians: along the x axis, where the rectangle is the
// box of its ends, or turned, where the box the map is asked for holds the
// turned rectangle.
float g_fHeading = 0;

bool Camera(float &x, float &y, TAV::Point &eye) {
  x = std::cos(g_fHeading), y = std::sin(g_fHeading);
  eye = TAV::Point(0, 0, 50000);
  return true;
}

} // namespace

int main() {
  TEST::CreateWorldPools();
  ORB::CreateObjectPool(131072);
  ORB::CreateHandlePool(kObjects + 1000, 2 * kObjects + 2000);
  ORB::GameSession session;
  ORB::g_pGameSession = &session;
  auto pRealm = std::make_unique<ORB::Realm>();
  auto pMap = std::make_unique<ORB::CMap>(
      TAV::Point(kMapSide, kMapSide, TAV::nInvalidZ));
  pRealm->m_pMap = pMap.get();
  ORB::g_pRealm = pRealm.get();
  FlatClasses classes;
  ORB::SetClassManager(&classes);

  ORB::ClassRecord *apClasses[] = {
      TEST::RegisterClass("SampleHouse", 0, ORB::efVisible),
      TEST::RegisterClass("SampleTree", 0, ORB::efVisible)};
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> coord(0, kMapSide - 1);
  std::vector<ORB::GameObject *> objects;
  objects.reserve(kObjects);
  for (int i = 0; i < kObjects; ++i) {
    ORB::ClassRecord *pClass = apClasses[i & 1];
    objects.push_back(new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(
        pClass, TAV::Point(coord(rng), coord(rng))));
  }

  TEST::SelectionPickingFake &picking = TEST::SelectionPickingFake::Installed();
  picking.camera = &Camera;
  picking.appActive = [] { return true; };
  picking.keyState = [](int32_t) { return 0; };
  picking.candidates =
      [](std::vector<std::pair<ORB::GameObject *, uint64_t>> &) {};
  picking.precise = []() -> ORB::GameObject * {
    return nullptr;
  };
  EDIT::g_nStateActive.m_nValue = 1;
  EDIT::g_nEbtObjects.m_nValue = 8;
  EDIT::g_nStateBrushType.m_nValue = 8;
  TAV::RefPtr<EDIT::Editor> pEditor(new EDIT::Editor);
  pEditor->Init();
  pEditor->ReloadFromState();
  EDIT::SelectObjectsBrush *pBrush = EDIT::GetSelectObjectsBrush();
  ORB::Terrain terrain;
  if (!pBrush) {
    std::fprintf(stderr, "editor_select: no select-objects brush\n");
    return 1;
  }
  pBrush->Attach(&terrain);
  pBrush->Filter().SetFromText("SampleHouse, SampleTree");

  // The brush's stroke: press and one move, then the timed release, which
  // selects the rectangle's objects afresh and makes the stroke's undo record.
  auto Brush = [&](std::vector<ORB::GameObject *> &out) {
    pBrush->BeginStroke(kFrom);
    pBrush->ContinueStroke(kTo);
    const auto t0 = std::chrono::steady_clock::now();
    TAV::RefPtr<EDIT::IEditOp> pOp;
    pBrush->EndStroke(kTo, pOp);
    const double f =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
            .count();
    out.clear();
    for (ORB::GameObject *p : *pBrush->GetSelectionList())
      if (p)
        out.push_back(p);
    return f;
  };
  std::vector<ORB::GameObject *> byBrush, byLoop;
  for (const float fHeading : {0.0f, 0.5235988f}) {
    g_fHeading = fHeading;
    Brush(byBrush);
    TAV::Point corners[4];
    std::copy(pBrush->GetCorners(), pBrush->GetCorners() + 4, corners);

    // The peer: the map's grid index asked for the corners' box (one more
    // unit at the far edges, which the box leaves out), the visible objects
    // of either class kept when inside the four corners.
    TAV::Box query(corners[0], corners[0]);
    for (const TAV::Point &c : corners) {
      query.min.x = std::min(query.min.x, c.x);
      query.min.y = std::min(query.min.y, c.y);
      query.max.x = std::max(query.max.x, c.x);
      query.max.y = std::max(query.max.y, c.y);
    }
    query.min.z = query.max.z = TAV::nInvalidZ;
    query.max.x += 1, query.max.y += 1;
    ORB::MapObjectList found;
    auto Loop = [&](std::vector<ORB::GameObject *> &out) {
      const auto t0 = std::chrono::steady_clock::now();
      out.clear();
      found.clear();
      pMap->CollectBox(query, found, ORB::efVisible, 0);
      for (ORB::GameObject *p : found)
        if (TAV::IsPointInPoly2D(4, p->m_ptPos, corners))
          out.push_back(p);
      return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                           t0)
          .count();
    };
    // Seconds per call of fn over calls lasting 0.3 s or more in all, counting
    // only what fn timed.
    auto TimedCalls = [](auto &fn, std::vector<ORB::GameObject *> &out) {
      double fTotal = 0;
      int n = 0;
      const auto t0 = std::chrono::steady_clock::now();
      do {
        fTotal += fn(out);
        ++n;
      } while (
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
              .count() < 0.3);
      return fTotal / n;
    };
    std::vector<double> ratios, brushTimes, loopTimes;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
      const auto [fBrush, fLoop] = TimeInTurn(
          nRound, [&] { return TimedCalls(Brush, byBrush); },
          [&] { return TimedCalls(Loop, byLoop); });
      ratios.push_back(fBrush / fLoop);
      brushTimes.push_back(fBrush);
      loopTimes.push_back(fLoop);
    }
    std::sort(byBrush.begin(), byBrush.end());
    std::sort(byLoop.begin(), byLoop.end());
    if (byBrush != byLoop) {
      std::fprintf(
          stderr,
          "editor_select: the brush selected %zu objects, the grid peer %zu\n",
          byBrush.size(), byLoop.size());
      return 1;
    }
    std::printf("rectangle over %d objects, camera heading %.0f degrees, %zu "
                "selected (median of %d rounds): "
                "release %.3f ms, grid index peer %.3f ms\n",
                kObjects, fHeading * 57.29578f, byBrush.size(), kRounds,
                Median(brushTimes) * 1e3, Median(loopTimes) * 1e3);
    PrintMedianRatio(fHeading == 0 ? "rectangle release / grid peer, heading 0"
                                   : "rectangle release / grid peer, heading 30",
                     ratios);
  }
  pEditor->Done();
  ORB::SetClassManager(nullptr);
  pRealm->m_pMap = nullptr;
  pMap.reset();
  pRealm.reset();
  TEST::DestroyWorld();
  return 0;
}
