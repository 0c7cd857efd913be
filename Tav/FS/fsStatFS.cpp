// The statistics file system: a wrapper that counts, times and records the accesses made through it.
#include "Tav/FS/fsStatFS.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "Platform/PlatformTime.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crTime.h"
#include "Tav/Core/crUtf8.h"

namespace TAV {

namespace {

// Wraps a file system so that opens and block reads leave records, while calls, bytes and ticks
// add up in atomic counters. CStatFS::Open wraps the inner block in a CStatBlock, whose Read times
// the inner read and hands the finished record to its owner; most other calls are passed straight
// on. GetReport sums up one file system, whereas WriteRecords merges the records of the whole
// chain of inner file systems. Record lists and the sequence number are guarded by one global
// lock, which is not recursive and so must not be held across calls that may record.
enum RecordKind : uint32_t { rkRead = 1, rkOpen = 2, rkFind = 4 };

// BeginRecord sets the fields that have no default; the others stay 0 for an open.
struct Record {
    uint32_t m_uKind;
    std::string m_sPath;
    uint32_t m_uOffset = 0;
    uint32_t m_uSize = 0;   // the file's size when it was read
    uint32_t m_uBytes = 0;  // bytes the read asked for and got
    uint32_t m_uStartMs;
    uint64_t m_uTicks = 0;
    uint32_t m_uDepth;
    uint32_t m_uSequence;
};

// One lock for every statistics file system: records of nested ones are merged by sequence.
std::mutex g_statLock;
// Guarded by g_statLock. Reset leaves it alone, so numbers stay comparable between file systems.
uint32_t g_uSequence = 0;
// How many recorded operations the calling thread is inside, so nested file systems indent.
thread_local uint32_t t_uDepth = 0;

std::string SizeText(double dBytes)
{
    double dKB = dBytes / 1024.0;
    // Kilobytes are cut, not rounded: 1536 bytes give "1 KB" and 500 give "0 KB". Above 1023 KB
    // the unit changes, so 1048576 bytes give "1.00 MB".
    if (dKB <= 1023.0)
        return StrFormat("%d KB", int(dKB));
    return StrFormat("%.02f MB", dKB / 1024.0);
}

// Begins an operation worth recording: its place in the sequence, start and nesting.
Record BeginRecord(uint32_t uKind, const char* szPath)
{
    Record r;
    r.m_uKind = uKind;
    r.m_sPath = szPath ? szPath : "";
    r.m_uStartMs = GetMsSinceStart();
    r.m_uDepth = t_uDepth;
    {
        std::lock_guard<std::mutex> lock(g_statLock);
        // Taken before the operation runs, so an outer call sorts ahead of the nested calls it
        // causes, although its record is stored after theirs.
        r.m_uSequence = g_uSequence++;
    }
    return r;
}

// Wraps just the inner call. BeginRecord has read the depth by then, so an outermost open is
// recorded at 0 and a nested one at 1. The destructor restores the depth on every way out.
struct DepthScope {
    DepthScope() { ++t_uDepth; }
    ~DepthScope() { --t_uDepth; }
};

class CStatFS;

class CStatBlock : public IBlock {
public:
    CStatBlock(RefPtr<IBlock> pInner, const char* szPath, CStatFS* pOwner)
        : m_pInner(pInner), m_sPath(szPath), m_pOwner(pOwner)
    {
    }
    const char* Read(uint32_t uOffset, void* pBuffer, uint32_t uCount) override;
    const char* Write(uint32_t uOffset, const void* pBuffer, uint32_t uCount) override
    {
        return m_pInner->Write(uOffset, pBuffer, uCount);
    }
    uint32_t GetSize() override { return m_pInner->GetSize(); }
    const char* SetSize(uint32_t uSize) override { return m_pInner->SetSize(uSize); }
    const char* Flush() override { return m_pInner->Flush(); }
    const char* Move(uint32_t uDest, uint32_t uSource, uint32_t uCount) override
    {
        return m_pInner->Move(uDest, uSource, uCount);
    }
    // Reads made through this pointer bypass Read and are neither counted nor recorded.
    void* GetData() override { return m_pInner->GetData(); }

private:
    RefPtr<IBlock> m_pInner;
    std::string m_sPath;
    // Keeps the file system alive while one of its blocks is still open, because Read reports to
    // it.
    RefPtr<CStatFS> m_pOwner;
};

class CStatFS : public IStatFS {
public:
    explicit CStatFS(RefPtr<IFileSystem> pInner) : m_pInner(pInner) {}

    const char* Open(RefPtr<IBlock>& out, const char* szPath, uint32_t uMode) override
    {
        m_nOpen.fetch_add(1);
        Record r = BeginRecord(rkOpen, szPath);
        const char* szErr;
        {
            DepthScope depth;
            szErr = m_pInner->Open(out, szPath, uMode);
        }
        // Failed opens are recorded as well, just as they are counted.
        AddRecord(std::move(r));
        if (!szErr)
            out = new CStatBlock(out, szPath, this);
        return szErr;
    }
    const char* FindFirst(RefPtr<FS::IEnum>& out, const char* szFolder) override
    {
        // Counted only; no record is made, so searches do not show up in the records this class
        // writes.
        m_nFind.fetch_add(1);
        return m_pInner->FindFirst(out, szFolder);
    }
    bool Exists(const char* szPath) override
    {
        m_nExists.fetch_add(1);
        return m_pInner->Exists(szPath);
    }
    uint32_t GetSize(const char* szPath) override { return m_pInner->GetSize(szPath); }
    const char* Delete(const char* szPath) override { return m_pInner->Delete(szPath); }
    const char* Move(const char* szFrom, const char* szTo) override { return m_pInner->Move(szFrom, szTo); }
    const char* GetAttributes(uint32_t& uAttributes, const char* szPath) override
    {
        return m_pInner->GetAttributes(uAttributes, szPath);
    }
    const char* SetAttributes(const char* szPath, uint32_t uSet, uint32_t uClear) override
    {
        return m_pInner->SetAttributes(szPath, uSet, uClear);
    }
    const char* CreateFolder(const char* szPath) override { return m_pInner->CreateFolder(szPath); }
    const char* GetMemoryView(const char* szPath, const void*& pData, uint32_t& uSize) override
    {
        return m_pInner->GetMemoryView(szPath, pData, uSize);
    }
    const char* GetFullPath(const char* szPath, std::string& out) override
    {
        return m_pInner->GetFullPath(szPath, out);
    }
    const char* GetCreationTimestamp(const char* szPath, uint32_t& uOut) override
    {
        return m_pInner->GetCreationTimestamp(szPath, uOut);
    }
    const char* GetModificationTimestamp(const char* szPath, uint32_t& uOut) override
    {
        return m_pInner->GetModificationTimestamp(szPath, uOut);
    }
    const char* SetModificationTimestamp(const char* szPath, uint32_t uTime) override
    {
        return m_pInner->SetModificationTimestamp(szPath, uTime);
    }
    const char* Flush() override { return m_pInner->Flush(); }
    void GetInnerFS(RefPtr<IFileSystem>& out) override { out = m_pInner; }

    void GetReport(std::string& out) override
    {
        uint32_t nWhole = 0;
        {
            std::lock_guard<std::mutex> lock(g_statLock);
            for (const Record& r : m_records)
                nWhole += r.m_uKind == rkRead && r.m_uOffset == 0 && r.m_uBytes == r.m_uSize;
        }
        uint32_t nReads = m_nReads.load();
        double dBytes = double(m_uBytes.load());
        // The ticks are summed per read, so reads running at once on several threads can add up to
        // more than the time that passed.
        double dSeconds = double(m_uTicks.load()) / double(PLAT::GetCounterFrequency());
        out = StrFormat("Calls (Open/Exists/FindFirst: %d / %d / %d\n", int(m_nOpen.load()), int(m_nExists.load()),
                        int(m_nFind.load()));
        out += StrFormat("Total reads: %d\n", int(nReads));
        out += StrFormat("Whole file reads: %d\n", int(nWhole));
        out += StrFormat("Total size/time of reads: %s, %.02f sec\n", SizeText(dBytes).c_str(), dSeconds);
        out += StrFormat("Average read rate: %s/s\n", dSeconds > 0 ? SizeText(dBytes / dSeconds).c_str() : "0 bytes");
        out += StrFormat("Average read size: %s\n", nReads ? SizeText(dBytes / nReads).c_str() : "0 bytes");
    }

    const char* WriteRecords(const char* szPath) override
    {
        std::vector<Record> all;
        // The walk starts at this object and follows GetInnerFS until it yields null; wrappers of
        // other kinds are passed through without adding records.
        RefPtr<IFileSystem> pFS = this;
        while (pFS) {
            if (CStatFS* pStat = dynamic_cast<CStatFS*>(pFS.Get())) {
                // Held just for the copy. The file opened below may itself go through a statistics
                // file system, whose BeginRecord takes the same lock and would deadlock.
                std::lock_guard<std::mutex> lock(g_statLock);
                all.insert(all.end(), pStat->m_records.begin(), pStat->m_records.end());
            }
            RefPtr<IFileSystem> pNext;
            pFS->GetInnerFS(pNext);
            pFS = pNext;
        }
        // Each list is in order of completion, so even a single one needs sorting to get back the
        // order of starting.
        std::stable_sort(all.begin(), all.end(),
                         [](const Record& a, const Record& b) { return a.m_uSequence < b.m_uSequence; });
        std::string sText;
        for (const Record& r : all) {
            uint32_t uMs = r.m_uStartMs;
            // 3723004 ms is written as 01:02:03.004.
            sText += StrFormat("%02d:%02d:%02d.%03d, ", int(uMs / 3600000), int(uMs / 60000 % 60), int(uMs / 1000 % 60),
                               int(uMs % 1000));
            sText.append(2 * size_t(r.m_uDepth), ' ');
            if (r.m_uKind == rkRead)
                sText += StrFormat("read, %s, %d, %d, %d", r.m_sPath.c_str(), int(r.m_uOffset), int(r.m_uSize),
                                   int(r.m_uBytes));
            else
                sText += StrFormat("%s, %s", r.m_uKind == rkOpen ? "open" : "find", r.m_sPath.c_str());
            sText += '\n';
        }
        RefPtr<IBlock> pFile;
        if (const char* szErr = FS::Open(pFile, szPath, FS::omWrite | FS::omCreate | FS::omTruncate))
            return szErr;
        if (const char* szErr = pFile->SetSize(uint32_t(sText.size())))
            return szErr;
        if (const char* szErr = pFile->Write(0, sText.data(), uint32_t(sText.size())))
            return szErr;
        return pFile->Flush();
    }

    void GetReadFiles(std::string& out) override
    {
        out.clear();
        std::set<std::string> seen;
        std::lock_guard<std::mutex> lock(g_statLock);
        for (const Record& r : m_records) {
            if (r.m_uKind != rkRead)
                continue;
            // Files with the extension qpk are left out, whatever the case of its letters.
            const char* szExt = GetFileExt(r.m_sPath.c_str());
            if (szExt && EqualNoCaseAscii(szExt, "qpk"))
                continue;
            // The set decides whether a path is new, while the output keeps the order of first
            // reads. Paths are compared exactly, so two spellings that differ in case are both
            // listed.
            if (seen.insert(r.m_sPath).second)
                out += r.m_sPath + "\n";
        }
    }

    // Clears this file system alone; inner ones keep their records and counts.
    void Reset() override
    {
        std::lock_guard<std::mutex> lock(g_statLock);
        m_records.clear();
        m_nOpen = 0;
        m_nExists = 0;
        m_nFind = 0;
        m_nReads = 0;
        m_uBytes = 0;
        m_uTicks = 0;
    }

    void AddRead(Record&& r)
    {
        // The counters come first because AddRecord moves the record away.
        m_uBytes.fetch_add(r.m_uBytes);
        m_nReads.fetch_add(1);
        m_uTicks.fetch_add(r.m_uTicks);
        AddRecord(std::move(r));
    }

private:
    void AddRecord(Record&& r)
    {
        // Takes the lock itself, so a caller must not already hold it.
        std::lock_guard<std::mutex> lock(g_statLock);
        m_records.push_back(std::move(r));
    }

    RefPtr<IFileSystem> m_pInner;
    std::vector<Record> m_records;
    std::atomic<uint32_t> m_nOpen{0}, m_nExists{0}, m_nFind{0}, m_nReads{0};
    // Bytes rather than kilobytes, so that many small reads still add up.
    std::atomic<uint64_t> m_uBytes{0};
    std::atomic<uint64_t> m_uTicks{0};
};

// Defined down here because it calls AddRead, which needs the complete CStatFS.
const char* CStatBlock::Read(uint32_t uOffset, void* pBuffer, uint32_t uCount)
{
    Record r = BeginRecord(rkRead, m_sPath.c_str());
    // Started after BeginRecord, so waiting for the lock there does not count as read time.
    uint64_t uStart = PLAT::GetCounter();
    const char* szErr;
    {
        DepthScope depth;
        szErr = m_pInner->Read(uOffset, pBuffer, uCount);
    }
    // A failed read is neither counted nor recorded; its sequence number is simply skipped.
    if (szErr)
        return szErr;
    // Taken before GetSize, so that call is not timed.
    r.m_uTicks = PLAT::GetCounter() - uStart;
    r.m_uOffset = uOffset;
    r.m_uSize = m_pInner->GetSize();
    // A read that succeeds is taken to have delivered all the bytes asked for.
    r.m_uBytes = uCount;
    m_pOwner->AddRead(std::move(r));
    return nullptr;
}

}  // namespace

void CreateStatFS(RefPtr<IFileSystem> pInner, RefPtr<IStatFS>& out)
{
    // The object has to be owned through RefPtr, since Open and WriteRecords make further
    // references from this.
    out = new CStatFS(pInner);
}

}  // namespace TAV
