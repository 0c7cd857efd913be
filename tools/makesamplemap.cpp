// Writes the sample map folders data/maps/sample, data/maps/sample_delta and data/maps/movement (or under the folder given) through the engine's writers.
#include "SampleMap.h"

#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsPageCompress.h"
#include "Tav/FS/fsWinFS.h"

#include <cstdio>
#include <string>

// Turns the optional folder argument into the root of a disk file system, makes that the global
// one and has WriteSampleMaps write the three maps into it. Exit codes are 0 for success, 1 for
// failure and 2 for too many arguments.
int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [MAPS-FOLDER]   (default: data/maps)\n", argv[0]);
        return 2;
    }
    std::string root = argc == 2 ? argv[1] : "data/maps";
    // The empty test comes first because back() on an empty string is undefined.
    if (root.empty() || root.back() != '/')
        root += '/';
    TAV::RegisterPageCodecs();
    TAV::RefPtr<TAV::IFileSystem> pFS;
    if (const char* szErr = TAV::CreateWinFS(root.c_str(), pFS)) {
        std::fprintf(stderr, "makesamplemap: %s: %s\n", root.c_str(), szErr);
        return 1;
    }
    TAV::FS::SetGlobalFS(pFS);
    const char* szErr = TOOLS::WriteSampleMaps("sample", "sample_delta", "movement");
    TAV::FS::SetGlobalFS(nullptr);
    if (szErr) {
        // The thread's error text, when there is one, replaces the returned string.
        const char* szText = TAV::GetThreadErrorText();
        std::fprintf(stderr, "makesamplemap: %s\n", szText ? szText : szErr);
        return 1;
    }
    return 0;
}
