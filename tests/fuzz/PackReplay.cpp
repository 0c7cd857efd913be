// Runs a pool or pack fuzz target without libFuzzer: over given files, or over built seed packs and deterministic mutations of them.
#include "FuzzReplay.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/FS/fsPack.h"
#include "Tav/FS/fsPool.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace TAV;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the block's whole contents into a vector, so the result no longer depends on the block's
// lifetime. An empty block gives an empty vector and is never read.
Bytes Image(IBlock* p)
{
    Bytes v(p->GetSize());
    if (!v.empty())
        p->Read(0, v.data(), uint32_t(v.size()));
    return v;
}

// A pack with nested folders and files of several sizes; nFiles 0 gives an empty pool.
Bytes SeedPack(int nFiles)
{
    RefPtr<IBlock> host;
    CreateMemBlock(host, 64);
    {
        // The inner scope drops the file system and the pool before the host block is copied, so
        // the image is taken only after both references are gone.
        RefPtr<IPool> pool;
        if (CreateBlockPool(pool, host))
            return {};
        RefPtr<IFileSystem> fs;
        CreatePackFS(fs, pool);
        fs->CreateFolder("a/b");
        for (int i = 0; i < nFiles; ++i) {
            // Odd indices go into the nested folder and even ones beside it: nFiles 4 gives a/g0,
            // a/b/f1, a/g2 and a/b/f3.
            std::string sPath = (i % 2 ? "a/b/f" : "a/g") + std::to_string(i);
            RefPtr<IBlock> b;
            if (fs->Open(b, sPath.c_str(), 0x0E))
                continue;
            // Sizes grow by 700 bytes a file, each filled with its own letter: file 0 holds 100
            // bytes of 'a', file 8 holds 5700 bytes of 'i'.
            std::string sData(size_t(100 + i * 700), char('a' + i));
            b->SetSize(uint32_t(sData.size()));
            b->Write(0, sData.data(), uint32_t(sData.size()));
        }
        fs->Flush();
    }
    return Image(host.Get());
}

void Run(const Bytes& v) { LLVMFuzzerTestOneInput(v.data(), v.size()); }

} // namespace

int main(int nArgs, char** ppArgs)
{
    // Without a directory after it, the flag falls through to the next branch and is taken as a
    // file name.
    if (nArgs > 2 && std::string(ppArgs[1]) == "--write-seeds") {
        std::filesystem::create_directories(ppArgs[2]);
        for (int n : {0, 1, 4, 9}) {
            Bytes v = SeedPack(n);
            std::ofstream(std::filesystem::path(ppArgs[2]) / ("seed" + std::to_string(n)), std::ios::binary)
                .write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size()));
        }
        return 0;
    }
    if (nArgs > 1) {
        for (int i = 1; i < nArgs; ++i) {
            Bytes v = TEST::ReadWholeFileBytes(ppArgs[i]);
            Run(v);
        }
        return 0;
    }
    // The fixed seed makes every run draw the same sequence. Adding, removing or reordering a
    // random() call changes all the mutations after it.
    std::mt19937 random(2024);
    int nRuns = 0;
    for (int n : {0, 1, 4, 9}) {
        Bytes seed = SeedPack(n);
        Run(seed);
        ++nRuns;
        for (int nMutation = 0; nMutation < 150; ++nMutation) {
            // Each mutation starts again from the intact seed, so edits pile up only within one
            // input, at most four of them.
            Bytes v = seed;
            int nEdits = 1 + int(random() % 4);
            // A truncation at offset 0 empties the vector; the check then ends the edits before
            // the modulo by size would divide by zero.
            for (int e = 0; e < nEdits && !v.empty(); ++e) {
                size_t uAt = random() % v.size();
                switch (random() % 4) {
                case 0: v[uAt] = uint8_t(random()); break;
                case 1: v[uAt] ^= uint8_t(1u << (random() % 8)); break;
                case 2: {  // a 32-bit field set to an interesting value
                    static const uint32_t Values[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 92, 0x10000};
                    uint32_t u = Values[random() % 6];
                    // Stored low byte first, and cut short where fewer than four bytes remain.
                    for (size_t k = 0; k < 4 && uAt + k < v.size(); ++k)
                        v[uAt + k] = uint8_t(u >> (8 * k));
                    break;
                }
                default: v.resize(uAt); break;
                }
            }
            Run(v);
            ++nRuns;
        }
    }
    // Four seeds, each run once intact and 150 times mutated, make 604 inputs.
    std::printf("%d inputs replayed\n", nRuns);
    return 0;
}
