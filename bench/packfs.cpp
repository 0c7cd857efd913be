// Reads 2,000 files of 4 to 64 KB through a mounted pack (plain and compressed) and from a folder on disk, printing files/s, MB/s and the ratios.
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsMount.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace TAV;

namespace {

const int kFiles = 2000;

struct Result
{
    double dFilesPerSecond;
    double dMBPerSecond;
};

std::string FileName(int i) { return "d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".bin"; }

// Compressible but not trivial content, like the game's data files.
std::string Content(std::mt19937& random, size_t uSize)
{
    static const char* Words[] = {"road ", "house ", "market ", "citizen ", "river ", "bridge\n", "0.25 ", "1024 "};
    std::string s;
    while (s.size() < uSize)
        s += Words[random() % 8];
    s.resize(uSize);
    return s;
}

void Write(const std::string& sPath, const std::string& sData)
{
    RefPtr<IBlock> b;
    if (FS::Open(b, sPath.c_str(), 0x0E) || b->SetSize(uint32_t(sData.size())) ||
        b->Write(0, sData.data(), uint32_t(sData.size()))) {
        std::fprintf(stderr, "writing %s failed\n", sPath.c_str());
        std::exit(1);
    }
}

Result ReadAll(const std::string& sPrefix, const std::vector<std::string>& names)
{
    std::vector<char> buffer(65536);
    uint64_t uBytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& sName : names) {
        RefPtr<IBlock> b;
        if (FS::Open(b, (sPrefix + sName).c_str(), 0x11)) {
            std::fprintf(stderr, "reading %s%s failed\n", sPrefix.c_str(), sName.c_str());
            std::exit(1);
        }
        uint32_t uSize = b->GetSize();
        b->Read(0, buffer.data(), uSize);
        uBytes += uSize;
    }
    double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {names.size() / d, uBytes / d / 1048576.0};
}

} // namespace

int main()
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "tav-bench-packfs";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    if (const char* szErr = FS::CreateFileSystemTree("")) {
        std::fprintf(stderr, "tree: %s\n", szErr);
        return 1;
    }
    std::mt19937 random(1);
    std::vector<std::string> names, contents;
    for (int i = 0; i < kFiles; ++i) {
        names.push_back(FileName(i));
        contents.push_back(Content(random, 4096 + random() % (65536 - 4096 + 1)));
    }
    for (const char* szPack : {"plain", "compress"}) {
        std::string sOptions = std::string("create") + (std::string(szPack) == "compress" ? ",compress" : "");
        std::string sFile = std::string(szPack) + ".qpk";
        if (FS::MountPack("Build", sFile.c_str(), sOptions.c_str(), 0)) {
            std::fprintf(stderr, "creating %s failed\n", sFile.c_str());
            return 1;
        }
        for (int d = 0; d < 20; ++d)
            FS::CreateFolder(("Build/d" + std::to_string(d)).c_str());
        for (int i = 0; i < kFiles; ++i)
            Write("Build/" + names[i], contents[i]);
        FS::Unmount("Build");
        FS::MountPack(szPack, sFile.c_str(), szPack == std::string("compress") ? "compress" : "", 0);
    }
    for (int d = 0; d < 20; ++d)
        std::filesystem::create_directories(folder / "loose" / ("d" + std::to_string(d)));
    for (int i = 0; i < kFiles; ++i)
        Write("loose/" + names[i], contents[i]);

    Result disk = ReadAll("loose/", names);
    Result plain = ReadAll("plain/", names);
    Result packed = ReadAll("compress/", names);
    std::printf("%-22s %12s %10s %14s\n", "source", "files/s", "MB/s", "vs disk");
    std::printf("%-22s %12.0f %10.1f %14.2f\n", "disk folder (CWinFS)", disk.dFilesPerSecond, disk.dMBPerSecond, 1.0);
    std::printf("%-22s %12.0f %10.1f %14.2f\n", "pack", plain.dFilesPerSecond, plain.dMBPerSecond,
                plain.dFilesPerSecond / disk.dFilesPerSecond);
    std::printf("%-22s %12.0f %10.1f %14.2f\n", "pack, compress", packed.dFilesPerSecond, packed.dMBPerSecond,
                packed.dFilesPerSecond / disk.dFilesPerSecond);
    std::printf("pack size %ju bytes, compressed pack %ju bytes\n", (uintmax_t)std::filesystem::file_size("plain.qpk"),
                (uintmax_t)std::filesystem::file_size("compress.qpk"));
    FS::DestroyFileSystemTree();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
    return 0;
}
