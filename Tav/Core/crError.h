// Error categories and the per-thread error texts that carry their details.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace TAV {

// Error categories. An operation that can fail returns one of these (null on success); callers
// compare by pointer, so each text exists only here.
extern const char g_szErrFileSystem[];         // "File System Error"
extern const char g_szErrFileNotFound[];       // "File Not Found"
extern const char g_szErrPathNotFound[];       // "Path Not Found"
extern const char g_szErrTooManyOpenFiles[];   // "Too Many Open Files"
extern const char g_szErrAccessDenied[];       // "Access Denied"
extern const char g_szErrVolumeNotFound[];     // "Volume Not Found"
extern const char g_szErrNoMoreFiles[];        // "No More Files"
extern const char g_szErrWriteProtect[];       // "Write Protect"
extern const char g_szErrNotReady[];           // "Not Ready"
extern const char g_szErrSharingViolation[];   // "Sharing Violation"
extern const char g_szErrDiskFull[];           // "Disk Full"
extern const char g_szErrNoUnicodeTranslation[];  // "No Unicode Translation"
extern const char g_szErrRenameCrossFSs[];     // "Rename Cross FSs"
extern const char g_szErrFileClosed[];         // "File Closed"
extern const char g_szErrFailed[];             // "Failed"
extern const char g_szErrInvalidFormat[];      // "Invalid Format"
extern const char g_szErrInvalidParameter[];   // "Invalid Parameter"
extern const char g_szErrPersist[];            // "Persist Error"
extern const char g_szErrAllocation[];         // "Allocation Error"
extern const char g_szErrBlock[];              // "Block Error"
extern const char g_szErrPool[];               // "Pool Error"

// Each thread's error text: "<category> -> <details>", at most this many bytes with the
// terminator.
constexpr uint32_t kErrorTextSize = 2048;
// Threads that can hold an error text; later threads get none (their categories still return).
constexpr uint32_t kErrorSlotCount = 32;

struct ThreadErrorSlot {
    std::atomic<uint32_t> m_uThreadId;  // 0 while unclaimed
    char m_szText[kErrorTextSize];
};

// Records "<category> -> <details>" as the calling thread's error text and returns the
// category unchanged, so a failing operation can `return FormatError(...)`. A null format
// records "no other information available". Never allocates.
const char* FormatError(const char* szCategory, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
const char* FormatErrorV(const char* szCategory, const char* szFormat, va_list args);

// The calling thread's error text; null when it never recorded one.
const char* GetThreadErrorText();

// The calling thread's slot, claiming the next free one; null when all are taken by others.
// A slot is never given back; a thread whose id the kernel reuses inherits it.
ThreadErrorSlot* GetThreadErrorSlot();

// Start-up: clears every slot and computes the error-line base folder from szExePath (the
// executable's full path): cut at "/Bin/" (any case), then at the last "/" before that, keeping
// the "/"; "../" when either is missing.
void InitErrors(const char* szExePath);
// Folder that error lines print their source file names relative to.
const char* GetErrorBaseFolder();

// Kept for the application shell; nothing in the engine calls it.
using ErrorHook = void (*)(const char* szCategory, const char* szText);
ErrorHook SetErrorHook(ErrorHook pHook);

}  // namespace TAV
