// Fuzz target of the binary entity cache reader, and a replay program over a cache written from the test descriptions and its mutations.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Orb/World/Entity.h"
#include "Orb/World/EntityCache.h"
#include "Orb/World/EntityLoad.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "FuzzReplay.h"
#include "../support/EntityDescriptions.h"
#include "EntityExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    std::vector<uint8_t> bytes(pData, pData + uSize);
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
    if (ORB::LoadEntitiesFromFile(pBlock) == nullptr)
        FUZZ::ExerciseEntities();
    ORB::FreeAllEntities();
    return 0;
}

#ifndef ENGINE_LIBFUZZER
// Without libFuzzer: replays the files named on the command line, then a cache written here from
// the test descriptions and a few hundred deterministic mutations of it. "--write-seeds DIR"
// stores that cache as a corpus.
int main(int argc, char** argv)
{
    const bool bWriteSeeds = argc == 3 && std::string(argv[1]) == "--write-seeds";
    if (!bWriteSeeds)
        FUZZ::ReplayFiles(argc, argv);

    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("entfuzz-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir / "Entities" / "sub");
    std::ofstream(dir / "Entities" / "Common_Base.ent.xml") << TEST::kBaseEntity;
    std::ofstream(dir / "Entities" / "sub" / "child.ent.xml") << TEST::kChildEntity;
    std::ofstream(dir / "Entities" / "apple.ent.xml") << TEST::kAppleEntity;
    std::ofstream(dir / "Entities" / "zebra.ent.xml") << TEST::kZebraEntity;
    TAV::RefPtr<TAV::IFileSystem> fs;
    TAV::CreateWinFS((dir.string() + "/").c_str(), fs);
    TAV::FS::SetGlobalFS(fs);
    ORB::EntityLoadSet set;
    ORB::ReadEntityXmlFiles("Entities", true, set);
    ORB::EntityManagerProgressiveLoad* pLoader = ORB::BeginEntityLoad(set);
    pLoader->Begin();
    while (!pLoader->IsDone())
        pLoader->Step();
    pLoader->End();
    TAV::FS::SetGlobalFS(nullptr);
    std::filesystem::remove_all(dir);
    if (ORB::GetEntityCount() != 4)
        return 1;

    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        TAV::OpenPersistWriteStream(pStream, pBlock, ORB::kEntityCacheTag, ORB::kEntityCacheStreamVersion);
        if (ORB::PersistEntities(pStream.Get()))
            return 1;
    }
    ORB::FreeAllEntities();
    return FUZZ::FinishReplay(FUZZ::BlockBytes(pBlock), argc, argv, 257, 3000, 16, true);
}
#endif
