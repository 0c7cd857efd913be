// mkpack: writes every file under a folder into a new pack file with the engine's pack writer, for build-time data.
//
//   mkpack ROOT FOLDER OUT.qpk
//
// Packs the files under ROOT/FOLDER; names inside the pack are their paths relative to ROOT
// with "/" separators. Exit codes:
// 0 success, 1 failure (the pack file is then removed), 2 usage error.
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsMount.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: mkpack ROOT FOLDER OUT.qpk\n");
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path root = fs::absolute(argv[1], ec), folder = root / argv[2], out = fs::absolute(argv[3], ec);
    std::vector<std::string> sources, names;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        sources.push_back(it->path().generic_string());
        names.push_back(it->path().lexically_relative(root).generic_string());
    }
    if (ec) {
        std::fprintf(stderr, "mkpack: cannot list %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    fs::create_directories(out.parent_path(), ec);
    // Absolute paths on both sides: the disk layer gets no root of its own.
    if (const char* szErr = TAV::FS::CreateFileSystemTree("")) {
        std::fprintf(stderr, "mkpack: %s\n", szErr);
        return 1;
    }
    // A temporary name, renamed at the end, so a failed run never leaves a half-written pack.
    std::string sTemp = out.generic_string() + ".tmp";
    const char* szErr = TAV::FS::WritePack(sTemp.c_str(), sources, names);
    TAV::FS::DestroyFileSystemTree();
    if (!szErr) {
        fs::rename(sTemp, out, ec);
        if (ec) {
            std::fprintf(stderr, "mkpack: cannot rename to %s: %s\n", argv[3], ec.message().c_str());
            fs::remove(sTemp, ec);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "mkpack: %s\n", szErr);
    fs::remove(sTemp, ec);
    return 1;
}
