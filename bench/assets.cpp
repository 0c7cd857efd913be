// Textures from a mounted pack (DDS with mips, 32-bit TGA, JPEG) made on the recording device against pread plus plain decoding, asynchronous level reads and the dynamic texture manager's frame step, the DXT encoder against squish and stb_dxt on one core (its parallel form printed apart), meshes and animations through their caches against pread, and entity render data precached against plain cache lookups.
#include "Gx/Assets/gxAnim.h"
#include "Gx/Assets/gxAssetLoad.h"
#include "Gx/Assets/gxStateRenderData.h"
#include "Gx/Assets/gxDynamicTextureManager.h"
#include "Gx/Assets/gxImage.h"
#include "Gx/Assets/gxMaterial.h"
#include "Gx/Assets/gxMesh.h"
#include "Gx/Assets/gxResourceCache.h"
#include "Gx/Assets/gxTextureManager.h"
#include "Gx/Device/gxVertexFormat.h"
#include "Gx/Device/gxBufferLists.h"
#include "Gx/Assets/gxTextureConvert.h"
#include "Platform/PlatformFile.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crTasks.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsMount.h"
#include "RatioReporter.h"
#include "support/AssetFiles.h"
#include "support/MeshFiles.h"
#include "support/StateEntity.h"
#include "support/SwappedPersistWriter.h"
#include "support/RecordingRenderDevice.h"

#include <sched.h>
#include <squish.h>
#include <stb/stb_dxt.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using TEST::Bytes;
// Rounds of the alternating comparisons.
constexpr int kRounds = 5;

// Measures asset loading and texture encoding against plain peers doing comparable work. Main
// makes a scratch folder, writes the same generated files into packs and into "loose", and
// remounts the packs for reading; the engine side then goes through the file system and the
// recording device, while the peers mostly read the loose copies. Rounds alternate which side goes
// first, and medians and ratios are printed. The sections share global queues, caches and the
// current render device, so each sets these up before timing and takes them down afterwards.
struct Kind {
    const char* szName;
    // Bare file names. The engine side puts "Assets/" in front of them and the peer "loose/", so
    // both read the same bytes.
    std::vector<std::string> files;
    // Sum of the whole file sizes, headers included, from which the MB/s figures are worked out.
    uint64_t uBytes = 0;
};

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Noise over gradients: neither flat nor random, so encoders and decoders do real work.
Bytes Picture(int32_t w, int32_t h, int32_t nComponents, std::mt19937& random)
{
    Bytes b(size_t(w) * size_t(h) * size_t(nComponents));
    // At x 8, y 4, c 1 the gradient is (16 + 8) / 4 = 6, plus noise of 0 to 23. In large pictures
    // the sum passes 255 and wraps in the byte, so the gradient repeats.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < nComponents; ++c)
                b[(size_t(y) * size_t(w) + size_t(x)) * size_t(nComponents) + size_t(c)] =
                    uint8_t((x * (c + 1) + y * (3 - c)) / 4 + random() % 24);
    return b;
}

// The JPEG writer may deliver its output in several pieces, so each piece is appended to the Bytes
// behind pContext.
void WriteTo(void* pContext, void* pData, int nSize)
{
    auto* p = static_cast<Bytes*>(pContext);
    p->insert(p->end(), static_cast<uint8_t*>(pData), static_cast<uint8_t*>(pData) + nSize);
}

void WriteFile(const std::string& sPath, const Bytes& b)
{
    TAV::RefPtr<TAV::IBlock> block;
    // Each call returns null on success, so the chain stops at the first error. The block gets its
    // full size before the write, and the file is let go when the RefPtr leaves the function.
    if (TAV::FS::Open(block, sPath.c_str(), 0x0E) || block->SetSize(uint32_t(b.size())) ||
        block->Write(0, b.data(), uint32_t(b.size()))) {
        std::fprintf(stderr, "writing %s failed\n", sPath.c_str());
        std::exit(1);
    }
}

// The engine's road: the pack through the file system, then a device texture.
double EngineSeconds(const Kind& kind, TEST::RecordingRenderDevice& device)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& sFile : kind.files) {
        const void* pData = nullptr;
        void* pOwned = nullptr;
        uint32_t uSize = 0;
        // pData is what gets parsed and pOwned is what has to be freed, so pData is not used again
        // after MemFree below.
        if (TAV::FS::OpenReadBlock(("Assets/" + sFile).c_str(), pData, pOwned, uSize, false)) {
            std::fprintf(stderr, "reading %s failed\n", sFile.c_str());
            std::exit(1);
        }
        const int32_t nTexture = GX::CreateTextureFromMemory(pData, uSize);
        if (nTexture == -1) {
            std::fprintf(stderr, "no texture from %s\n", sFile.c_str());
            std::exit(1);
        }
        // Releasing the texture within the timed loop keeps textures from piling up over the
        // repetitions, and makes its cost part of the engine's time.
        device.ReleaseResource(nTexture);
        TAV::MemFree(pOwned);
    }
    return Seconds(t0);
}

// The peer: pread of the loose file, then stb_image, or a copy of the DDS levels.
double PeerSeconds(const Kind& kind, bool bDds)
{
    // Kept outside the loop so that their capacity is reused; they grow only when a file is larger
    // than those before it.
    Bytes file, levels;
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& sFile : kind.files) {
        int fd = -1;
        PLAT::FileOpenFlags flags;
        flags.bRead = true;
        uint64_t uSize = 0;
        uint32_t uDone = 0;
        if (PLAT::FileOpen(("loose/" + sFile).c_str(), flags, fd) || PLAT::FileGetSize(fd, uSize))
            std::exit(1);
        file.resize(uSize);
        PLAT::FileReadAt(fd, 0, file.data(), uint32_t(uSize), uDone);
        PLAT::FileClose(fd);
        if (bDds) {
            // The DDS magic and header take 128 bytes, and the rest is the levels. Copying them
            // stands for handing them to a device, as no decoding is needed.
            levels.assign(file.begin() + 128, file.end());
            continue;
        }
        int w, h, n;
        // Asks for four components whatever the file holds, so a three-component JPEG is widened
        // to RGBA as well.
        stbi_uc* p = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
        if (!p)
            std::exit(1);
        stbi_image_free(p);
    }
    return Seconds(t0);
}

// Mode-1 reads of the DDS set in the pack: ReadMips through the IO queue (one IO thread) straight
// into the recording device's locked levels, against pread of the same bytes into one buffer.
void ReadMipsRows(const Kind* pKinds, int nKinds)
{
    TEST::RecordingRenderDevice device;
    TEST::CurrentRenderDevice current(&device);
    GX::CTextureLowLevel table;
    struct Item {
        std::string sFile;
        int32_t nTarget;
    };
    std::vector<Item> items;
    uint64_t uBytes = 0;
    for (int k = 0; k < nKinds; ++k)
        for (const std::string& sFile : pKinds[k].files) {
            // Only the header is read here, before any timing; it gives the size, level count and
            // format for the target texture.
            Bytes head(128);
            int fd = -1;
            PLAT::FileOpenFlags flags;
            flags.bRead = true;
            uint32_t uDone = 0;
            uint64_t uSize = 0;
            if (PLAT::FileOpen(("loose/" + sFile).c_str(), flags, fd) || PLAT::FileGetSize(fd, uSize))
                std::exit(1);
            PLAT::FileReadAt(fd, 0, head.data(), 128, uDone);
            PLAT::FileClose(fd);
            GX::TextureHeader header;
            if (!GX::ReadTextureHeader(head.data(), head.size(), header))
                std::exit(1);
            const std::string sPath = "Assets/" + sFile;
            // Filed under the same path that is later given to ReadMips, so the table already
            // knows the texture's layout when the read starts.
            table.Headers().Add(sPath.c_str(), &header);
            // The target textures are made once and reused, so repeated reads overwrite the same
            // levels and creating textures is not timed.
            items.push_back({sPath, device.CreateTexture(header.m_nWidth, header.m_nHeight, header.m_nMipCount,
                                                         header.m_nFormat, 0)});
            // Leaves the header out, because the peer starts its read at byte 128 and the rate
            // should count the levels alone.
            uBytes += uSize - 128;
        }
    auto engine = [&](int n) {
        std::vector<int32_t> reads;
        for (int i = 0; i < n; ++i) {
            reads.clear();
            // Requests all files before waiting for any, so the IO thread has a queue to work
            // through and does not sit idle between files.
            for (const Item& item : items)
                reads.push_back(table.ReadMips(TAV::StrID(item.sFile.c_str()), item.nTarget));
            // A call is finished when no read is pending. The order of waiting does not matter,
            // since each read has to end anyway; yielding leaves the processor to the IO thread.
            for (int32_t nRead : reads)
                while (table.PollRead(nRead) == GX::kReadPending)
                    std::this_thread::yield();
        }
    };
    Bytes buffer;
    auto peer = [&](int n) {
        for (int i = 0; i < n; ++i)
            for (const Item& item : items) {
                int fd = -1;
                PLAT::FileOpenFlags flags;
                flags.bRead = true;
                uint64_t uSize = 0;
                uint32_t uDone = 0;
                // substr(7) cuts off "Assets/", so "Assets/t0_3.dds" is opened as
                // "loose/t0_3.dds".
                if (PLAT::FileOpen(("loose/" + item.sFile.substr(7)).c_str(), flags, fd) || PLAT::FileGetSize(fd, uSize))
                    std::exit(1);
                buffer.resize(uSize - 128);
                PLAT::FileReadAt(fd, 128, buffer.data(), uint32_t(buffer.size()), uDone);
                PLAT::FileClose(fd);
            }
    };
    std::vector<double> ratios, engineRates, peerRates;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] =
            TimeInTurn(r, [&] { return SecondsPerCall(engine); }, [&] { return SecondsPerCall(peer); });
        ratios.push_back(fEngine / fPeer);
        engineRates.push_back(double(uBytes) / 1048576.0 / fEngine);
        peerRates.push_back(double(uBytes) / 1048576.0 / fPeer);
    }
    std::printf("\nmode-1 reads of %.1f MB of DDS levels: engine %.1f MB/s, pread %.1f MB/s (medians)\n",
                double(uBytes) / 1048576.0, Median(engineRates), Median(peerRates));
    PrintMedianRatio("ReadMips, one IO thread / pread", ratios);
}

// One frame step of the dynamic texture manager with 5,000 requested textures (the default
// budget's slots), against a stable sort of their 5,000 priorities.
void DtmUpdateRows()
{
    TEST::RecordingRenderDevice device;
    TEST::CurrentRenderDevice current(&device);
    GX::InitTextures(true);
    GX::TextureManager& manager = *GX::g_pTextureManager;
    GX::TextureHeader header;
    // 1024 halves ten times to reach 1, which makes 11 levels with the first one.
    header.m_nWidth = header.m_nHeight = 1024;
    header.m_nMipCount = 11;
    header.m_nFormat = GX::kFormatDXT1;
    header.m_nDataOffset = 128;
    constexpr int kTextures = 5000;
    std::vector<GX::TextureId> ids;
    for (int i = 0; i < kTextures; ++i) {
        const std::string sName = "Bench/dtm" + std::to_string(i) + ".dds";
        // The headers are filed by hand because no such files exist; this has to come before
        // GetTexture asks for the name.
        manager.Table().Headers().Add(sName.c_str(), &header);
        ids.push_back(manager.GetTexture(sName.c_str(), GX::kResidencyDynamic));
    }
    GX::CDynamicTextureManager& dtm = *manager.Dtm();
    {
        std::lock_guard<std::recursive_mutex> lock(GX::g_TextureManagerLock);
        dtm.Start();
    }
    std::mt19937 random(11);
    std::vector<float> priorities;
    manager.BeginFrame();
    for (GX::TextureId nId : ids) {
        // 5,000 textures draw from 4,000 whole values, so equal priorities are certain to occur.
        // The same values go to the manager and to the peer's list.
        priorities.push_back(float(random() % 4000));
        manager.RaiseSlotPriority(nId, priorities.back(), GX::kSlotDiffuse);
    }
    auto engine = [&](int n) {
        // Taken once around the n steps, so the price of locking is spread over them. Priorities
        // are raised once, before timing, and not between the steps.
        std::lock_guard<std::recursive_mutex> lock(GX::g_TextureManagerLock);
        for (int i = 0; i < n; ++i)
            dtm.Update();
    };
    std::vector<float> sorted;
    auto peer = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // Copied anew each time, since sorting an already sorted list would be a different
            // job. The copy counts in the peer's time.
            sorted = priorities;
            std::stable_sort(sorted.begin(), sorted.end(), std::greater<float>());
        }
    };
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r) {
        const auto [fEngine, fPeer] =
            TimeInTurn(r, [&] { return SecondsPerCall(engine); }, [&] { return SecondsPerCall(peer); });
        ratios.push_back(fEngine / fPeer);
    }
    std::printf("\n");
    PrintMedianRatio("DTM Update, 5000 textures / stable_sort", ratios);
    GX::ShutdownTextures();
}

// Meshes and animations: the engine's GetMesh / GetAnim over a mounted pack (read, parse, pack
// float vertices, device ranges on the recording device) against pread of the loose files plus
// a plain loop applying the same packing formulas.
struct AssetSet {
    std::vector<std::string> files;
    uint64_t uBytes = 0;
};

// The whole file read at once, as the peer does.
void PreadFile(const std::string& sPath, Bytes& file)
{
    int fd = -1;
    PLAT::FileOpenFlags flags;
    flags.bRead = true;
    uint64_t uSize = 0;
    uint32_t uDone = 0;
    if (PLAT::FileOpen(sPath.c_str(), flags, fd) || PLAT::FileGetSize(fd, uSize))
        std::exit(1);
    file.resize(uSize);
    PLAT::FileReadAt(fd, 0, file.data(), uint32_t(uSize), uDone);
    PLAT::FileClose(fd);
}

int16_t Pack16(float v, float fScale, float fBias)
{
    // Adding 0.5 before floor rounds to the nearest whole number, halves going up: 0.5 at scale
    // 16383 and bias 0 is 8191.5 and becomes 8192.
    return int16_t(int64_t(std::floor(v * fScale + fBias + 0.5f)));
}

// The peer's packing of one sub-mesh: positions into the box, directions into bytes, texture
// coordinates into 16 bits, the rest copied; the same formulas without the engine's tables.
void PeerPack(const uint8_t* pFloats, int32_t nVertices, int32_t nFloats, const float* pScale, const float* pBias,
              uint8_t* pOut, int32_t nPackedStride)
{
    for (int32_t v = 0; v < nVertices; ++v) {
        // Room for 18 floats, so nFloats must not exceed that. The copy also copes with vertices
        // that start at an unaligned byte of the file.
        float f[18];
        memcpy(f, pFloats + size_t(v) * size_t(nFloats) * 4, size_t(nFloats) * 4);
        uint8_t* o = pOut + size_t(v) * size_t(nPackedStride);
        int16_t p[3] = {Pack16(f[0], pScale[0], pBias[0]), Pack16(f[1], pScale[1], pBias[1]),
                        Pack16(f[2], pScale[2], pBias[2])};
        // Three 16-bit positions fill bytes 0 to 5. Packing goes on at byte 8, and bytes 6 and 7
        // are left as they were.
        memcpy(o, p, 6);
        int32_t nAt = 8;
        // Takes float triples after the position and keeps the last four bytes for the texture
        // coordinates. With 8 floats and a stride of 16 it runs once, for floats 3 to 5 into bytes
        // 8 to 10; then i is 6, the test 8 < 8 fails, and the coordinates go to byte 12.
        for (int32_t i = 3; i + 2 < nFloats && nAt + 4 <= nPackedStride - 4; i += 3, nAt += 4) {
            // Maps -1 to 0, 0 to 128 and 1 to 255, and stores the components in reverse order, z
            // first. The fourth byte of each group is not written.
            o[nAt + 0] = uint8_t(int32_t(std::floor(f[i + 2] * 127.5f + 127.5f + 0.5f)));
            o[nAt + 1] = uint8_t(int32_t(std::floor(f[i + 1] * 127.5f + 127.5f + 0.5f)));
            o[nAt + 2] = uint8_t(int32_t(std::floor(f[i] * 127.5f + 127.5f + 0.5f)));
        }
        // The last two floats are the coordinates, in steps of 1/4000: 0.5 becomes 2000. Sixteen
        // bits hold values up to about 8.19 either way.
        const int16_t uv[2] = {int16_t(std::floor(f[nFloats - 2] * 4000.0f + 0.5f)),
                               int16_t(std::floor(f[nFloats - 1] * 4000.0f + 0.5f))};
        memcpy(o + nPackedStride - 4, uv, 4);
    }
}

AssetSet WriteMeshes()
{
    // About 50 MB of float vertices in three formats, three sub-meshes a file.
    static const char* const kFormats[] = {"NUV", "TSUVS", "SKINTSUV2"};
    AssetSet set;
    for (int i = 0; i < 16; ++i) {
        TEST::MeshDesc d;
        d.nSubMeshes = 3;
        for (const char* szFormat : kFormats) {
            const GX::VertexFormat* pFormat = GX::GetVertexFormat(GX::FindVertexFormat(szFormat));
            TEST::SubMeshDesc sub;
            sub.sFormat = szFormat;
            // These counts and the order of kFormats are repeated as plain numbers in the peer of
            // MeshAndAnimRows, which walks the file by them; change both together.
            sub.nVertices = 20000;
            sub.nIndices = 30000;
            sub.bHasVertices = true;
            // The last argument varies with the file number, so the sixteen files are not given
            // the same vertex input.
            sub.vertices = TEST::FloatVertices(sub.nVertices, pFormat->m_nFloatStride / 4, float(i) * 0.01f);
            sub.bHasIndices = true;
            // The 30,000 indices run through 0 to 19,999 and then 0 to 9,999 again. They stay
            // below 65,536 and so fit 16 bits.
            for (int32_t k = 0; k < sub.nIndices; ++k)
                sub.indices.push_back(uint16_t(k % sub.nVertices));
            d.subs.push_back(sub);
        }
        const Bytes b = TEST::BuildMeshFile(d, 3);
        const std::string sName = "m" + std::to_string(i) + ".crvm";
        WriteFile("Build/" + sName, b);
        WriteFile("loose/" + sName, b);
        set.files.push_back(sName);
        set.uBytes += b.size();
    }
    return set;
}

AssetSet WriteAnims()
{
    // Sixty-four bones of float tracks with 120 keys each.
    AssetSet set;
    for (int i = 0; i < 24; ++i) {
        GX::GXAnim a;
        a.m_sName = "a";
        a.m_uTrackCount = 3 * 64;
        a.m_pTracks.reset(new GX::GXAnim::Track[a.m_uTrackCount]);
        for (uint32_t t = 0; t < a.m_uTrackCount; ++t) {
            GX::GXAnim::Track& track = a.m_pTracks[t];
            // Tracks come in threes, the middle one of kind 1 and its neighbours of kind 3, which
            // makes 192 tracks for 64 bones.
            track.m_nKind = t % 3 == 1 ? 1 : 3;
            track.m_nEncoding = 0;
            track.m_nKeys = 120;
            // A key is its time followed by its components, four bytes each. With three components
            // that is 16 bytes, or 1,920 for the 120 keys.
            const size_t uRecord = size_t(1 + track.GetComponents()) * 4;
            track.m_pKeys.reset(new uint8_t[uRecord * 120]);
            for (int k = 0; k < 120; ++k) {
                // Holds a time and up to four components, and the copy takes just the first
                // uRecord bytes. Times go in steps of 1/30 s, the last being 119 / 30, about 3.97
                // s.
                const float f[5] = {float(k) / 30.0f, 0.1f * float(k), 0.5f, 0.25f, 1.0f};
                memcpy(track.m_pKeys.get() + uRecord * size_t(k), f, uRecord);
            }
        }
        // Saved to memory first, so that one set of bytes can be written to both the pack and the
        // loose folder.
        TAV::RefPtr<TAV::IBlock> p = TEST::MemBlockOf({});
        GX::SaveAnimFile(a, p);
        const Bytes b = TEST::BytesOf(p);
        const std::string sName = "a" + std::to_string(i) + ".crva";
        WriteFile("Build/" + sName, b);
        WriteFile("loose/" + sName, b);
        set.files.push_back(sName);
        set.uBytes += b.size();
    }
    return set;
}

// The render data of 1,000 entity states (three levels of two material sets each, over three
// small static meshes, cached, and 6,000 materials of one library) made by the precache loader
// collecting and stepping its quanta, against a plain loop of GetMesh and FindMaterial over the
// same names. Each engine round first drops the last round's render data, outside its time.
void PrecacheRow()
{
    // Needs the resource caches and a current render device, which both callers set up. The sizes
    // give 3,000 level meshes and 6,000 material sets, so names ends with 9,000 entries.
    constexpr int kStates = 1000, kLevels = 3, kSets = 2;
    TEST::MeshDesc still = TEST::SampleMeshDesc();
    still.subs.resize(1);
    still.nSubMeshes = 1;
    still.bHasSkeleton = false;
    std::vector<std::string> meshFiles;
    for (int k = 0; k < kLevels; ++k) {
        meshFiles.push_back("loose/precache_lod" + std::to_string(k) + ".crvm");
        WriteFile(meshFiles.back(), TEST::BuildMeshFile(still, 3));
    }
    GX::PrecacheCache* pPrecache = GX::PrecacheCache::Create();
    std::vector<std::unique_ptr<TEST::StateEntity>> entities;
    std::vector<std::string> names;  // per state: the level's mesh, then its two sets
    for (int i = 0; i < kStates; ++i) {
        const std::string sName = "BenchEntity" + std::to_string(i);
        entities.push_back(std::make_unique<TEST::StateEntity>(sName.c_str()));
        const int nState = entities.back()->AddState("idle", 1000, true);
        ORB::Entity::State& s = entities.back()->State(nState);
        s.m_LODs.resize(kLevels);
        for (int k = 0; k < kLevels; ++k) {
            s.m_LODs[size_t(k)].m_MeshFile = meshFiles[size_t(k)];
            names.push_back(s.m_LODs[size_t(k)].m_MeshFile);
            for (int m = 0; m < kSets; ++m) {
                s.m_LODs[size_t(k)].m_Materials.push_back({});
                // Numbers the sets through the levels: for BenchEntity7, level 1 and m 1 give
                // "BenchEntity7/set3". Each state thus has six names of its own, while the three
                // meshes are shared by all states.
                s.m_LODs[size_t(k)].m_Materials.back().m_File = sName + "/set" + std::to_string(k * kSets + m);
                names.push_back(s.m_LODs[size_t(k)].m_Materials.back().m_File);
            }
        }
        entities.back()->Register();
        ORB::g_EntityNames.push_back(TAV::StrID(sName.c_str()));
    }
    // Every set names a material of the library, as a game's do: both sides look each one up
    // (a name no library holds answers the manager's error material without a lookup).
    {
        std::vector<std::string> materials;
        // Entries come in groups of three, a mesh and its two sets, so the indices not divisible
        // by 3 are the materials.
        for (size_t i = 0; i < names.size(); ++i)
            if (i % (1 + kSets))
                materials.push_back(names[i]);
        const TEST::MaterialLibraryFiles files = TEST::MakeMaterialLibrary(materials);
        WriteFile("BinAssets/bench.cmtlbin", files.table);
        WriteFile("BinAssets/bench.cmtlbin.materials", files.materials);
        WriteFile("BinAssets/bench.cmtlbin.strings", files.strings);
    }
    auto* pManager = new GX::MaterialManager;
    GX::g_pMaterialManager = pManager;
    pManager->LoadAll(0);
    // names[1] is the first material of the first entity. Without this check, a library that
    // failed to load would leave both sides timing the error material.
    if (pManager->m_Libraries.size() != 1 || !pManager->m_Libraries[0].Find(names[1].c_str())) {
        std::fprintf(stderr, "the benchmark's material library did not load\n");
        std::exit(1);
    }
    auto engine = [&] {
        // Dropped before the clock starts: render data left from the last round would leave the
        // loader with little to do.
        GX::ReleaseAllStateRenderData();
        const auto t0 = std::chrono::steady_clock::now();
        pPrecache->Begin();
        // Step does one portion of the work at a time, so it is called until the loader reports
        // that it is done; End follows within the timed part.
        while (!pPrecache->IsDone())
            pPrecache->Step();
        pPrecache->End();
        return Seconds(t0);
    };
    auto peer = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < names.size(); i += 1 + kSets) {
            if (!GX::GetMesh(names[i].c_str()))
                std::exit(1);
            // The two names after the mesh are its sets. Getting the error material means a name
            // was not found, which would make the comparison pointless.
            for (size_t m = 1; m <= size_t(kSets); ++m)
                if (GX::g_pMaterialManager->FindMaterial(names[i + m].c_str()) == &pManager->m_ErrorMaterial)
                    std::exit(1);
        }
        return Seconds(t0);
    };
    // An untimed first run brings the three meshes into the cache, so the timed rounds on both
    // sides find them there. It also gives the check below a state to look at.
    engine();
    if (GX::IsErrorState(ORB::FindEntity(TAV::StrID("BenchEntity0")), ORB::Entity::GetStateIdx(TAV::StrID("idle")))) {
        std::fprintf(stderr, "the benchmark states did not load\n");
        std::exit(1);
    }
    std::vector<double> ratios, engineTimes, peerTimes;
    // Rounds of 0.6 s: three times the usual count, for a median that holds on a busy machine.
    for (int r = 0; r < 3 * kRounds; ++r) {
        // RepeatedSeconds adds up the seconds that each function returns, so the release at the
        // start of engine stays out of the figure. SecondsPerCall would have counted it.
        const auto [fEngine, fPeer] =
            TimeInTurn(r, [&] { return RepeatedSeconds(engine); }, [&] { return RepeatedSeconds(peer); });
        ratios.push_back(fEngine / fPeer);
        engineTimes.push_back(fEngine);
        peerTimes.push_back(fPeer);
    }
    std::printf("\n%-44s %14s %14s\n", "render data of 1000 states (3 LODs, 2 sets)", "engine st/s", "peer st/s");
    std::printf("%-44s %14.0f %14.0f\n", "PrecacheAllStateRenderData vs GetMesh+Find", kStates / Median(engineTimes),
                kStates / Median(peerTimes));
    PrintMedianRatio("PrecacheAllStateRenderData / GetMesh + FindMaterial", ratios);
    // The render data is let go before the entities, the precache and the material manager it was
    // made with. The meshes stay cached until the caller destroys the caches.
    GX::ReleaseAllStateRenderData();
    ORB::FreeAllEntities();
    GX::PrecacheCache::Destroy();
    delete GX::g_pMaterialManager;
    GX::g_pMaterialManager = nullptr;
}

void MeshAndAnimRows()
{
    // While this pack is mounted for creation, WriteFile on a "Build/" path puts the file into it.
    // It is unmounted before the next pack takes the same name, and both are mounted again below
    // for reading.
    if (TAV::FS::MountPack("Build", "meshes.qpk", "create", 0)) {
        std::fprintf(stderr, "creating the mesh pack failed\n");
        std::exit(1);
    }
    const AssetSet meshes = WriteMeshes();
    TAV::FS::Unmount("Build");
    if (TAV::FS::MountPack("Build", "anims.qpk", "create", 0)) {
        std::fprintf(stderr, "creating the animation pack failed\n");
        std::exit(1);
    }
    const AssetSet anims = WriteAnims();
    TAV::FS::Unmount("Build");
    TAV::FS::MountPack("Meshes", "meshes.qpk", "", 0);
    TAV::FS::MountPack("Animations", "anims.qpk", "", 0);

    TEST::RecordingRenderDevice device;
    TEST::CurrentRenderDevice current(&device);
    GX::VertexBufferChunkedList vertices;
    GX::IndexBufferChunkedList indices;
    // The caches keep using the two buffer lists and the device declared above, so
    // DestroyResourceCaches has to run before this function returns.
    GX::InitResourceCaches(&vertices, &indices, nullptr);

    auto engineMeshes = [&](int n) {
        for (int r = 0; r < n; ++r) {
            // Emptied on each repetition; otherwise GetMesh would answer from the cache after the
            // first one and nothing would be read or packed.
            GX::ClearResourceCaches();
            for (const std::string& s : meshes.files)
                if (!GX::GetMesh(s.c_str()))
                    std::exit(1);
        }
    };
    Bytes file, packed;
    auto peerMeshes = [&](int n) {
        for (int r = 0; r < n; ++r)
            for (const std::string& s : meshes.files) {
                PreadFile("loose/" + s, file);
                // The sub-meshes sit at known places of the writer's layout; the peer walks them
                // the way a reader of this one layout would.
                size_t uAt = 12 + 1 + 1 + 24 + 4;
                // The formats follow the order in which WriteMeshes added the sub-meshes, because
                // uAt moves from one to the next without looking at the file.
                for (const char* szFormat : {"NUV", "TSUVS", "SKINTSUV2"}) {
                    const GX::VertexFormat* pFormat = GX::GetVertexFormat(GX::FindVertexFormat(szFormat));
                    const size_t uName = strlen(szFormat);
                    // Steps over the fields in front of the vertices. The file's own fields take
                    // 42 bytes, so with the three letters of "NUV" the first vertex is at 42 + 24
                    // + 4 + 3 + 1 = 74.
                    uAt += 24 + 4 + uName + 1;
                    const float scale[3] = {16383.0f, 16383.0f, 16383.0f}, bias[3] = {0, 0, 0};
                    packed.resize(size_t(20000) * size_t(pFormat->m_nPackedStride));
                    PeerPack(file.data() + uAt, 20000, pFormat->m_nFloatStride / 4, scale, bias, packed.data(),
                             pFormat->m_nPackedStride);
                    // Passes the vertices, a byte, the 30,000 indices of two bytes each, which are
                    // the 60,000, and one more byte, to arrive at the next sub-mesh.
                    uAt += size_t(20000) * size_t(pFormat->m_nFloatStride) + 1 + 60000 + 1;
                }
            }
    };
    auto engineAnims = [&](int n) {
        for (int r = 0; r < n; ++r) {
            GX::ClearResourceCaches();
            for (const std::string& s : anims.files)
                if (!GX::GetAnim(s.c_str()))
                    std::exit(1);
        }
    };
    // The peer reads each loose file whole and decodes it with the same reader from memory.
    auto peerAnims = [&](int n) {
        for (int r = 0; r < n; ++r)
            for (const std::string& s : anims.files) {
                // Read straight into a memory block's bytes.
                int fd = -1;
                PLAT::FileOpenFlags flags;
                flags.bRead = true;
                uint64_t uSize = 0;
                uint32_t uDone = 0;
                TAV::RefPtr<TAV::IBlock> pBlock;
                TAV::CreateMemBlock(pBlock, 64 * 1024);
                // SetSize has to come before GetData, since the block is empty until then and
                // growing it may move its bytes.
                if (PLAT::FileOpen(("loose/" + s).c_str(), flags, fd) || PLAT::FileGetSize(fd, uSize) ||
                    pBlock->SetSize(uint32_t(uSize)))
                    std::exit(1);
                PLAT::FileReadAt(fd, 0, pBlock->GetData(), uint32_t(uSize), uDone);
                PLAT::FileClose(fd);
                GX::GXAnim anim;
                if (!GX::LoadAnimFile(s.c_str(), anim, pBlock))
                    std::exit(1);
            }
    };

    std::printf("\n%-28s %8s %14s %14s\n", "meshes and animations", "MB", "engine MB/s", "peer MB/s");
    struct Row {
        const char* szName;
        const AssetSet& set;
        // std::function lets lambdas of different types share one table. They refer to the locals
        // above, so the rows are valid only inside this function; the indirect call happens once
        // per timing and hardly weighs.
        std::function<void(int)> engine, peer;
    } rows[] = {{"GetMesh vs pread + packing", meshes, engineMeshes, peerMeshes},
                {"GetAnim vs pread + decode", anims, engineAnims, peerAnims}};
    for (const Row& row : rows) {
        std::vector<double> ratios, engine, peer;
        for (int r = 0; r < kRounds; ++r) {
            const auto [fEngine, fPeer] =
                TimeInTurn(r, [&] { return SecondsPerCall(row.engine); }, [&] { return SecondsPerCall(row.peer); });
            ratios.push_back(fEngine / fPeer);
            engine.push_back(fEngine);
            peer.push_back(fPeer);
        }
        const double fMB = double(row.set.uBytes) / 1048576.0;
        std::printf("%-28s %8.1f %14.1f %14.1f\n", row.szName, fMB, fMB / Median(engine), fMB / Median(peer));
        PrintMedianRatio(row.szName, ratios);
    }
    // Runs here because the caches and the device are still up.
    PrecacheRow();
    // Comes before the packs are unmounted and before the buffer lists go out of scope.
    GX::DestroyResourceCaches();
    TAV::FS::Unmount("Meshes");
    TAV::FS::Unmount("Animations");
}

// The precache row alone ("assets precache"), for profiling it.
void PrecacheOnly()
{
    // The same set-up as in MeshAndAnimRows but without packs, since PrecacheRow writes the files
    // it reads itself.
    TEST::RecordingRenderDevice device;
    TEST::CurrentRenderDevice current(&device);
    GX::VertexBufferChunkedList vertices;
    GX::IndexBufferChunkedList indices;
    GX::InitResourceCaches(&vertices, &indices, nullptr);
    PrecacheRow();
    GX::DestroyResourceCaches();
}

}  // namespace

int main(int argc, char** argv)
{
    // Textures of several megabytes come and go on both roads; kept on the heap instead of fresh
    // mappings, the figures measure the work rather than the kernel's first-touch page faults
    // (which cost 15 us a page on some virtual machines and made JPEG look eight times slower).
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "gx-bench-assets";
    // Clears what an interrupted run may have left, so the packs and loose files are written into
    // an empty folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "loose");
    std::filesystem::create_directories(folder / "BinAssets");
    // Paths such as "loose/" and "assets.qpk" are relative, so the working directory has to be set
    // before the file system tree and the files are made.
    std::filesystem::current_path(folder);
    if (const char* szErr = TAV::FS::CreateFileSystemTree("")) {
        std::fprintf(stderr, "tree: %s\n", szErr);
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "precache") == 0) {
        PrecacheOnly();
        TAV::FS::DestroyFileSystemTree();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(folder);
        return 0;
    }
    std::mt19937 random(7);
    // About 100 MB in all: 1024 x 1024 DXT1 and DXT5 with full chains, 512 x 512 TGA, 1024 x 1024 JPEG.
    Kind kinds[4] = {{"DDS DXT1", {}}, {"DDS DXT5", {}}, {"TGA 32-bit", {}}, {"JPEG", {}}};
    // The first three kinds come to about 28, 34 and 29 million bytes: a DXT1 file with its 11
    // levels is 699,192 bytes, times 40, and DXT5 blocks are twice as large.
    const int anCount[4] = {40, 24, 28, 40};
    if (TAV::FS::MountPack("Build", "assets.qpk", "create", 0)) {
        std::fprintf(stderr, "creating the pack failed\n");
        return 1;
    }
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < anCount[k]; ++i) {
            Bytes b;
            std::string sName = "t" + std::to_string(k) + "_" + std::to_string(i);
            // Kinds 0 and 1 are the DDS ones. The timing below relies on this order when it passes
            // k < 2 to the peer, and ReadMipsRows is given just these two.
            if (k < 2) {
                b = TEST::MakeDds(1024, 1024, 11, k == 0 ? TEST::kDdsDXT1 : TEST::kDdsDXT5);
                sName += ".dds";
            } else if (k == 2) {
                b = TEST::MakeTga(512, 512, 32, 0x08, Picture(512, 512, 4, random));
                sName += ".tga";
            } else {
                const Bytes rgb = Picture(1024, 1024, 3, random);
                stbi_write_jpg_to_func(WriteTo, &b, 1024, 1024, 3, rgb.data(), 90);
                sName += ".jpg";
            }
            WriteFile("Build/" + sName, b);
            WriteFile("loose/" + sName, b);
            kinds[k].files.push_back(sName);
            kinds[k].uBytes += b.size();
        }
    // The finished pack is mounted again under "Assets", the prefix that EngineSeconds and
    // ReadMipsRows put before the names.
    TAV::FS::Unmount("Build");
    TAV::FS::MountPack("Assets", "assets.qpk", "", 0);

    TEST::RecordingRenderDevice device;
    TEST::CurrentRenderDevice current(&device);
    std::printf("%-12s %8s %14s %14s   (medians of %d alternating rounds)\n", "kind", "MB", "engine MB/s", "peer MB/s",
                kRounds);
    for (int k = 0; k < 4; ++k) {
        std::vector<double> engine, peer, ratios;
        for (int r = 0; r < kRounds; ++r) {
            // EngineSeconds and PeerSeconds return their own time for one pass over the kind's
            // files; passes are repeated until they add up to 0.3 s.
            const auto [fEngine, fPeer] =
                TimeInTurn(r, [&] { return RepeatedSeconds([&] { return EngineSeconds(kinds[k], device); }); },
                           [&] { return RepeatedSeconds([&] { return PeerSeconds(kinds[k], k < 2); }); });
            engine.push_back(fEngine);
            peer.push_back(fPeer);
            ratios.push_back(fEngine / fPeer);
        }
        const double fMB = double(kinds[k].uBytes) / 1048576.0;
        std::printf("%-12s %8.1f %14.1f %14.1f\n", kinds[k].szName, fMB, fMB / Median(engine), fMB / Median(peer));
        PrintMedianRatio((std::string(kinds[k].szName) + " engine / peer").c_str(), ratios);
    }

    // One IO thread against the peer's one pread loop.
    TAV::g_IOTaskQueue.StartThreads(1);
    // Waits by polling until the reads are finished, so the IO thread has to be running before
    // this call.
    ReadMipsRows(kinds, 2);
    TAV::g_IOTaskQueue.StartThreads(2);
    DtmUpdateRows();
    TAV::g_IOTaskQueue.Shutdown();

    // DXT encoding of one 512 x 512 picture.
    const int32_t n = 512;
    // Started before this thread is pinned below. On Linux a new thread inherits the affinity of
    // the one that makes it, so workers started later would crowd onto one processor.
    TAV::g_CPUTaskQueue.StartThreads(4);
    const Bytes rgba = Picture(n, n, 4, random);
    // DXT5 stores each 4 x 4 block in 16 bytes, one byte a pixel: 128 x 128 blocks of 16 bytes are
    // 262,144, the same as 512 x 512.
    Bytes blocks(size_t(n) * size_t(n));
    std::printf("\nDXT5 encoding of 512 x 512, medians of %d alternating rounds\n", kRounds);
    // Seconds of one call, the calls repeated until they took 0.3 s or more.
    auto time = [&](auto&& fn) {
        return RepeatedSeconds([&] {
            const auto t0 = std::chrono::steady_clock::now();
            fn();
            return Seconds(t0);
        });
    };
    // One core for both: this thread pinned to the processor it is on, the encoder's own
    // one-thread form against squish; the parallel form (4 CPU workers and this thread) is
    // printed apart, against the same one-thread squish.
    cpu_set_t allowed, one;
    // The original mask is kept so that it can be restored in each round before the parallel form
    // runs.
    sched_getaffinity(0, sizeof(allowed), &allowed);
    CPU_ZERO(&one);
    // sched_getcpu returns -1 when it fails, and max then falls back to processor 0.
    CPU_SET(std::max(0, sched_getcpu()), &one);
    for (int nFit : {squish::kColourClusterFit, squish::kColourRangeFit}) {
        const char* szFit = nFit == squish::kColourClusterFit ? "cluster fit" : "range fit";
        auto squishRun = [&] { squish::CompressImage(rgba.data(), n, n, blocks.data(), squish::kDxt5 | nFit); };
        auto engineRun = [&] {
            GX::EncodeDxtRows(n, n, GX::kFormatBGRA8, n * 4, rgba.data(), GX::kFormatDXT5, n, blocks.data(), nFit);
        };
        auto parallelRun = [&] {
            GX::EncodeDxtParallel(n, n, GX::kFormatBGRA8, n * 4, rgba.data(), GX::kFormatDXT5, n, blocks.data(), nFit);
        };
        std::vector<double> squishTimes, engineTimes, parallelTimes, ratios, parallelRatios;
        for (int r = 0; r < kRounds; ++r) {
            sched_setaffinity(0, sizeof(one), &one);
            const auto [fSquish, fEngine] = TimeInTurn(r, [&] { return time(squishRun); }, [&] { return time(engineRun); });
            // Gives the thread its processors back, since the parallel form also works on this
            // thread and should not be held to one core.
            sched_setaffinity(0, sizeof(allowed), &allowed);
            // squish is timed again without the pin, so the parallel ratio compares two times from
            // the same turn and conditions. The squish row printed below uses the pinned times.
            const auto [fSquishToo, fParallel] =
                TimeInTurn(r, [&] { return time(squishRun); }, [&] { return time(parallelRun); });
            squishTimes.push_back(fSquish);
            engineTimes.push_back(fEngine);
            parallelTimes.push_back(fParallel);
            ratios.push_back(fEngine / fSquish);
            parallelRatios.push_back(fParallel / fSquishToo);
        }
        std::printf("squish, one core, %-16s %12.1f ms\n", szFit, Median(squishTimes) * 1e3);
        std::printf("EncodeDxtRows, one core, %-9s %12.1f ms\n", nFit == squish::kColourClusterFit ? "CF" : "RF",
                    Median(engineTimes) * 1e3);
        std::printf("EncodeDxtParallel, 4+1 threads, %-2s %12.1f ms\n", nFit == squish::kColourClusterFit ? "CF" : "RF",
                    Median(parallelTimes) * 1e3);
        PrintMedianRatio((std::string("EncodeDxtRows / squish, one core, ") + szFit).c_str(), ratios);
        PrintMedianRatio((std::string("EncodeDxtParallel 4+1 threads / squish one thread, ") + szFit).c_str(),
                         parallelRatios);
    }
    // Measured once, outside the alternating rounds and after the pin was lifted, so it gives a
    // time but no ratio.
    const double fStb = time([&] {
        uint8_t block[64];
        for (int32_t by = 0; by < n / 4; ++by)
            for (int32_t bx = 0; bx < n / 4; ++bx) {
                // Gathers a block's 64 bytes, four rows of four RGBA pixels, because the picture
                // stores them a full picture row apart.
                for (int32_t y = 0; y < 4; ++y)
                    memcpy(block + 16 * y, &rgba[(size_t(by * 4 + y) * n + size_t(bx) * 4) * 4], 16);
                // Blocks are stored row by row at 16 bytes each: by 1 and bx 2 give (128 + 2) * 16
                // = 2080. The 1 asks for the alpha part, which makes the block DXT5.
                stb_compress_dxt_block(&blocks[(size_t(by) * (n / 4) + size_t(bx)) * 16], block, 1, STB_DXT_NORMAL);
            }
    });
    std::printf("stb_dxt, one thread               %12.1f ms\n", fStb * 1e3);
    TAV::g_CPUTaskQueue.Shutdown();

    MeshAndAnimRows();

    // The tree goes first, as the "Assets" pack is still mounted from the folder. The working
    // directory then moves out of the folder before it is deleted.
    TAV::FS::DestroyFileSystemTree();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
    return 0;
}
