// Error categories and the per-thread error slots behind FormatError.
#include "Tav/Core/crError.h"

#include <cstdio>
#include <cstring>

#include "Platform/PlatformThread.h"
#include "Tav/Core/crCaseFold.h"

namespace TAV {

// Keeps one error text per thread in a fixed table, so that a failing operation can return a plain
// category pointer and leave its details behind. FormatErrorV writes into the slot that
// GetThreadErrorSlot finds or claims for the calling thread, and GetThreadErrorText reads the same
// slot back later. Slots are claimed in order by raising a shared atomic counter, and a
// thread-local pointer spares the table search on later calls. InitErrors empties the table,
// resets the counter and works out the base folder, so it belongs at start-up, before other
// threads record errors.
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
const char g_szErrPersist[] = "Persist Error";
const char g_szErrAllocation[] = "Allocation Error";
const char g_szErrBlock[] = "Block Error";
const char g_szErrPool[] = "Pool Error";

namespace {
ThreadErrorSlot s_Slots[kErrorSlotCount];
// Slots handed out so far. Claims increment it atomically, so two threads never share a slot.
std::atomic<uint32_t> s_uClaimed{0};
thread_local ThreadErrorSlot* t_pSlot = nullptr;
char s_szBaseFolder[1024] = "../";
ErrorHook s_pErrorHook = nullptr;

ThreadErrorSlot* FindSlot(uint32_t uTid)
{
    uint32_t uCount = s_uClaimed.load();
    if (uCount > kErrorSlotCount)
        uCount = kErrorSlotCount;
    for (uint32_t i = 0; i < uCount; ++i)
        if (s_Slots[i].m_uThreadId.load() == uTid)
            return &s_Slots[i];
    return nullptr;
}
}  // namespace

ThreadErrorSlot* GetThreadErrorSlot()
{
    uint32_t uTid = PLAT::GetCurrentThreadId();
    // The cache is checked against the id because InitErrors may have cleared the slots.
    if (t_pSlot && t_pSlot->m_uThreadId.load() == uTid)
        return t_pSlot;
    ThreadErrorSlot* pSlot = FindSlot(uTid);
    if (!pSlot) {
        uint32_t uIndex = s_uClaimed.load();
        do {
            // A failed exchange loads the current count into uIndex, so the limit is tested again
            // before each new try.
            if (uIndex >= kErrorSlotCount)
                return nullptr;
        } while (!s_uClaimed.compare_exchange_weak(uIndex, uIndex + 1));
        pSlot = &s_Slots[uIndex];
        pSlot->m_szText[0] = 0;
        pSlot->m_uThreadId.store(uTid);
    }
    t_pSlot = pSlot;
    return pSlot;
}

const char* FormatErrorV(const char* szCategory, const char* szFormat, va_list args)
{
    ThreadErrorSlot* pSlot = GetThreadErrorSlot();
    if (!pSlot)
        return szCategory;
    char* szText = pSlot->m_szText;
    // snprintf returns the untruncated length: "Disk Full -> " gives n = 13 and leaves 2035 bytes
    // for the details, while a category that fills the buffer leaves no room for them.
    int n = snprintf(szText, kErrorTextSize, "%s -> ", szCategory ? szCategory : "");
    if (n < 0)
        n = 0;
    if (static_cast<uint32_t>(n) < kErrorTextSize - 1) {
        if (szFormat)
            vsnprintf(szText + n, kErrorTextSize - n, szFormat, args);
        else
            snprintf(szText + n, kErrorTextSize - n, "%s", "no other information available");
    }
    return szCategory;
}

const char* FormatError(const char* szCategory, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    const char* szResult = FormatErrorV(szCategory, szFormat, args);
    va_end(args);
    return szResult;
}

const char* GetThreadErrorText()
{
    // FindSlot is used instead of GetThreadErrorSlot so that asking for a text never uses up a
    // slot.
    ThreadErrorSlot* pSlot = FindSlot(PLAT::GetCurrentThreadId());
    return pSlot && pSlot->m_szText[0] ? pSlot->m_szText : nullptr;
}

void InitErrors(const char* szExePath)
{
    for (ThreadErrorSlot& slot : s_Slots) {
        // A zero id makes a cached t_pSlot fail its check, so each thread claims a slot anew at
        // its next error.
        slot.m_uThreadId.store(0);
        slot.m_szText[0] = 0;
    }
    s_uClaimed.store(0);

    strcpy(s_szBaseFolder, "../");
    if (!szExePath)
        return;
    size_t uLen = strlen(szExePath);
    size_t uBin = uLen;
    for (size_t i = 0; i + 5 <= uLen; ++i)
        if (StartsWithNoCaseAscii(szExePath + i, "/bin/")) {
            uBin = i;
            break;
        }
    if (uBin == uLen)
        return;
    // For "/opt/game/Bin/run" uBin is 9 and uCut stops at 5, which gives "/opt/".
    size_t uCut = uBin;
    while (uCut > 0 && szExePath[uCut - 1] != '/')
        --uCut;
    // A folder too long for the buffer also leaves "../" in place.
    if (uCut == 0 || uCut >= sizeof(s_szBaseFolder))
        return;
    memcpy(s_szBaseFolder, szExePath, uCut);
    s_szBaseFolder[uCut] = 0;
}

const char* GetErrorBaseFolder()
{
    return s_szBaseFolder;
}

ErrorHook SetErrorHook(ErrorHook pHook)
{
    ErrorHook pOld = s_pErrorHook;
    s_pErrorHook = pHook;
    return pOld;
}

}  // namespace TAV
