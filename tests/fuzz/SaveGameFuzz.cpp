// Fuzz target of the saved-game reader over the decompressed stream: a fresh session, pools and views per input, with a save of a small world of objects, look-at targets, script objects and an object list kept with the application's state as the seed.
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaPersist.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/GameObject.h"
#include "Orb/Script/ScriptServices.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjList.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Orb/World/SaveGame.h"
#include "Orb/World/ViewsLayout.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"
#include "FuzzReplay.h"
#include "FuzzWorld.h"
#include "support/WorldPools.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

// Script objects in the data resolve through the stream's object table, as the game's do.
const char* const kScripts = R"(
function GetLuaSaveGameData() return setmetatable({}, {__index = __indexSavePermanents}), root end
function GetLuaLoadGamePermanents() return setmetatable({}, {__index = __indexLoadPermanents}) end
function LuaLoadGameData(v) tostring(v) end
root = {name = "fuzz", list = {1, 2, 3, "four"}, nested = {deep = {true, false}}}
)";

// One script state for the whole run: the reader's script part only hands values to it.
void EnsureScriptState()
{
    if (ORB::g_pLuaState)
        return;
    // A 4 MB pool, as the net targets take: the game's 128 MB one costs a sanitized process its
    // mapping and poisoning, and the leak check at exit scans it whole.
    lua_State* L = ORB::CreateLuaState(1u << 22);
    ORB::g_pLuaState = L;
    ORB::OpenPermanentsLib(L);
    luaL_dostring(L, kScripts);
    lua_settop(L, 0);
}

// The object list the application keeps with its state: written and read between the views and
// the realm.
ORB::ObjList s_AppList;
struct ListApplication final : ORB::IApplication {
    const char* PersistAppState(TAV::IPersistStream* pStream) override { return s_AppList.Persist(pStream); }
} s_AppWithList;

// A world for one input; everything it made is gone when it goes.
struct World {
    World()
    {
        s_AppList.Clear();
        ORB::GetScriptServices().SetApplication(&s_AppWithList);
        EnsureScriptState();
        // The inputs hold a few objects: a small chunk pool is made and freed per input.
        SetFuzzMapChunkBlockKilobytes(16);
        TEST::CreateWorldPools();
        // The seed's classes: attachable, one of them also carrying custom data.
        for (const char* sz : {"Cart", "Crate", "Guard"})
            TEST::RegisterClass(sz, ORB::cfComponentAttach | (sz[0] == 'G' ? ORB::cfComponentCustomData : 0));
        ORB::g_pGameSession = &m_session;
        ORB::g_pViewsLayout = &m_layout;
        m_layout.SetViewCount(1);
    }
    ~World()
    {
        ORB::GetScriptServices().SetApplication(nullptr);
        s_AppList.Clear();
        m_session.Clear();
        ORB::g_pViewsLayout = nullptr;
        TEST::DestroyWorld();
    }
    ORB::GameSession m_session;
    ORB::ViewsLayout m_layout;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::vector<uint8_t> bytes(pData, pData + uSize);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
    World world;
    world.m_session.SetClocks(1, 2, 3);
    if (ORB::LoadGameFromBlock(pBlock)) {
        FuzzRequire(ORB::GameSession::GetRealm() == nullptr, "no realm after a failed load");
        FuzzRequire(ORB::g_pHandlePool->UsedNegative() == 0, "pool reset after a failed load");
        FuzzRequire(world.m_session.GetGameTime() == 3, "clocks put back after a failed load");
    } else {
        FuzzRequire(ORB::g_pHandlePool->UsedNegative() >= 0, "pool counters");
        world.m_layout.UpdateCameras(0.0f);
        // Whatever handles the list read, each names an object of the pool or none.
        for (ORB::GameObject* p : s_AppList)
            FuzzRequire(ORB::IsAllocatedObject(p), "listed objects are the pool's objects");
    }
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    World world;
    world.m_session.SetClocks(10, 20, 30);
    world.m_session.SetTimeFlow(false, true, 1200);
    ORB::g_pHandlePool->AllocateNegativeSlot(nullptr);
    world.m_layout.SetViewCount(2);
    world.m_layout.SetControllerType(0, ORB::kControllerStrategy);
    world.m_layout.SetControllerType(1, ORB::kControllerFlying);
    auto* pRealm = new ORB::Realm;
    pRealm->m_mapPath = "small";
    pRealm->m_pMap = new ORB::CMap(TAV::Point(48000, 48000, TAV::nInvalidZ));
    world.m_session.SetRealm(pRealm);
    auto make = [](const char* szClass, const TAV::Point& pt) {
        ORB::ClassRecord* pClass = ORB::g_ClassRecords[TAV::StrID(szClass)];
        return new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pt);
    };
    ORB::GameObject* pCart = make("Cart", TAV::Point(5000, 5000, TAV::nInvalidZ));
    ORB::GameObject* pGuard = make("Guard", TAV::Point(1000, 2000, 40));
    ORB::GameObject::Attach(make("Crate", TAV::Point(5000, 5000, TAV::nInvalidZ)), pCart, -1);
    ORB::GameObject::Attach(make("Crate", TAV::ptInvalidPos), pCart, -1);
    make("Crate", TAV::Point(60000, 100, TAV::nInvalidZ));  // outside the grid
    ORB::GameObject::SetLookatTargetObject(pGuard, TAV::StrID("head"), -1, 250, pCart);
    ORB::GameObject::SetLookatTarget(pGuard, TAV::StrID("neck"), 0, TAV::Point(300, 400));
    // The scripts hold the cart twice and the guard once.
    lua_State* L = ORB::g_pLuaState;
    lua_getglobal(L, "root");
    lua_newtable(L);
    int nSlot = 0;
    for (ORB::GameObject* p : {pCart, pGuard, pCart}) {
        lua_newtable(L);
        lua_pushboolean(L, 1);
        lua_pushlightuserdata(L, p);
        lua_rawset(L, -3);
        lua_rawseti(L, -2, ++nSlot);
    }
    lua_setfield(L, -2, "objects");
    // The application's list names the same objects, and a stale handle besides.
    lua_getfield(L, -1, "objects");
    ORB::LuaReadObjList(L, -1, s_AppList);
    s_AppList.Append(ORB::Handle(0x7F01));
    lua_settop(L, 0);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 65536);
    std::vector<uint8_t> seed;
    if (!ORB::SaveGameToBlock(pBlock)) {
        seed.resize(pBlock->GetSize());
        pBlock->Read(0, seed.data(), uint32_t(seed.size()));
    }
    // The objects go with this world.
    luaL_dostring(L, "root.objects = nil");
    return {seed};
}
