// The process-wide texture table: one record per registered name, the device textures made for them, and the asynchronous reads that fill them.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Gx/Assets/gxTextureHeader.h"
#include "Tav/Core/crStrID.h"

namespace TAV {
class Task;
}

namespace GX {

// An index into the texture table; -1 is no texture.
using TextureId = int32_t;

// By the resolved file's extension.
enum TextureFileKind : uint8_t {
    kTexFileInvalid = 0,
    kTexFileTga = 1,
    kTexFileDds = 2,
    kTexFileXtex = 3,
    kTexFilePtc = 4,
    kTexFilePvr = 5,
    kTexFileJpg = 6,
    kTexFileCrvt = 7,
};

enum : uint8_t {
    kTexInfoKnown = 1,
    kTexInfoInvalid = 2,
    kTexInfoCube = 4,
};

// 0 loaded whole on first use, 1 read asynchronously, 2 streamed by the dynamic texture manager.
enum : uint8_t { kResidencyWhole = 0, kResidencyAsync = 1, kResidencyDynamic = 2 };
// Load state of a mode-1 record.
enum : uint8_t { kLoadNone = 0, kLoadReading = 1, kLoadFailed = 2, kLoadDone = 3 };
// PollRead's answers.
enum : int32_t { kReadUnknown = 0, kReadPending = 1, kReadFailed = 2, kReadDone = 3 };

constexpr uint8_t kNoTextureFormat = 255;

struct TextureRecord {
    TAV::StrID m_Name;
    TAV::StrID m_File;  // empty when no file was found: the interface atlas serves the name
    int32_t m_nDevice = -1;
    int32_t m_nRead = -1;
    uint16_t m_uWidth = 0;
    uint16_t m_uHeight = 0;
    uint8_t m_uFormat = kNoTextureFormat;
    uint8_t m_uKind = kTexFileInvalid;
    uint8_t m_uInfo = 0;
    uint8_t m_uMips = 0;
    uint8_t m_uMode = kResidencyAsync;
    uint8_t m_uLoadState = kLoadNone;

    bool IsInvalid() const { return (m_uInfo & kTexInfoInvalid) != 0; }
};

// One read in flight. The pending count rises on the queuing thread and falls on IO workers;
// the failed flag is read only once nothing is pending.
struct TexReadJob {
    int32_t m_nTarget2D = -1;
    int32_t m_nTargetCube = -1;
    TAV::StrID m_File;
    int32_t m_nLockFlags = 0;
    std::atomic<int32_t> m_nPending{0};
    std::atomic<bool> m_bFailed{false};
    std::atomic<bool> m_bCancelled{false};
    // The (level, face) pairs that were locked, unlocked once the read ends.
    std::vector<std::pair<int32_t, int32_t>> m_Locked;
};

// The file kind of a name by its extension (case-insensitive).
TextureFileKind GetTextureFileKind(const char* szFile);
// Whether files of the format can be read level by level into locked device levels (the format
// has level sizes); the others load whole through the image parsers.
bool IsReadByLevels(TextureFormat nFormat);

// The table. Records are reached by id only: the vector grows, so no pointer to a record is kept
// across an unlock. The texture manager's lock guards the records; the load lock serialises
// loads and read starts; the read lock guards the read map. Locks are taken in that order.
class CTextureLowLevel {
public:
    CTextureLowLevel();
    virtual ~CTextureLowLevel();  // releases every device texture and cancels reads in flight
    CTextureLowLevel(const CTextureLowLevel&) = delete;
    CTextureLowLevel& operator=(const CTextureLowLevel&) = delete;

    CTextureHeaderManager& Headers() { return m_Headers; }

    // The record of an id; ids outside the table read a shared invalid record.
    TextureRecord& Record(TextureId nId);
    const TextureRecord& Record(TextureId nId) const;
    int32_t GetCount() const { return int32_t(m_Records.size()); }
    // -1 when the name was never registered.
    TextureId Find(TAV::StrID name) const;
    // Registers a new name (the caller checked Find) with its resolved file and mode and reads
    // its header.
    TextureId Add(TAV::StrID name, uint8_t uMode);
    // Reserves gx.MaxTextures records.
    void Reserve();

    // The name itself when a header cache or the file system has it, else the name with each
    // of "dds", "tga", "crvt", "jpg", "bmp", "png" for its extension: the header caches asked
    // for every candidate first, then the file system. Empty when nothing is found.
    TAV::StrID ResolveFileName(const char* szName) const;
    // Fills kind, size, format, mips and flags once.
    void GetInfo(TextureId nId);
    // False (with a "GX" log line) when the header is not known, invalid or empty.
    bool CreateDeviceTexture(TextureId nId);
    // Loads the texture synchronously; true when it has a device texture.
    bool LoadNow(TextureId nId);
    // Starts a read into nTarget (-1: the record's own device texture, created when missing).
    TextureId StartRead(TextureId nId, int32_t nTarget);
    // Releases the device texture and forgets any read; the record stays.
    void ReleaseDeviceTexture(TextureId nId);
    // Every record's device texture (reload of all textures).
    void ReleaseAllDeviceTextures();

    // Reads into locked device levels by IO tasks. -1 when nothing could start: no header, a
    // format not read by levels (logged), no target, or a target of another format (or, for
    // cube maps and whole reads, size).
    int32_t ReadMips(TAV::StrID file, int32_t nTarget);
    int32_t ReadCubeMips(TAV::StrID file, int32_t nTarget);
    int32_t ReadWhole(TAV::StrID file, int32_t nTarget);
    int32_t AddReadJob(std::unique_ptr<TexReadJob> pJob);
    // kReadUnknown, kReadPending, kReadFailed or kReadDone; a finished read is forgotten.
    int32_t PollRead(int32_t nRead);
    // Waits for the tasks (they skip their work) while running CPU tasks, then forgets the read.
    void CancelRead(int32_t nRead);
    // Polls every mode-1 record with a read; false at the first one still reading.
    bool AllReadsDone();
    // Reads in flight (diagnostics and tests).
    size_t GetReadCount();

    std::recursive_mutex m_LoadLock;

private:
    // Queues the tasks in one push and stores the job; a job without tasks ends at once.
    int32_t QueueJob(std::unique_ptr<TexReadJob> pJob, std::vector<TAV::Task*>& tasks);
    // ReadMips (level by level into a 2-D texture) and ReadCubeMips (every face's levels).
    int32_t ReadLevels(TAV::StrID file, int32_t nTarget, bool bCube);
    void UnlockTargets(TexReadJob& job);
    bool LoadImageFile(TextureId nId);
    // A damaged file: one "GX" line naming it and szWhat; the record turns invalid (the default
    // texture draws for it) and loses its device texture.
    void MarkDamaged(TextureId nId, const char* szWhat);
    // True (the record marked damaged) when the file of a record read by levels ends before
    // its header record's last level.
    bool RefuseShortFile(TextureId nId);

    CTextureHeaderManager m_Headers;
    std::recursive_mutex m_ReadLock;
    std::map<int32_t, std::unique_ptr<TexReadJob>> m_Reads;
    int32_t m_nNextRead = 0;
    std::vector<TextureRecord> m_Records;
    std::unordered_map<TAV::StrID, TextureId> m_Ids;
    TextureRecord m_Invalid;
};

}  // namespace GX
