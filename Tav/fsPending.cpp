// Temporary stand-ins for base-runtime units being built on other branches; removed when they merge.
#include "Tav/fsPending.h"

#include <cstdio>
#include <string>

namespace TAV {

// Reports errors per thread and keeps blocks of bytes in memory. A failing call passes a category
// string to FormatError, which writes the full text into the calling thread's buffer and returns
// the category pointer, so callers test for null to learn of success. CMemBlock reports its
// failures this way. It serves both growing and fixed blocks, told apart by whether its static
// pointer is null.
const char g_szErrFileSystem[] = "File System Error";
const char g_szErrFileNotFound[] = "File Not Found";
const char g_szErrPathNotFound[] = "Path Not Found";
const char g_szErrTooManyOpenFiles[] = "Too Many Open Files";
const char g_szErrAccessDenied[] = "Access Denied";
const char g_szErrVolumeNotFound[] = "Volume Not Found";
const char g_szErrNoMoreFiles[] = "No More Files";
const char g_szErrWriteProtect[] = "Write Protect";
const char g_szErrNotReady[] = "Not Ready";
const char g_szErrSharingViolation[] = "Sharing Violation";
const char g_szErrDiskFull[] = "Disk Full";
const char g_szErrNoUnicodeTranslation[] = "No Unicode Translation";
const char g_szErrRenameCrossFSs[] = "Rename Cross FSs";
const char g_szErrFileClosed[] = "File Closed";
const char g_szErrFailed[] = "Failed";
const char g_szErrInvalidFormat[] = "Invalid Format";
const char g_szErrInvalidParameter[] = "Invalid Parameter";
const char g_szErrAllocation[] = "Allocation Error";
const char g_szErrBlock[] = "Block Error";

static thread_local char t_szError[2048];
static thread_local bool t_bError;

const char* FormatError(const char* szCategory, const char* szFormat, ...)
{
    // The returned length is where the detail begins: "Disk Full -> " has 13 characters, so the
    // detail starts at index 13, over the terminator.
    int n = snprintf(t_szError, sizeof(t_szError), "%s -> ", szCategory);
    if (szFormat) {
        va_list args;
        va_start(args, szFormat);
        vsnprintf(t_szError + n, sizeof(t_szError) - n, szFormat, args);
        va_end(args);
    } else {
        snprintf(t_szError + n, sizeof(t_szError) - n, "no other information available");
    }
    t_bError = true;
    return szCategory;
}

const char* GetThreadErrorText()
{
    // A later success clears nothing, so the text is meaningful only right after a failure on this
    // thread, and the next FormatError overwrites it.
    return t_bError ? t_szError : nullptr;
}

namespace {
class CMemBlock : public IBlock {
public:
    CMemBlock(const void* pStatic, uint32_t uSize) : m_pStatic(static_cast<const uint8_t*>(pStatic)), m_uStaticSize(uSize) {}
    const char* Read(uint32_t uOffset, void* pBuffer, uint32_t uCount) override
    {
        uint32_t uSize = GetSize();
        // Subtracting avoids the wrap that uOffset + uCount could have: with size 16, offset 10
        // and count 0xFFFFFFFF, the sum would wrap to 9 and pass.
        if (uOffset > uSize || uCount > uSize - uOffset)
            return FormatError(g_szErrBlock, "boundary check error");
        memcpy(pBuffer, Data() + uOffset, uCount);
        return nullptr;
    }
    const char* Write(uint32_t uOffset, const void* pBuffer, uint32_t uCount) override
    {
        uint32_t uSize = GetSize();
        if (m_pStatic || uOffset > uSize || uCount > uSize - uOffset)
            return FormatError(g_szErrBlock, "block size is exceeded");
        memcpy(m_data.data() + uOffset, pBuffer, uCount);
        return nullptr;
    }
    uint32_t GetSize() override { return m_pStatic ? m_uStaticSize : static_cast<uint32_t>(m_data.size()); }
    const char* SetSize(uint32_t uSize) override
    {
        if (m_pStatic)
            return uSize == m_uStaticSize ? nullptr : FormatError("Memory block is not sizable", nullptr);
        // Growth keeps the old bytes and adds zeros; it may move the storage, so fetch GetData
        // again afterwards.
        m_data.resize(uSize);
        return nullptr;
    }
    const char* Flush() override { return nullptr; }
    void* GetData() override { return const_cast<uint8_t*>(Data()); }

private:
    const uint8_t* Data() const { return m_pStatic ? m_pStatic : m_data.data(); }
    std::vector<uint8_t> m_data;
    const uint8_t* m_pStatic;
    uint32_t m_uStaticSize;
};
}  // namespace

void CreateMemBlock(RefPtr<IBlock>& out, uint32_t)
{
    out = new CMemBlock(nullptr, 0);
}

void CreateStaticMemBlock(RefPtr<IBlock>& out, const void* pData, uint32_t uSize)
{
    // The bytes are not copied and must outlive the block. pData must not be null, because null
    // selects the growing kind.
    out = new CMemBlock(pData, uSize);
}

}  // namespace TAV
