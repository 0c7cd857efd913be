// Binary persistence of object graphs: persistent classes, typed streams and the class factory.
#pragma once

#include "Tav/Core/crStrID.h"
#include "Tav/FS/fsBlockStream.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace TAV {

// A four-character class tag with the first character in the most significant byte.
constexpr uint32_t ClassTag(const char (&sz)[5])
{
    return uint32_t(uint8_t(sz[0])) << 24 | uint32_t(uint8_t(sz[1])) << 16 |
           uint32_t(uint8_t(sz[2])) << 8 | uint32_t(uint8_t(sz[3]));
}

// Reserved by the stream: a null reference and a back-reference. No class may use them.
constexpr uint32_t kTagNull = ClassTag("inva");
constexpr uint32_t kTagBackRef = ClassTag("esca");
// A foreign header whose two following words are skipped.
constexpr uint32_t kTagPers = ClassTag("PERS");

class IPersistStream;

// A class whose objects persist through one routine that both writes and reads.
class IPersistent
{
public:
    virtual const char* Persist(IPersistStream* pStream) = 0;
    virtual uint32_t GetClassTag() const = 0;
    virtual ~IPersistent() = default;
};

// A typed stream serving one save or one load. Values are stored little-endian with exact widths;
// a reader of data written in the other byte order swaps 2-, 4- and 8-byte values (never raw
// bytes, chars or bools). Every operation returns the first error of the stream; once a reading
// stream failed, every later read returns that error again, so a load stops at its first fault.
class IPersistStream : public RefCounted
{
public:
    static constexpr uint32_t kFlagWritten = 1;  // stored in every header
    static constexpr uint32_t kFlagSwapped = 2;  // in memory only: the reader swaps bytes
    // In memory only: the stream holds the handle pool, so game objects store their handles.
    // Raised by the session's persistence on both sides right after the pool.
    static constexpr uint32_t kFlagHandles = 4;

    uint32_t m_uFlags = 0;
    // The header's version; persist routines gate fields added later on it.
    uint32_t m_uVersion = 0;

    // Writes or reads an object reference: null, a back-reference to an object already in this
    // stream, or a new object's class tag and data. A read object belongs to the caller.
    virtual const char* PersistObject(IPersistent*& pObject) = 0;
    virtual const char* Persist(float& v) = 0;
    virtual const char* Persist(double& v) = 0;
    virtual const char* Persist(int32_t& v) = 0;
    virtual const char* Persist(int16_t& v) = 0;
    virtual const char* Persist(char& v) = 0;
    virtual const char* Persist(int64_t& v) = 0;
    virtual const char* Persist(uint32_t& v) = 0;
    virtual const char* Persist(uint16_t& v) = 0;
    virtual const char* Persist(uint8_t& v) = 0;
    // One byte, 1 or 0; any non-zero byte reads as true.
    virtual const char* Persist(bool& v) = 0;
    // Raw bytes, never swapped: a routine storing multi-byte numbers this way swaps them itself
    // when IsSwapped.
    virtual const char* PersistRaw(void* pData, uint32_t uSize) = 0;

    // The caller's own object table, separate from the references above.
    // Writer: index of the key, -1 when absent. Reader: always 0.
    virtual int FindObject(const void* pKey) = 0;
    // Reader: the entry at uIndex, null when out of range. Writer: always null.
    virtual void* GetObject(uint32_t uIndex) = 0;
    // Enters a key (writer) or appends a value (reader); returns its index.
    virtual int AddObject(void* p) = 0;
    // Reader: replaces an entry made by AddObject. Writer: nothing.
    virtual void SetObject(uint32_t uIndex, void* p) = 0;
    // Asked for every field of every object, so it is a plain field rather than a virtual call.
    int IsWriting() const { return m_bWriting ? 1 : 0; }
    // Reader: the bytes not yet read (UINT32_MAX when unknown), for checking a stored count
    // before allocating for it. Writer: UINT32_MAX.
    virtual uint32_t GetBytesLeft() { return UINT32_MAX; }
    // Reader: the objects PersistObject has made so far, in order; ForgetCreated makes later
    // back-references to entry uIndex read as null (its object was deleted). Writer: 0, null,
    // nothing.
    virtual uint32_t GetCreatedCount() { return 0; }
    virtual IPersistent* GetCreated(uint32_t) { return nullptr; }
    virtual void ForgetCreated(uint32_t) {}

    bool IsSwapped() const { return (m_uFlags & kFlagSwapped) != 0; }

    // What Persist(v) and PersistRaw do on a reader, without a call while the bytes lie in the
    // reader's window: the bytes of a memory block that it can read in place. Elsewhere (another
    // block, the window's end, a failed or swapping reader, any writer) they are those calls.
    template <class T>
    const char* ReadValue(T& v)
    {
        static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 8);
        if (size_t(m_pWindowEnd - m_pWindow) < sizeof(T))
            return Persist(v);
        if constexpr (std::is_same_v<T, bool>)
            v = *m_pWindow != 0;
        else
            std::memcpy(&v, m_pWindow, sizeof(T));
        m_pWindow += sizeof(T);
        return nullptr;
    }
    // A run of uSize bytes to decode in place: *ppRun points into the window when the run lies
    // there, else at pBuffer, which PersistRaw filled.
    const char* ReadRun(void* pBuffer, uint32_t uSize, const uint8_t** ppRun)
    {
        if (uSize == 0 || size_t(m_pWindowEnd - m_pWindow) < uSize) {
            *ppRun = static_cast<const uint8_t*>(pBuffer);
            return PersistRaw(pBuffer, uSize);
        }
        *ppRun = m_pWindow;
        m_pWindow += uSize;
        return nullptr;
    }
    const char* ReadRaw(void* pData, uint32_t uSize)
    {
        if (uSize == 0 || size_t(m_pWindowEnd - m_pWindow) < uSize)
            return PersistRaw(pData, uSize);
        std::memcpy(pData, m_pWindow, uSize);
        m_pWindow += uSize;
        return nullptr;
    }

    // The interned-name table of PersistStrID, apart from the object table above: the writer's
    // index of each pooled text, the reader's texts by index.
    std::unordered_map<const char*, uint32_t> m_NameIndex;
    std::vector<StrID> m_Names;

protected:
    explicit IPersistStream(bool bWriting) : m_bWriting(bWriting) {}

    // The reader's window: the next bytes, which it may copy in place up to m_pWindowEnd. Empty
    // (both equal) on writers, on swapping readers and once a reader failed.
    const uint8_t* m_pWindow = nullptr;
    const uint8_t* m_pWindowEnd = nullptr;

private:
    const bool m_bWriting;
};

// Opens a writing stream on pBlock and writes the 12-byte header (tag, version, flags 1).
const char* OpenPersistWriteStream(RefPtr<IPersistStream>& out, const RefPtr<IBlock>& pBlock,
                                   uint32_t uTag, uint32_t uVersion);
// Opens a reading stream on pBlock. A header with uExpectedTag reads version and flags; the
// byte-reversed tag selects the swapping reader; a 'PERS' header is skipped (12 bytes); any other
// first word leaves the stream at the block's start with version and flags 0, for the caller's
// own checks to reject. A block too short for its header is an error.
const char* OpenPersistReadStream(RefPtr<IPersistStream>& out, const RefPtr<IBlock>& pBlock,
                                  uint32_t uExpectedTag);

// A NUL-terminated string member: the uint32 length, then the bytes without terminator. Reading
// replaces *psz (the old string is not freed) by a new[] array of length + 1 bytes that the
// caller frees with delete[]; a length beyond the bytes left is refused before allocating.
const char* PersistCString(IPersistStream* pStream, char*& psz);
// The same for a std::string member (its bytes as they are, up to its size).
const char* PersistStdString(IPersistStream* pStream, std::string& s);

// A reference to an object the caller will own, of class T or null. Reading refuses a
// back-reference to a live object (it is owned elsewhere: "Persist Error"); an object this call
// made is deleted and forgotten by the stream when its data failed or when it is no T (then p is
// null and *pbOtherClass set, without an error), so nothing read is left without an owner.
template <class T>
const char* PersistOwnedObject(IPersistStream* pStream, T*& p, bool* pbOtherClass = nullptr);
// The error of a back-reference where an owned object belongs.
const char* PersistOwnedObjectShared();

// An interned name: one byte 0 for the empty name; 1 and the u32 index of a name this stream
// already holds; 2, the u32 length and the bytes, the name then taking the table's next index.
// Reading refuses an index beyond the names read, another kind byte and a name holding a zero
// byte ("Invalid Format").
const char* PersistStrID(IPersistStream* pStream, StrID& name);

// Returns a new, empty object of its class.
using PersistCreateFn = IPersistent* (*)();

class IPersistFactory
{
public:
    // Stores fn under uTag, replacing an earlier one.
    virtual void Register(uint32_t uTag, PersistCreateFn fn) = 0;
    // A new object for uTag, null when none is registered.
    virtual IPersistent* Create(uint32_t uTag) = 0;
    virtual ~IPersistFactory() = default;
};

// The process-wide factory, created on first use (registrations run during static
// initialisation on one thread; later Create calls only read it).
IPersistFactory* GetPersistFactory();
void DestroyPersistFactory();

// A static instance registers class T (default-constructible) with the factory.
template <class T>
struct PersistRegistrar
{
    PersistRegistrar()
    {
        T temporary;
        GetPersistFactory()->Register(temporary.GetClassTag(),
                                      []() -> IPersistent* { return new T; });
    }
};

template <class T>
const char* PersistOwnedObject(IPersistStream* pStream, T*& p, bool* pbOtherClass)
{
    IPersistent* pObject = p;
    if (pStream->IsWriting())
        return pStream->PersistObject(pObject);
    const uint32_t uIndex = pStream->GetCreatedCount();
    const char* szErr = pStream->PersistObject(pObject);
    p = nullptr;
    if (!pObject)
        return szErr;
    const bool bMadeHere = pStream->GetCreated(uIndex) == pObject;
    if (!bMadeHere)
        return szErr ? szErr : PersistOwnedObjectShared();
    T* pTyped = szErr ? nullptr : dynamic_cast<T*>(pObject);
    if (!pTyped) {
        pStream->ForgetCreated(uIndex);
        delete pObject;
        if (!szErr && pbOtherClass)
            *pbOtherClass = true;
        return szErr;
    }
    p = pTyped;
    return nullptr;
}

} // namespace TAV
