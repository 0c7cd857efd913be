// Temporary stand-ins for base-runtime units being built on other branches; removed when they merge.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace TAV {

// Declares the error strings, the intrusive reference counting and the block interface that the
// file code passes around. An object derived from RefCounted carries its own count, and RefPtr
// raises and lowers it as pointers are copied, moved and dropped. Blocks are handed out through a
// RefPtr out parameter, and their calls return null for success or an error string.
extern const char g_szErrFileSystem[];
extern const char g_szErrFileNotFound[];
extern const char g_szErrPathNotFound[];
extern const char g_szErrTooManyOpenFiles[];
extern const char g_szErrAccessDenied[];
extern const char g_szErrVolumeNotFound[];
extern const char g_szErrNoMoreFiles[];
extern const char g_szErrWriteProtect[];
extern const char g_szErrNotReady[];
extern const char g_szErrSharingViolation[];
extern const char g_szErrDiskFull[];
extern const char g_szErrNoUnicodeTranslation[];
extern const char g_szErrRenameCrossFSs[];
extern const char g_szErrFileClosed[];
extern const char g_szErrFailed[];
extern const char g_szErrInvalidFormat[];
extern const char g_szErrInvalidParameter[];
extern const char g_szErrAllocation[];
extern const char g_szErrBlock[];

const char* FormatError(const char* szCategory, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
const char* GetThreadErrorText();

class RefCounted {
public:
    virtual ~RefCounted() = default;
    virtual void OnFinalRelease() {}
    virtual void Destroy() { delete this; }
    void AddRef() { m_nRefCount.fetch_add(1); }
    void Release()
    {
        // fetch_sub returns the count before the subtraction, so 1 marks the last owner.
        // OnFinalRelease runs first, while the object still exists; Destroy may then delete it.
        if (m_nRefCount.fetch_sub(1) == 1) {
            OnFinalRelease();
            Destroy();
        }
    }
    int32_t GetRefCount() const { return m_nRefCount.load(); }

private:
    // Starts at zero, so a new object has no owner until the first RefPtr takes it and makes the
    // count 1.
    std::atomic<int32_t> m_nRefCount{0};
};

template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    RefPtr(const RefPtr& o) : RefPtr(o.m_p) {}
    template <class U>
    RefPtr(const RefPtr<U>& o) : RefPtr(o.Get()) {}
    RefPtr(RefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~RefPtr() { Reset(); }
    RefPtr& operator=(T* p)
    {
        // The new pointer is counted before the old one is released. Assigning the same pointer at
        // count 1 goes to 2 and back to 1; the other order would reach 0 and destroy the object.
        if (p) p->AddRef();
        T* pOld = m_p;
        m_p = p;
        if (pOld) pOld->Release();
        return *this;
    }
    RefPtr& operator=(const RefPtr& o) { return *this = o.m_p; }
    RefPtr& operator=(RefPtr&& o) noexcept
    {
        if (this != &o) {
            T* pOld = m_p;
            m_p = o.m_p;
            // The reference changes hands without touching the count, so the source has to be
            // emptied or its destructor would release it a second time.
            o.m_p = nullptr;
            if (pOld) pOld->Release();
        }
        return *this;
    }
    void Reset() { *this = nullptr; }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const RefPtr& o) const { return m_p == o.m_p; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }

private:
    T* m_p = nullptr;
};

class IBlock : public RefCounted {
public:
    virtual const char* Read(uint32_t uOffset, void* pBuffer, uint32_t uCount) = 0;
    virtual const char* Write(uint32_t uOffset, const void* pBuffer, uint32_t uCount) = 0;
    virtual uint32_t GetSize() = 0;
    virtual const char* SetSize(uint32_t uSize) = 0;
    virtual const char* Flush() = 0;
    virtual const char* Move(uint32_t, uint32_t, uint32_t) { return nullptr; }
    // Null means the block offers no direct pointer, and its bytes have to be fetched through
    // Read.
    virtual void* GetData() { return nullptr; }
};

void CreateMemBlock(RefPtr<IBlock>& out, uint32_t uStep);
void CreateStaticMemBlock(RefPtr<IBlock>& out, const void* pData, uint32_t uSize);

}  // namespace TAV
