// Fuzz target of entity descriptions: an ".ent.xml" beside a base description loaded as at start-up, then written to the binary cache and read back; its seeds.
#include "EntityExercise.h"
#include "FuzzFolder.h"
#include "Orb/World/Entity.h"
#include "Orb/World/EntityCache.h"
#include "Orb/World/EntityLoad.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"

#include "../support/EntityDescriptions.h"

#include <string>
#include <vector>

namespace {

// The run's mounted folder, holding the base description the input may inherit.
TEST::TempFolder& Folder()
{
    static TEST::TempFolder& s_Folder = []() -> TEST::TempFolder& {
        TEST::TempFolder& folder = FUZZ::MountedFolder();
        folder.WriteFile("Entities/Common_Base.ent.xml", TEST::kBaseEntity);
        return folder;
    }();
    return s_Folder;
}

std::vector<uint8_t> WriteCache()
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    TAV::RefPtr<TAV::IPersistStream> pStream;
    TAV::OpenPersistWriteStream(pStream, pBlock, ORB::kEntityCacheTag, ORB::kEntityCacheStreamVersion);
    FuzzRequire(!ORB::PersistEntities(pStream.Get()), "loaded entities are written to the cache");
    pStream = nullptr;
    return FUZZ::BlockBytes(pBlock);
}

}  // namespace

// Whatever the description holds, loading ends; what it registers reads back from the cache to
// the same entities, which write the same cache again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 1 << 16)
        return 0;
    Folder().WriteFile("Entities/fuzz.ent.xml", std::string(reinterpret_cast<const char*>(pData), uSize));
    ORB::EntityLoadSet set;
    ORB::ReadEntityXmlFiles("Entities", false, set);
    ORB::EntityManagerProgressiveLoad* pLoader = ORB::BeginEntityLoad(set);
    pLoader->Begin();
    for (size_t uSteps = 0; !pLoader->IsDone(); ++uSteps) {
        FuzzRequire(uSteps < 100, "loading two descriptions ends");
        pLoader->Step();
    }
    pLoader->End();
    FUZZ::ExerciseEntities();
    const int nCount = ORB::GetEntityCount();
    std::vector<uint8_t> cache = WriteCache();
    ORB::FreeAllEntities();
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, cache.data(), uint32_t(cache.size()));
    FuzzRequire(!ORB::LoadEntitiesFromFile(pBlock), "the cache written reads back");
    FuzzRequire(ORB::GetEntityCount() == nCount, "the cache holds every entity");
    FUZZ::ExerciseEntities();
    FuzzRequire(WriteCache() == cache, "entities read from the cache write the same cache");
    ORB::FreeAllEntities();
    return 0;
}

// The test descriptions, a child inheriting the base, and one that names a missing parent.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* sz : {TEST::kChildEntity, TEST::kZebraEntity, TEST::kAppleEntity, TEST::kBaseEntity})
        seeds.emplace_back(sz, sz + std::char_traits<char>::length(sz));
    return seeds;
}
