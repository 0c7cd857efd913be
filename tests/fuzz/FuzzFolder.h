// A temporary folder mounted as the global file system for the whole run of a fuzz target whose reader opens files by name.
#pragma once
#include "FuzzReplay.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"
#include "support/TempFolder.h"

namespace FUZZ {

// Made and mounted on first use, removed at exit.
inline TEST::TempFolder& MountedFolder()
{
    static TEST::TempFolder s_Folder;
    static const bool s_bMounted = [] {
        TAV::RefPtr<TAV::IFileSystem> fs;
        FuzzRequire(TAV::CreateWinFS(s_Folder.Root().c_str(), fs) == nullptr, "temporary root");
        TAV::FS::SetGlobalFS(fs);
        return true;
    }();
    (void)s_bMounted;
    return s_Folder;
}

}  // namespace FUZZ
