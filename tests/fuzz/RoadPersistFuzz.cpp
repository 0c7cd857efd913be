// Fuzz target of the road block's persisted form as saved games hold it, read at the version its stream's header names, and its seeds written by the block's own writer at versions 4 to 8.
#include "FuzzReplay.h"
#include "FuzzWorld.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/Map.h"
#include "Orb/World/Realm.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"
#include "support/WorldPools.h"

#include <memory>

namespace {

constexpr uint32_t kRoadTag = TAV::ClassTag("road");

// Pools, a session and a realm with its map for one input; everything made goes with it.
struct World {
    World()
    {
        // The inputs hold a few objects: a small chunk pool is made and freed per input.
        SetFuzzMapChunkBlockKilobytes(16);
        TEST::CreateWorldPools();
        TEST::RegisterClass("Road", ORB::cfComponentRoad, ORB::efRoad);
        TEST::RegisterClass("Crate", ORB::cfComponentAttach);
        m_pMap = std::make_unique<ORB::CMap>(TAV::Point(4800, 4800, TAV::nInvalidZ));
        m_realm.m_pMap = m_pMap.get();
        ORB::g_pRealm = &m_realm;
        ORB::g_pGameSession = &m_session;
    }
    ~World()
    {
        m_realm.m_pMap = nullptr;
        m_pMap.reset();
        TEST::DestroyWorld();
    }
    ORB::GameSession m_session;
    ORB::Realm m_realm;
    std::unique_ptr<ORB::CMap> m_pMap;
};

ORB::GameObject* Make(const char* szClass, const TAV::Point& pt)
{
    ORB::ClassRecord* pClass = ORB::g_ClassRecords[TAV::StrID(szClass)];
    return new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::vector<uint8_t> bytes(pData, pData + uSize);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
    World world;
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (TAV::OpenPersistReadStream(pStream, pBlock, kRoadTag) != nullptr)
        return 0;
    ORB::ComponentRoad road;
    if (road.Persist(pStream.Get()) == nullptr) {
        if (pStream->m_uVersion < 8)
            for (int k = 0; k < 4; ++k)
                FuzzRequire(road.m_nParams[k] >= 0 && road.m_nParams[k] <= 4096, "old parameters are clamped");
        for (ORB::GameObject* p : road.m_pNeighbours)
            FuzzRequire(!p || ORB::IsAllocatedObject(p), "neighbours are the pool's objects");
    }
    return 0;
}

// Plain blocks, a block naming one object twice and a crossroad's block, at each version.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    for (uint32_t uVersion = 4; uVersion <= 8; ++uVersion)
        for (int nKind = 0; nKind < 3; ++nKind) {
            World world;
            ORB::ComponentRoad road;
            road.m_Spline = {TAV::Point(100, 200), TAV::Point(300, 400), TAV::Point(500, 600, 7), TAV::Point(900, 0)};
            road.m_nLength = 1234;
            road.m_nParams[1] = 3000;
            road.m_nCollisionWidth = 300;
            road.m_uFlags = nKind == 2 ? 0x19 : 0x18;
            road.m_nSection = 3;
            if (nKind >= 1) {
                ORB::GameObject* pCrate = Make("Crate", TAV::Point(1000, 1000));
                road.m_pNeighbours[0] = road.m_pNeighbours[nKind == 1 ? 1 : 3] = pCrate;
            }
            TAV::RefPtr<TAV::IBlock> pBlock;
            TAV::CreateMemBlock(pBlock, 1024);
            {
                TAV::RefPtr<TAV::IPersistStream> pStream;
                TAV::OpenPersistWriteStream(pStream, pBlock, kRoadTag, uVersion);
                if (road.Persist(pStream.Get()))
                    std::abort();
            }
            const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
            seeds.emplace_back(p, p + pBlock->GetSize());
        }
    return seeds;
}
