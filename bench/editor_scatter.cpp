// A scatter stroke 3,000 units wide and 100 segments long at spacing 200: the
// scatter placement brush (deferred changes, hide and placed maps, collision
// flags, undo capture) against a loop that creates objects at the same grid
// points with GameObject::Create alone; both must create the same number.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "Editor/Core/edEditor.h"
#include "Editor/Core/edEditorVars.h"
#include "Editor/Brushes/edScatterBrush.h"
#include "Orb/Script/luaState.h"
#include "Orb/Terrain/Terrain.h"
#include "Orb/Terrain/TerrainAdapter.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameObjectFlags.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "RatioReporter.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/WorldPools.h"

namespace {

constexpr int32_t kMapSide = 48000;
constexpr int kSegments = 100;
constexpr int kRounds = 7;
constexpr double kRoundSeconds = 0.3;

// One class and no script hierarchy: a class is a kind of itself only.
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

int32_t FixedSeed() { return 5489; }

std::vector<ORB::GameObject *> AllObjects(ORB::IMap &map) {
  std::vector<ORB::GameObject *> out;
  map.ForEachInBox(TAV::Box(TAV::Point(0, 0, TAV::nInvalidZ),
                            TAV::Point(kMapSide, kMapSide, TAV::nInvalidZ)),
                   [&](ORB::GameObject *p) {
                     out.push_back(p);
                     return ORB::esContinue;
                   },
                   0, 0);
  return out;
}

void DestroyAll(ORB::IMap &map) {
  for (ORB::GameObject *p : AllObjects(map))
    p->Destroy(false, nullptr);
  // The destroyed objects leave the pool, their script tables with them: rounds of many strokes
  // would run out of objects otherwise.
  map.FlushGarbage();
  luaL_dostring(ORB::g_pLuaState, "__cobjectToCObject = {}");
}

} // namespace

int main() {
  TEST::CreateWorldPools();
  ORB::GameSession session;
  ORB::g_pGameSession = &session;
  auto pRealm = std::make_unique<ORB::Realm>();
  auto pMap = std::make_unique<ORB::CMap>(
      TAV::Point(kMapSide, kMapSide, TAV::nInvalidZ));
  pRealm->m_pMap = pMap.get();
  auto *pAdapter = new ORB::TerrainAdapter;
  if (pAdapter->GetTerrain().Init(kMapSide / 300 + 1, kMapSide / 300 + 1)) {
    std::fprintf(stderr, "editor_scatter: no terrain\n");
    return 1;
  }
  pAdapter->GetTerrain().ClearAll();
  pRealm->m_pOwnedTerrain.reset(pAdapter);
  pRealm->m_pTerrain = pAdapter;
  ORB::g_pRealm = pRealm.get();
  FlatClasses classes;
  ORB::SetClassManager(&classes);
  lua_State *L = ORB::g_pLuaState = ORB::CreateLuaState();
  // The class's table makes each object's script table, as the game's classes do: the undo
  // capture pushes every placed object to the scripts' undo entry function.
  luaL_dostring(L, R"(
__cobjectToCObject = {}
SampleTree = {EditorCanPlace = function() return true end}
SampleTree.__index = SampleTree
function SampleTree:new(unused, obj)
    local o = setmetatable({[true] = obj}, self)
    __cobjectToCObject[obj] = o
    return o
end
function ClassDescendantsList() return {} end
editor = {UpdateInterface = function() end, CreateUndoEntry = function() return 1 end,
          FreeUndoEntry = function() end}
)");
  TEST::RegisterClass("SampleTree", 0,
                      ORB::efVisible | ORB::efCollision | ORB::efBlockPass);

  EDIT::SetStrokeSeedSource(&FixedSeed);
  EDIT::g_nStateActive.m_nValue = 1;
  EDIT::g_nEbtPlaceObjects.m_nValue = 10;
  EDIT::g_nStateBrushType.m_nValue = 10;
  TAV::RefPtr<EDIT::Editor> pEditor(new EDIT::Editor);
  pEditor->Init();
  pEditor->ReloadFromState();
  auto *pBrush = dynamic_cast<EDIT::PlaceObjectsBrush *>(
      pEditor->GetBrush(EDIT::kSlotPlaceObjects));
  if (!pBrush || pEditor->m_MetreCells.empty()) {
    std::fprintf(stderr, "editor_scatter: no scatter brush\n");
    return 1;
  }
  EDIT::EditorState &state = pEditor->GetState();
  state.m_sClassList = "SampleTree";
  state.m_nBrushSizeCopy = 1500;
  state.m_nObjectsDensity = 200;

  std::vector<TAV::Point> points;
  // One stroke (and its clearing, untimed) and its seconds.
  auto Stroke = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    TAV::Point at(6000, 24000);
    pBrush->BeginStroke(at);
    for (int i = 0; i < kSegments; ++i) {
      at.x += 300;
      pBrush->ContinueStroke(at);
    }
    TAV::RefPtr<EDIT::IEditOp> pOp;
    pBrush->EndStroke(at, pOp);
    const double f =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
            .count();
    points.clear();
    for (ORB::GameObject *p : AllObjects(*pMap))
      points.push_back(p->m_ptPos);
    DestroyAll(*pMap);
    return f;
  };
  size_t uLoopCount = 0;
  const TAV::StrID tree("SampleTree");
  auto Create = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    for (const TAV::Point &pt : points)
      ORB::GameObject::Create(tree, TAV::Point(pt.x, pt.y, TAV::nInvalidZ));
    const double f =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
            .count();
    uLoopCount = AllObjects(*pMap).size();
    DestroyAll(*pMap);
    return f;
  };
  // A round repeats its side until the timed part reaches kRoundSeconds; the mean per stroke.
  auto Brush = [&] { return RepeatedSeconds(Stroke, kRoundSeconds); };
  auto Loop = [&] { return RepeatedSeconds(Create, kRoundSeconds); };
  Stroke();
  std::vector<double> ratios, brushTimes, loopTimes;
  for (int nRound = 0; nRound < kRounds; ++nRound) {
    const auto [fBrush, fLoop] = TimeInTurn(nRound, Brush, Loop);
    ratios.push_back(fBrush / fLoop);
    brushTimes.push_back(fBrush);
    loopTimes.push_back(fLoop);
  }
  if (points.empty() || uLoopCount != points.size()) {
    std::fprintf(stderr, "editor_scatter: the brush placed %zu objects, the loop %zu\n",
                 points.size(), uLoopCount);
    return 1;
  }
  std::printf("scatter stroke of %d segments, %zu objects (median of %d rounds of %.1f s): "
              "brush %.3f ms, plain creation %.3f ms\n",
              kSegments, points.size(), kRounds, kRoundSeconds, Median(brushTimes) * 1e3,
              Median(loopTimes) * 1e3);
  PrintMedianRatio("scatter stroke / plain creation", ratios);
  pEditor->Done();
  ORB::CloseLuaState();
  ORB::g_pLuaState = nullptr;
  ORB::SetClassManager(nullptr);
  pRealm->m_pMap = nullptr;
  pMap.reset();
  pRealm.reset();
  TEST::DestroyWorld();
  return 0;
}
