// Reads 2,000 files of 4 to 64 KB through a mounted pack (plain and compressed) against plain open/read/close of the same files in a folder (and, for the compressed pack, of their zlib pages with zlib's own inflate), in alternating rounds, printing files/s, MB/s and the median ratios.
#include "RatioReporter.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsMount.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace TAV;

namespace {

// The pass loops, the throughput figures and the summary line all take the file count from here,
// and i % 20 in FileName puts 100 of these files in each of 20 folders.
const int kFiles = 2000;

// File 43 becomes "d3/f43.bin". The names use folders d0 to d19, and main creates those under each
// root before it writes a file there.
std::string FileName(int i) { return "d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".bin"; }

// Compressible but not trivial content, like the game's data files.
std::string Content(std::mt19937& random, size_t uSize)
{
    // With eight words of at most 8 bytes, the text repeats enough to compress while the random
    // order keeps it from collapsing to almost nothing.
    static const char* Words[] = {"road ", "house ", "market ", "citizen ", "river ", "bridge\n", "0.25 ", "1024 "};
    std::string s;
    while (s.size() < uSize)
        s += Words[random() % 8];
    // The loop appends whole words and can overshoot by up to 7 bytes, so the cut gives exactly
    // the size asked for.
    s.resize(uSize);
    return s;
}

void Write(const std::string& sPath, const std::string& sData)
{
    RefPtr<IBlock> b;
    // A nonzero result from any of the three calls counts as failure. The || chain stops at the
    // first one, so nothing is written to a block that did not open or could not be sized. The
    // size is set first, then the whole content goes in at offset 0.
    if (FS::Open(b, sPath.c_str(), 0x0E) || b->SetSize(uint32_t(sData.size())) ||
        b->Write(0, sData.data(), uint32_t(sData.size()))) {
        std::fprintf(stderr, "writing %s failed\n", sPath.c_str());
        std::exit(1);
    }
}

// Every file once through the engine's file system; the bytes read.
uint64_t ReadAll(const std::string& sPrefix, const std::vector<std::string>& names, std::vector<char>& buffer)
{
    uint64_t uBytes = 0;
    for (const std::string& sName : names) {
        RefPtr<IBlock> b;
        if (FS::Open(b, (sPrefix + sName).c_str(), 0x11)) {
            std::fprintf(stderr, "reading %s%s failed\n", sPrefix.c_str(), sName.c_str());
            std::exit(1);
        }
        // The read length is the file's size and not the buffer's, so the caller must pass a
        // buffer as large as the largest file. main's 65536 bytes match the largest content it
        // makes.
        uint32_t uSize = b->GetSize();
        b->Read(0, buffer.data(), uSize);
        uBytes += uSize;
    }
    return uBytes;
}

// The peer: each file opened, read whole and closed with the system calls alone.
uint64_t ReadAllPlain(const std::string& sPrefix, const std::vector<std::string>& names, std::vector<char>& buffer)
{
    uint64_t uBytes = 0;
    for (const std::string& sName : names) {
        const int fd = open((sPrefix + sName).c_str(), O_RDONLY);
        if (fd < 0) {
            std::fprintf(stderr, "reading %s%s failed\n", sPrefix.c_str(), sName.c_str());
            std::exit(1);
        }
        // Every read starts at the front of the buffer, because only the byte count is kept. A
        // file that fits normally takes one read for its data and a second that returns 0 at its
        // end.
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;)
            uBytes += uint64_t(n);
        close(fd);
    }
    return uBytes;
}

// The compressed peer's files: the contents cut into pages of the compressed pack's size, each
// page a 32-bit length and zlib's stream at its default level.
constexpr size_t kPeerPage = 0x8000;

std::string CompressPages(const std::string& sData)
{
    // A 40,000-byte file becomes one page of 32,768 bytes and one of 7,232. The pages are
    // compressed independently, which is why the reader can reset its zlib state before each one.
    std::string sOut;
    for (size_t u = 0; u < sData.size(); u += kPeerPage) {
        const size_t uLen = std::min(kPeerPage, sData.size() - u);
        // compressBound gives the worst-case size, so compress2 has room even for data that does
        // not shrink. uDst goes in as that capacity and comes back as the real length, and only
        // that many bytes are appended below.
        uLongf uDst = compressBound(uLong(uLen));
        std::string sPage(uDst, '\0');
        if (compress2(reinterpret_cast<Bytef*>(sPage.data()), &uDst, reinterpret_cast<const Bytef*>(sData.data() + u),
                      uLong(uLen), Z_DEFAULT_COMPRESSION) != Z_OK) {
            std::fprintf(stderr, "compress2 failed\n");
            std::exit(1);
        }
        // The length is stored as four bytes in the machine's own order. ReadAllZlib copies it
        // back the same way, so the files are meant for the machine that wrote them.
        const uint32_t uStored = uint32_t(uDst);
        sOut.append(reinterpret_cast<const char*>(&uStored), 4);
        sOut.append(sPage.data(), uDst);
    }
    return sOut;
}

// The compressed peer: each file opened, read whole and closed, then its pages inflated by one
// zlib state reset per page.
uint64_t ReadAllZlib(const std::string& sPrefix, const std::vector<std::string>& names, std::vector<char>& buffer)
{
    // Both statics outlive the call, so the buffer and zlib's state are set up on the first call
    // only and later passes do not pay for them.
    static std::vector<char> s_stored(1 << 18);
    static z_stream s_z = [] {
        z_stream z{};
        inflateInit(&z);
        return z;
    }();
    uint64_t uBytes = 0;
    for (const std::string& sName : names) {
        const int fd = open((sPrefix + sName).c_str(), O_RDONLY);
        if (fd < 0) {
            std::fprintf(stderr, "reading %s%s failed\n", sPrefix.c_str(), sName.c_str());
            std::exit(1);
        }
        size_t uStored = 0;
        // Reads are appended one after another, since the pages can be walked only once the stored
        // bytes lie together. A read of 0 bytes, at the end of the file or with the buffer full,
        // ends the loop.
        for (ssize_t n; (n = read(fd, s_stored.data() + uStored, s_stored.size() - uStored)) > 0;)
            uStored += size_t(n);
        close(fd);
        size_t uOut = 0;
        // The walk goes on only while a whole 4-byte length is left. Each turn then steps over
        // that length and the page behind it.
        for (size_t u = 0; u + 4 <= uStored;) {
            uint32_t uLen;
            std::memcpy(&uLen, s_stored.data() + u, 4);
            // The reset drops the previous page's stream but keeps zlib's allocations, so a page
            // costs no new setup.
            inflateReset(&s_z);
            s_z.next_in = reinterpret_cast<Bytef*>(s_stored.data() + u + 4);
            s_z.avail_in = uLen;
            s_z.next_out = reinterpret_cast<Bytef*>(buffer.data() + uOut);
            s_z.avail_out = uInt(buffer.size() - uOut);
            // Z_FINISH asks for the whole page in one call. Any result but Z_STREAM_END means the
            // stream was cut short, damaged or too large for the output left, and the run stops.
            if (inflate(&s_z, Z_FINISH) != Z_STREAM_END) {
                std::fprintf(stderr, "inflate of %s failed\n", sName.c_str());
                std::exit(1);
            }
            // avail_out is what remains of the whole buffer, so the difference is the total
            // inflated so far. After a first page of 32,768 bytes in a 65,536-byte buffer it is
            // 32,768, where the second page begins.
            uOut = buffer.size() - s_z.avail_out;
            u += 4 + uLen;
        }
        uBytes += uOut;
    }
    return uBytes;
}

} // namespace

int main()
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "tav-bench-packfs";
    // Leftovers of a run that stopped early are cleared first. The folder then becomes the working
    // directory, because the pack names and the "loose/" and "zloose/" paths below are relative.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    if (const char* szErr = FS::CreateFileSystemTree("")) {
        std::fprintf(stderr, "tree: %s\n", szErr);
        return 1;
    }
    // The fixed seed gives the same sizes and contents on every run.
    std::mt19937 random(1);
    std::vector<std::string> names, contents;
    for (int i = 0; i < kFiles; ++i) {
        names.push_back(FileName(i));
        // The remainder runs from 0 to 61,440, so sizes run from 4,096 to 65,536 with both ends
        // included.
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
        // The pack is filled under "Build", unmounted, and mounted again under its own name. That
        // frees "Build" for the next pack and gives the timed reads their "plain/" and "compress/"
        // prefixes.
        FS::Unmount("Build");
        FS::MountPack(szPack, sFile.c_str(), szPack == std::string("compress") ? "compress" : "", 0);
    }
    for (int d = 0; d < 20; ++d)
        std::filesystem::create_directories(folder / "loose" / ("d" + std::to_string(d)));
    for (int i = 0; i < kFiles; ++i)
        Write("loose/" + names[i], contents[i]);
    for (int d = 0; d < 20; ++d)
        std::filesystem::create_directories(folder / "zloose" / ("d" + std::to_string(d)));
    for (int i = 0; i < kFiles; ++i)
        Write("zloose/" + names[i], CompressPages(contents[i]));

    constexpr int kRounds = 5;
    std::vector<char> buffer(65536);
    uint64_t uBytes = 0;
    auto timed = [&](auto read, const char* szPrefix) {
        // The count is assigned and not added, so uBytes holds the bytes of one pass over the
        // files however many passes are timed.
        return SecondsPerCall([&](int n) {
            for (int i = 0; i < n; ++i)
                uBytes = read(szPrefix, names, buffer);
        });
    };
    std::vector<double> times[4], ratios[3];
    for (int r = 0; r < kRounds; ++r) {
        // Each pack against its peer, the two taking turns at going first.
        const auto [fPack, fPlain] =
            TimeInTurn(r, [&] { return timed(ReadAll, "plain/"); }, [&] { return timed(ReadAllPlain, "loose/"); });
        // uBytes is shared by all four readers, so the count is saved before the second pair
        // overwrites it. The check below compares whichever reader ran last in each pair.
        const uint64_t uPlainBytes = uBytes;
        const auto [fCompressed, fZlib] =
            TimeInTurn(r, [&] { return timed(ReadAll, "compress/"); }, [&] { return timed(ReadAllZlib, "zloose/"); });
        if (uBytes != uPlainBytes)
            std::printf("result mismatch: %ju bytes plain, %ju through zlib\n", (uintmax_t)uPlainBytes, (uintmax_t)uBytes);
        times[0].push_back(fPlain);
        times[1].push_back(fPack);
        times[2].push_back(fCompressed);
        times[3].push_back(fZlib);
        // Ratios are formed within a round, so a slow spell of the machine that covers the round
        // weighs on both sides.
        ratios[0].push_back(fPack / fPlain);
        ratios[1].push_back(fCompressed / fPlain);
        ratios[2].push_back(fCompressed / fZlib);
    }
    std::printf("%d files, %.1f MB, medians of %d alternating rounds\n", kFiles, double(uBytes) / 1048576.0, kRounds);
    std::printf("%-30s %12s %10s\n", "source", "files/s", "MB/s");
    const char* szNames[4] = {"folder, open/read/close", "pack", "pack, compress", "zlib pages, read + inflate"};
    // The labels follow the order in which times was filled. A time covers all 2,000 files, so a
    // median of 0.05 s prints as 40,000 files/s.
    for (int k = 0; k < 4; ++k)
        std::printf("%-30s %12.0f %10.1f\n", szNames[k], kFiles / Median(times[k]),
                    double(uBytes) / 1048576.0 / Median(times[k]));
    std::printf("ratio of time (above 1: slower than the peer)\n");
    PrintMedianRatio("pack / open-read-close", ratios[0]);
    PrintMedianRatio("compressed pack / open-read-close", ratios[1]);
    PrintMedianRatio("compressed pack / read + inflate", ratios[2]);
    // The pack names are relative, so the sizes are read before the working directory changes.
    std::printf("pack size %ju bytes, compressed pack %ju bytes\n", (uintmax_t)std::filesystem::file_size("plain.qpk"),
                (uintmax_t)std::filesystem::file_size("compress.qpk"));
    FS::DestroyFileSystemTree();
    // The process leaves the folder before deleting it, so that it does not keep a removed working
    // directory.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
    return 0;
}
