// A task that reads a range of a file through the global file system on a worker thread.
#include "Tav/FS/fsReadTask.h"

#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"

#include <cstring>

namespace TAV {

FSReadTask::FSReadTask(const char* szPath, uint32_t uOffset, uint32_t uSize, void* pBuffer)
    : m_szPath(nullptr), m_uOffset(uOffset), m_uSize(uSize), m_pBuffer(pBuffer)
{
    size_t uLen = szPath ? strlen(szPath) : 0;
    m_szPath = static_cast<char*>(MemAlloc(uLen + 1));
    if (m_szPath) {
        memcpy(m_szPath, szPath ? szPath : "", uLen);
        m_szPath[uLen] = 0;
    }
}

FSReadTask::~FSReadTask()
{
    MemFree(m_szPath);
}

void FSReadTask::Run()
{
    m_nState.store(kReading, std::memory_order_release);
    if (!m_szPath) {
        FormatError(g_szErrAllocation, "no memory for the path of a read task");
        m_nState.store(kFailed, std::memory_order_release);
        return;
    }
    RefPtr<IBlock> pBlock;
    if (FS::Open(pBlock, m_szPath, FS::omRead | FS::omShareRead) || !pBlock) {
        m_nState.store(kFailed, std::memory_order_release);
        return;
    }
    // "To the end" is for a task that allocates its buffer: a caller's buffer of unknown size
    // given a size of 0 receives nothing.
    if (m_uSize == 0 && !m_pBuffer) {
        uint32_t uFileSize = pBlock->GetSize();
        // An offset past the end reads nothing rather than a wrapped-around size.
        m_uSize = uFileSize > m_uOffset ? uFileSize - m_uOffset : 0;
    }
    if (!m_pBuffer) {
        m_pBuffer = MemAlloc(m_uSize ? m_uSize : 1);
        if (!m_pBuffer) {
            FormatError(g_szErrAllocation, "%u bytes for reading %s", m_uSize, m_szPath);
            m_nState.store(kFailed, std::memory_order_release);
            return;
        }
    }
    const char* szErr = m_uSize ? pBlock->Read(m_uOffset, m_pBuffer, m_uSize) : nullptr;
    m_nState.store(szErr ? kFailed : kDone, std::memory_order_release);
}

}  // namespace TAV
