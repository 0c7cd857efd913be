// Asynchronous texture reads: IO tasks that read a file's levels straight into locked device levels, and polling and cancelling them.
#include "Gx/Assets/gxTextureTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Gx/Assets/gxTextureFormat.h"
#include "Gx/Device/gxRenderDevice.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crTasks.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsReadTask.h"

namespace GX {

namespace {

constexpr int32_t kLockWhole = 0x12;

int32_t LevelSide(int32_t nSide, int32_t nLevel)
{
    return std::max(1, nSide >> nLevel);
}

// A format without level sizes cannot be read into locked levels: a read of unknown size would
// run past them.
bool RefuseUnsizedFormat(TAV::StrID file, TextureFormat nFormat)
{
    if (IsReadByLevels(nFormat))
        return false;
    g_LogGX.Printf("ERROR: Texture '%s' of format %d cannot be read level by level", file.c_str(), int(nFormat));
    return true;
}

}  // namespace

// Reads ranges of one file into locked device memory, opening the file once for all of them.
// Its job outlives it: the job is forgotten only once no task of it is pending, and a task lowers
// the count as its very last use of the job.
class TexReadTask : public TAV::FSReadTask {
public:
    TexReadTask(const char* szFile, uint32_t uOffset, uint32_t uBytes, void* pDest, TexReadJob* pJob)
        : TAV::FSReadTask(szFile, uOffset, uBytes, pDest), m_pJob(pJob)
    {
    }
    // Another range of the same file, read after the first.
    void AddRange(uint32_t uOffset, uint32_t uBytes, void* pDest) { m_More.push_back({uOffset, uBytes, pDest}); }
    void Run() override
    {
        if (m_pJob->m_bCancelled.load(std::memory_order_acquire)) {
            m_nState.store(kFailed, std::memory_order_release);
            return;
        }
        if (m_More.empty()) {
            TAV::FSReadTask::Run();
            return;
        }
        m_nState.store(kReading, std::memory_order_release);
        TAV::RefPtr<TAV::IBlock> pBlock;
        if (!m_szPath || TAV::FS::Open(pBlock, m_szPath, TAV::FS::omRead | TAV::FS::omShareRead) || !pBlock) {
            m_nState.store(kFailed, std::memory_order_release);
            return;
        }
        m_More.insert(m_More.begin(), Range{m_uOffset, m_uSize, m_pBuffer});
        const char* szErr = nullptr;
        // The small levels at the end of a chain lie one after another in the file: a run of them
        // is read in one go and copied out, one read instead of one per level.
        constexpr uint32_t kSmallRun = 32 * 1024;
        std::vector<uint8_t> run;
        for (size_t i = 0; i < m_More.size() && !szErr;) {
            size_t j = i + 1;
            uint32_t uRun = m_More[i].m_uBytes;
            while (j < m_More.size() && m_More[j].m_uOffset == m_More[j - 1].m_uOffset + m_More[j - 1].m_uBytes &&
                   uRun + m_More[j].m_uBytes <= kSmallRun)
                uRun += m_More[j++].m_uBytes;
            if (j == i + 1) {
                if (m_More[i].m_uBytes)
                    szErr = pBlock->Read(m_More[i].m_uOffset, m_More[i].m_pDest, m_More[i].m_uBytes);
            } else {
                run.resize(uRun);
                szErr = pBlock->Read(m_More[i].m_uOffset, run.data(), uRun);
                for (size_t k = i, uAt = 0; k < j && !szErr; uAt += m_More[k++].m_uBytes)
                    std::memcpy(m_More[k].m_pDest, run.data() + uAt, m_More[k].m_uBytes);
            }
            i = j;
        }
        m_nState.store(szErr ? kFailed : kDone, std::memory_order_release);
    }
    void OnQueued() override
    {
        TAV::FSReadTask::OnQueued();
        m_pJob->m_nPending.fetch_add(1, std::memory_order_acq_rel);
    }
    // Deletes itself; false tells the queue not to touch it again.
    bool OnFinished() override
    {
        if (GetState() != kDone)
            m_pJob->m_bFailed.store(true, std::memory_order_release);
        m_pJob->m_nPending.fetch_sub(1, std::memory_order_acq_rel);
        delete this;
        return false;
    }

private:
    struct Range {
        uint32_t m_uOffset;
        uint32_t m_uBytes;
        void* m_pDest;
    };
    TexReadJob* m_pJob;
    std::vector<Range> m_More;
};

int32_t CTextureLowLevel::QueueJob(std::unique_ptr<TexReadJob> pJob, std::vector<TAV::Task*>& tasks)
{
    // A stopped queue, or one without workers, would never run the tasks: the read could not
    // end, and a whole load waiting for it would wait for ever.
    if (!tasks.empty() && (!TAV::g_IOTaskQueue.IsRunning() || TAV::g_IOTaskQueue.GetWorkerCount() == 0)) {
        for (TAV::Task* pTask : tasks)
            delete pTask;
        tasks.clear();
        pJob->m_bFailed = true;
    }
    // Queued before the job is stored: a poll never finds it with tasks still to be counted.
    if (!tasks.empty())
        TAV::g_IOTaskQueue.PushMany(tasks.data(), int(tasks.size()));
    const int32_t nRead = AddReadJob(std::move(pJob));
    return nRead;
}

namespace {

// Locks one level of one face for writing and adds its bytes to the job's one read task, which
// opens the file once for every level. A level that could not be locked stays unread, so the
// read must not end as done.
void QueueLevelRead(TexReadJob& job, std::vector<TAV::Task*>& tasks, int32_t nTarget, int32_t nLevel,
                    int32_t nFace, TAV::StrID file, uint32_t uOffset, uint32_t uBytes)
{
    int32_t nPitch = 0;
    void* pDest = nullptr;
    g_pRenderDevice->LockTexture(nTarget, nLevel, nFace, 0, 0, 0, 0, kLockWrite, &nPitch, &pDest);
    if (!pDest) {
        job.m_bFailed = true;
        return;
    }
    job.m_Locked.emplace_back(nLevel, nFace);
    if (tasks.empty())
        tasks.push_back(new TexReadTask(file.c_str(), uOffset, uBytes, pDest, &job));
    else
        static_cast<TexReadTask*>(tasks.back())->AddRange(uOffset, uBytes, pDest);
}

// The file's header and the target's description, when the file can be read into the target: a
// known file (a miss reported when bReport) of a format with level sizes, and of the target's
// format and, when bSameSize, of its size.
bool MatchTarget(const CTextureHeaderManager& headers, TAV::StrID file, int32_t nTarget, bool bReport, bool bSameSize,
                 TextureHeader& header, TextureInfo& info)
{
    const bool bFound = bReport ? headers.FindOrReport(file, header) : headers.Find(file, header);
    if (!bFound || nTarget == -1 || !g_pRenderDevice || RefuseUnsizedFormat(file, header.m_nFormat))
        return false;
    g_pRenderDevice->GetTextureInfo(nTarget, &info);
    if (info.m_nFormat != header.m_nFormat)
        return false;
    return !bSameSize || (info.m_nWidth == header.m_nWidth && info.m_nHeight == header.m_nHeight);
}

// Walks the levels of one face as the file stores them, from uOffset on and largest first:
// level(i, nWidth, nHeight, uOffset, uBytes) sees each and returns false to stop. uOffset ends
// past the levels walked.
template <class LevelFn>
void WalkFileLevels(const TextureHeader& header, uint32_t& uOffset, LevelFn&& level)
{
    int32_t nWidth = header.m_nWidth, nHeight = header.m_nHeight;
    for (int32_t i = 0; i < header.m_nMipCount; ++i) {
        const uint32_t uBytes = GetMipByteSize(nWidth, nHeight, header.m_nFormat);
        if (!level(i, nWidth, nHeight, uOffset, uBytes))
            return;
        uOffset += uBytes;
        nWidth = std::max(1, nWidth / 2);
        nHeight = std::max(1, nHeight / 2);
    }
}

// A read job into nTarget, a cube map or a 2-D texture, from the file.
std::unique_ptr<TexReadJob> NewReadJob(TAV::StrID file, int32_t nTarget, bool bCube)
{
    auto pJob = std::make_unique<TexReadJob>();
    (bCube ? pJob->m_nTargetCube : pJob->m_nTarget2D) = nTarget;
    pJob->m_File = file;
    return pJob;
}

}  // namespace

int32_t CTextureLowLevel::ReadMips(TAV::StrID file, int32_t nTarget) { return ReadLevels(file, nTarget, false); }

int32_t CTextureLowLevel::ReadCubeMips(TAV::StrID file, int32_t nTarget) { return ReadLevels(file, nTarget, true); }

int32_t CTextureLowLevel::ReadLevels(TAV::StrID file, int32_t nTarget, bool bCube)
{
    // A cube map's six faces follow one another in the file, each with all its levels.
    TextureHeader header;
    TextureInfo info;
    if (!MatchTarget(m_Headers, file, nTarget, !bCube, bCube, header, info))
        return -1;
    std::unique_ptr<TexReadJob> pJob = NewReadJob(file, nTarget, bCube);
    std::vector<TAV::Task*> tasks;
    uint32_t uOffset = uint32_t(header.m_nDataOffset);
    if (bCube) {
        for (int32_t nFace = 0; nFace < 6; ++nFace)
            WalkFileLevels(header, uOffset, [&](int32_t i, int32_t, int32_t, uint32_t uAt, uint32_t uBytes) {
                if (i < info.m_nMips)
                    QueueLevelRead(*pJob, tasks, nTarget, i, nFace, file, uAt, uBytes);
                return true;
            });
        return QueueJob(std::move(pJob), tasks);
    }
    int32_t nTargetLevel = 0;
    WalkFileLevels(header, uOffset, [&](int32_t, int32_t nWidth, int32_t nHeight, uint32_t uAt, uint32_t uBytes) {
        if (nTargetLevel >= info.m_nMips)
            return false;
        // A level larger than the one it would fill is skipped by its offset; a level that is
        // only taller must be skipped too, or it overruns the locked level.
        if (nWidth <= LevelSide(info.m_nWidth, nTargetLevel) && nHeight <= LevelSide(info.m_nHeight, nTargetLevel)) {
            QueueLevelRead(*pJob, tasks, nTarget, nTargetLevel, 0, file, uAt, uBytes);
            ++nTargetLevel;
        }
        return true;
    });
    return QueueJob(std::move(pJob), tasks);
}

int32_t CTextureLowLevel::ReadWhole(TAV::StrID file, int32_t nTarget)
{
    TextureHeader header;
    TextureInfo info;
    if (!MatchTarget(m_Headers, file, nTarget, true, true, header, info))
        return -1;
    const bool bCube = (header.m_uFlags & kTextureHeaderCubeMap) != 0;
    // The whole texture's bytes: every level of every face.
    uint32_t uTotal = 0;
    for (int32_t i = 0; i < info.m_nMips; ++i)
        uTotal += GetMipByteSize(LevelSide(info.m_nWidth, i), LevelSide(info.m_nHeight, i), info.m_nFormat);
    if (bCube)
        uTotal *= 6;
    int32_t nPitch = 0;
    void* pDest = nullptr;
    g_pRenderDevice->LockTexture(nTarget, 0, 0, 0, 0, 0, 0, kLockWhole, &nPitch, &pDest);
    // No task may read without a destination in device memory: a read task given none would
    // read into a buffer of its own.
    if (!pDest)
        return -1;
    std::unique_ptr<TexReadJob> pJob = NewReadJob(file, nTarget, bCube);
    pJob->m_nLockFlags = kLockWhole;
    pJob->m_Locked.emplace_back(0, 0);
    std::vector<TAV::Task*> tasks{new TexReadTask(file.c_str(), uint32_t(header.m_nDataOffset), uTotal, pDest, pJob.get())};
    return QueueJob(std::move(pJob), tasks);
}

int32_t CTextureLowLevel::AddReadJob(std::unique_ptr<TexReadJob> pJob)
{
    std::lock_guard<std::recursive_mutex> lock(m_ReadLock);
    const int32_t nRead = m_nNextRead++;
    m_Reads.emplace(nRead, std::move(pJob));
    return nRead;
}

void CTextureLowLevel::UnlockTargets(TexReadJob& job)
{
    const int32_t nTarget = job.m_nTarget2D != -1 ? job.m_nTarget2D : job.m_nTargetCube;
    if (g_pRenderDevice)
        for (const auto& level : job.m_Locked)
            g_pRenderDevice->UnlockTexture(nTarget, level.first, level.second);
    job.m_Locked.clear();
}

int32_t CTextureLowLevel::PollRead(int32_t nRead)
{
    std::lock_guard<std::recursive_mutex> lock(m_ReadLock);
    auto it = m_Reads.find(nRead);
    if (it == m_Reads.end())
        return kReadUnknown;
    TexReadJob& job = *it->second;
    if (job.m_nPending.load(std::memory_order_acquire) > 0)
        return kReadPending;
    UnlockTargets(job);
    const int32_t nResult = job.m_bFailed || job.m_bCancelled ? kReadFailed : kReadDone;
    m_Reads.erase(it);
    return nResult;
}

void CTextureLowLevel::CancelRead(int32_t nRead)
{
    std::lock_guard<std::recursive_mutex> lock(m_ReadLock);
    auto it = m_Reads.find(nRead);
    if (it == m_Reads.end())
        return;
    TexReadJob& job = *it->second;
    job.m_bCancelled.store(true, std::memory_order_release);
    while (job.m_nPending.load(std::memory_order_acquire) > 0)
        TAV::RunOneTask();
    UnlockTargets(job);
    m_Reads.erase(it);
}

bool CTextureLowLevel::AllReadsDone()
{
    std::lock_guard<std::recursive_mutex> lock(m_LoadLock);
    for (TextureId nId = 0; nId < GetCount(); ++nId) {
        TextureRecord& r = m_Records[size_t(nId)];
        if (r.m_uMode != kResidencyAsync || r.m_nRead == -1)
            continue;
        const int32_t nState = PollRead(r.m_nRead);
        r.m_uLoadState = uint8_t(nState);
        if (nState == kReadPending)
            return false;
        r.m_nRead = -1;
    }
    return true;
}

size_t CTextureLowLevel::GetReadCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_ReadLock);
    return m_Reads.size();
}

}  // namespace GX
