// mkentities: loads the entity descriptions under a folder through the engine's loader and writes the binary entity cache, for build-time data.
//
//   mkentities ROOT FOLDER OUT
//
// ROOT becomes the disk root of the engine's file system; FOLDER (searched recursively for
// ".ent.xml" files) and OUT (the cache, "BinAssets/entities.dat" of a game root) are paths
// inside it. Every description must register. Exit codes: 0 success, 1 failure, 2 usage error.
#include "Shell/appStorage.h"
#include "Orb/Script/luaState.h"
#include "Orb/World/Entity.h"
#include "Orb/World/EntityCache.h"
#include "Orb/World/EntityLoad.h"
#include "Tav/Core/crError.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace {

// The failure's category and detail; 1.
int Fail(const char* szWhat, const char* szErr)
{
    const char* szText = TAV::GetThreadErrorText();
    std::fprintf(stderr, "mkentities: %s: %s (%s)\n", szWhat, szErr, szText ? szText : "");
    return 1;
}

int Build(const char* szFolder, const char* szOut)
{
    ORB::EntityLoadSet set;
    ORB::ReadEntityXmlFiles(szFolder, true, set);
    if (set.empty())
        return Fail(szFolder, "no entity descriptions");
    std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
    ORB::EntityManagerProgressiveLoad* pLoad = ORB::BeginEntityLoad(set);
    pLoad->Begin();
    while (!pLoad->IsDone())
        pLoad->Step();
    pLoad->End();
    for (const auto& entry : set)
        if (!ORB::FindEntity(TAV::StrID(entry.first.c_str())))
            return Fail(entry.second.c_str(), "not registered");
    if (const char* szErr = ORB::SaveEntitiesToFile(szOut))
        return Fail(szOut, szErr);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: mkentities ROOT FOLDER OUT\n");
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::absolute(argv[1], ec);
    // The engine's move never replaces a file: a cache of an earlier build goes first.
    fs::create_directories((root / argv[3]).parent_path(), ec);
    fs::remove(root / argv[3], ec);
    const char* szErr = nullptr;
    if (!ORB::StartStorageAndScripts((root.generic_string() + "/").c_str(), &szErr))
        return Fail(argv[1], szErr);
    const int nResult = Build(argv[2], argv[3]);
    {
        std::lock_guard<std::recursive_mutex> lock(ORB::g_LuaLock);
        ORB::FreeAllEntities();
    }
    ORB::StopScriptsAndStorage();
    return nResult;
}
