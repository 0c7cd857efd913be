// Binary persistence of object graphs: persistent classes, typed streams and the class factory.
#include "Tav/Persist/crPersist.h"

#include "Tav/Core/crEndian.h"
#include "Tav/Core/crError.h"
#include "Tav/Core/crStrID.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace TAV {

namespace {

// Objects read inside one another: each level takes C stack, so a stream may not nest them
// deeper than this (far beyond any saved world).
constexpr int kMaxObjectDepth = 1000;

// The tag as text for error details: its four characters when they are printable.
void TagText(uint32_t uTag, char (&sz)[5])
{
    // Takes the most significant byte first, so 0x50455253 becomes "PERS". The cast to uint8_t
    // matters because isprint is undefined for negative char values.
    for (int i = 0; i < 4; ++i) {
        char c = char(uTag >> (24 - 8 * i));
        sz[i] = isprint(uint8_t(c)) ? c : '?';
    }
    sz[4] = 0;
}

// The writer's numbering of pointers: what an unordered_map<const void*, uint32_t> used only
// through find and emplace would hold, in one open-addressed array, so that numbering every
// object of a large world allocates no node per object.
class PointerIndex
{
public:
    // The index entered for p, or -1.
    int Find(const void* p) const
    {
        // Null has its own fields because a null m_p marks a free slot in the array.
        if (!p)
            return m_bNull ? int(m_uNullIndex) : -1;
        if (m_Slots.empty())
            return -1;
        // Linear probing, wrapping at the end through the mask. The loop ends because at least
        // half the slots are free, and the first free slot proves absence because entries are
        // never removed.
        for (size_t i = Home(p);; i = (i + 1) & (m_Slots.size() - 1)) {
            if (m_Slots[i].m_p == p)
                return int(m_Slots[i].m_uIndex);
            if (!m_Slots[i].m_p)
                return -1;
        }
    }
    // Enters p with uIndex unless p is present already (its index then stays).
    void Insert(const void* p, uint32_t uIndex)
    {
        // Null counts towards Size like any other key, so indices taken from Size stay
        // consecutive.
        if (!p) {
            if (!m_bNull)
                m_uNullIndex = uIndex, m_bNull = true, ++m_uCount;
            return;
        }
        // Kept at most half full, so that probes stay short.
        if (2 * (m_uCount + 1) > m_Slots.size())
            Grow();
        size_t i = Home(p);
        for (; m_Slots[i].m_p; i = (i + 1) & (m_Slots.size() - 1))
            if (m_Slots[i].m_p == p)
                return;
        m_Slots[i] = {p, uIndex};
        ++m_uCount;
    }
    uint32_t Size() const { return m_uCount; }

private:
    struct Slot {
        const void* m_p;
        uint32_t m_uIndex;
    };
    size_t Home(const void* p) const
    {
        // The multiplication spreads the address into the high bits and the shift keeps just
        // enough of them: 1024 slots give a shift of 54 and a result from 0 to 1023. Needs a
        // non-empty array, since the initial shift of 64 would be undefined.
        return size_t((uint64_t(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull) >> m_uShift);
    }
    // Starts at 1024 slots and then doubles, so the size stays a power of two as the masks and
    // m_uShift require. With 512 entries the next insertion computes 2 * 513 = 1026 and grows to
    // 2048. Each entry's home depends on the shift, so all are placed again, keeping their
    // indices.
    void Grow()
    {
        std::vector<Slot> old;
        old.swap(m_Slots);
        const size_t uSize = old.empty() ? 1024 : 2 * old.size();
        m_Slots.assign(uSize, Slot{nullptr, 0});
        m_uShift = 64 - uint32_t(std::countr_zero(uSize));
        for (const Slot& slot : old) {
            if (!slot.m_p)
                continue;
            size_t i = Home(slot.m_p);
            while (m_Slots[i].m_p)
                i = (i + 1) & (m_Slots.size() - 1);
            m_Slots[i] = slot;
        }
    }

    std::vector<Slot> m_Slots;
    uint32_t m_uShift = 64;
    uint32_t m_uCount = 0;
    bool m_bNull = false;
    uint32_t m_uNullIndex = 0;
};

// Writes values straight to the block stream and numbers pointers in two independent tables:
// m_Written for the objects of PersistObject, m_Table for the caller's own keys. An index from one
// means nothing in the other.
class CStreamPSWrite : public IPersistStream
{
public:
    explicit CStreamPSWrite(const RefPtr<IBlock>& pBlock)
        : IPersistStream(true), m_pStream(new CWriteBlockStream(pBlock, 0))
    {
    }

    // Writes one of three forms: the null tag alone, the back-reference tag and an index, or the
    // class tag and the object's data. If A holds B and B points back to A, A becomes 0 and B
    // becomes 1, and B's pointer is stored as a back-reference to 0.
    const char* PersistObject(IPersistent*& pObject) override
    {
        uint32_t uTag = kTagNull;
        if (!pObject)
            return Persist(uTag);
        const int nWritten = m_Written.Find(pObject);
        if (nWritten >= 0) {
            uTag = kTagBackRef;
            uint32_t uIndex = uint32_t(nWritten);
            if (const char* szErr = Persist(uTag))
                return szErr;
            return Persist(uIndex);
        }
        uTag = pObject->GetClassTag();
        // Numbered before its data is written, so references back to an object still being
        // written become back-references.
        m_Written.Insert(pObject, m_Written.Size());
        if (const char* szErr = Persist(uTag))
            return szErr;
        return pObject->Persist(this);
    }
    const char* Persist(float& v) override { return Put(v); }
    const char* Persist(double& v) override { return Put(v); }
    const char* Persist(int32_t& v) override { return Put(v); }
    const char* Persist(int16_t& v) override { return Put(v); }
    const char* Persist(char& v) override { return Put(v); }
    const char* Persist(int64_t& v) override { return Put(v); }
    const char* Persist(uint32_t& v) override { return Put(v); }
    const char* Persist(uint16_t& v) override { return Put(v); }
    const char* Persist(uint8_t& v) override { return Put(v); }
    const char* Persist(bool& v) override
    {
        uint8_t b = v ? 1 : 0;
        return Put(b);
    }
    const char* PersistRaw(void* pData, uint32_t uSize) override
    {
        return m_pStream->WriteInline(pData, uSize);
    }
    int FindObject(const void* pKey) override { return m_Table.Find(pKey); }
    void* GetObject(uint32_t) override { return nullptr; }
    int AddObject(void* p) override
    {
        // Taken before the insertion, so the first key gets 0.
        const int nIndex = int(m_Table.Size());
        m_Table.Insert(p, uint32_t(nIndex));
        return nIndex;
    }
    void SetObject(uint32_t, void*) override {}

private:
    // Copies the value's bytes in the machine's own order and native size; a reader that finds the
    // header tag reversed undoes a differing order.
    template <class T>
    const char* Put(const T& v)
    {
        return m_pStream->WriteInline(&v, sizeof(T));
    }

    RefPtr<CWriteBlockStream> m_pStream;
    PointerIndex m_Written;
    PointerIndex m_Table;
};

// Reads through a window onto the block's in-place bytes where there is one, else through the
// block stream. While a window is open the stream's position stays at the window's start, so every
// direct use of m_pStream must come between CloseWindow and OpenWindow.
class CStreamPSRead : public IPersistStream
{
public:
    // bWindow: reads of the block's in-place bytes go through the window, which ReadValue and
    // ReadRaw use too; a swapping reader has none, since they do not swap.
    CStreamPSRead(const RefPtr<IBlock>& pBlock, bool bWindow)
        : IPersistStream(false), m_pStream(new CReadBlockStream(pBlock)), m_bWindow(bWindow)
    {
        m_Objects.reserve(1024);
        m_Table.reserve(1024);
        OpenWindow();
    }

    // Mirrors the writer's three forms. A new object is made by the factory from its tag and then
    // reads its own data through this stream, which may lead back here for the objects it refers
    // to.
    const char* PersistObject(IPersistent*& pObject) override
    {
        pObject = nullptr;
        uint32_t uTag = 0;
        if (const char* szErr = Persist(uTag))
            return szErr;
        if (uTag == kTagNull)
            return nullptr;
        if (uTag == kTagBackRef) {
            uint32_t uIndex = 0;
            if (const char* szErr = Persist(uIndex))
                return szErr;
            // Only objects already begun have an entry. The result may be an object still being
            // read, or null where ForgetCreated cleared the entry.
            if (uIndex >= m_Objects.size())
                return Fail(FormatError(g_szErrPersist, "<>"));
            pObject = m_Objects[uIndex];
            return nullptr;
        }
        if (m_nDepth >= kMaxObjectDepth)
            return Fail(FormatError(g_szErrPersist, "objects nested deeper than %d", kMaxObjectDepth));
        IPersistent* pNew = GetPersistFactory()->Create(uTag);
        if (!pNew) {
            // The object's data cannot be skipped without its class, so nothing after it can be
            // read in step: the stream stops here.
            char szTag[5];
            TagText(uTag, szTag);
            return Fail(FormatError(g_szErrPersist, "unknown class tag '%s' (0x%08x)", szTag, uTag));
        }
        // Entered before its data is read, as the writer numbers it before writing. Entering it
        // afterwards would give inner objects lower numbers than the writer gave them and break
        // references back to this one.
        m_Objects.push_back(pNew);
        pObject = pNew;
        ++m_nDepth;
        const char* szErr = pNew->Persist(this);
        --m_nDepth;
        // An error from the object's own routine also becomes the stream's lasting error. pObject
        // stays set even then, so the caller can delete the partly read object, as
        // PersistOwnedObject does.
        return Fail(szErr);
    }
    const char* Persist(float& v) override { return Get(v); }
    const char* Persist(double& v) override { return Get(v); }
    const char* Persist(int32_t& v) override { return Get(v); }
    const char* Persist(int16_t& v) override { return Get(v); }
    const char* Persist(char& v) override { return Get(v); }
    const char* Persist(int64_t& v) override { return Get(v); }
    const char* Persist(uint32_t& v) override { return Get(v); }
    const char* Persist(uint16_t& v) override { return Get(v); }
    const char* Persist(uint8_t& v) override { return Get(v); }
    // Reads through a byte because a bool may hold only 0 or 1; v keeps its value when the read
    // fails.
    const char* Persist(bool& v) override
    {
        uint8_t b = 0;
        const char* szErr = Get(b);
        if (!szErr)
            v = b != 0;
        return szErr;
    }
    const char* PersistRaw(void* pData, uint32_t uSize) override { return Take(pData, uSize); }
    uint32_t GetCreatedCount() override { return uint32_t(m_Objects.size()); }
    IPersistent* GetCreated(uint32_t uIndex) override
    {
        return uIndex < m_Objects.size() ? m_Objects[uIndex] : nullptr;
    }
    // Clears the entry rather than erasing it, because erasing would shift the indices of later
    // objects.
    void ForgetCreated(uint32_t uIndex) override
    {
        if (uIndex < m_Objects.size())
            m_Objects[uIndex] = nullptr;
    }
    int FindObject(const void*) override { return 0; }
    void* GetObject(uint32_t uIndex) override
    {
        return uIndex < m_Table.size() ? m_Table[uIndex] : nullptr;
    }
    int AddObject(void* p) override
    {
        m_Table.push_back(p);
        return int(m_Table.size()) - 1;
    }
    void SetObject(uint32_t uIndex, void* p) override
    {
        if (uIndex < m_Table.size())
            m_Table[uIndex] = p;
    }
    uint32_t GetBytesLeft() override
    {
        // With 0 left after a failure, a check of a stored length refuses any non-zero length.
        if (m_szFailed)
            return 0;
        // The block stream does not know of bytes taken from the window until it closes. If 10 of
        // 100 window bytes were used, asking without closing would count those 10 as unread.
        CloseWindow();
        const uint32_t uLeft = m_pStream->GetBytesLeft();
        OpenWindow();
        return uLeft;
    }

protected:
    template <class T>
    const char* Get(T& v)
    {
        return Take(&v, uint32_t(sizeof(T)));
    }
    // Keeps the first error so that every later read repeats it; the window closes for good.
    const char* Fail(const char* szErr)
    {
        if (szErr && !m_szFailed) {
            m_szFailed = szErr;
            CloseWindow();
        }
        return szErr;
    }

private:
    // The window's bytes while they last; then the block stream, whose position the window's
    // reads are first handed to, the window opening again after it at the bytes now in place.
    const char* Take(void* pData, uint32_t uSize)
    {
        // Empty reads skip this branch because a closed window has 0 bytes left and would satisfy
        // them, hiding an earlier error.
        if (uSize != 0 && size_t(m_pWindowEnd - m_pWindow) >= uSize) {
            std::memcpy(pData, m_pWindow, uSize);
            m_pWindow += uSize;
            return nullptr;
        }
        if (m_szFailed)
            return m_szFailed;
        // A read larger than the window's rest takes this path whole: with 3 bytes left and 4
        // wanted, the stream advances past the used bytes and reads all 4 itself.
        CloseWindow();
        const char* szErr = Fail(m_pStream->ReadInline(pData, uSize));
        OpenWindow();
        return szErr;
    }
    // Can be called again on a closed window: the pointers are then equal and the stream advances
    // by 0.
    void CloseWindow()
    {
        m_pStream->Advance(uint32_t(m_pWindow - m_pWindowStart));
        m_pWindowStart = m_pWindow = m_pWindowEnd = nullptr;
    }
    // Expects a closed window, since it overwrites the pointers without handing their progress to
    // the stream. When no bytes are in place the window stays empty and reads go through the block
    // stream.
    void OpenWindow()
    {
        if (!m_bWindow || m_szFailed)
            return;
        const uint8_t* pData = nullptr;
        const uint32_t uSize = m_pStream->GetInPlace(&pData);
        if (uSize == 0)
            return;
        m_pWindowStart = m_pWindow = pData;
        m_pWindowEnd = pData + uSize;
    }

    RefPtr<CReadBlockStream> m_pStream;
    const uint8_t* m_pWindowStart = nullptr;  // the window's start: the block stream's position
    const bool m_bWindow;
    // Position is the back-reference index. The stream does not delete these objects.
    std::vector<IPersistent*> m_Objects;
    std::vector<void*> m_Table;
    const char* m_szFailed = nullptr;
    int m_nDepth = 0;  // objects being read, one inside the other
};

// Overrides the multi-byte types only; chars, bytes, bools and raw data keep the base class's
// reading.
class CStreamPSReadSwapped : public CStreamPSRead
{
public:
    explicit CStreamPSReadSwapped(const RefPtr<IBlock>& pBlock) : CStreamPSRead(pBlock, false) {}
    using CStreamPSRead::Persist;

    const char* Persist(float& v) override { return GetSwapped<uint32_t>(v); }
    const char* Persist(double& v) override { return GetSwapped<uint64_t>(v); }
    const char* Persist(int32_t& v) override { return GetSwapped<uint32_t>(v); }
    const char* Persist(int16_t& v) override { return GetSwapped<uint16_t>(v); }
    const char* Persist(int64_t& v) override { return GetSwapped<uint64_t>(v); }
    const char* Persist(uint32_t& v) override { return GetSwapped<uint32_t>(v); }
    const char* Persist(uint16_t& v) override { return GetSwapped<uint16_t>(v); }

private:
    // Swaps in an unsigned integer of the same size and copies the bits afterwards, so a float or
    // double never holds the unswapped pattern. For example, 0x01000000 becomes 1. On an error v
    // is left alone.
    template <class U, class T>
    const char* GetSwapped(T& v)
    {
        static_assert(sizeof(U) == sizeof(T));
        U u;
        if (const char* szErr = Get(u))
            return szErr;
        u = SwapBytes(u);
        memcpy(&v, &u, sizeof(T));
        return nullptr;
    }
};

// Every registration the process has made. Classes register once, during static
// initialisation, so a factory created again after DestroyPersistFactory (the shell's shut-down
// followed by another start in one process) replays them instead of knowing no class.
std::map<uint32_t, PersistCreateFn>& ProcessRegistrations()
{
    // Built at the first call, so registrars running during static initialisation can use it
    // whatever order their source files are initialised in.
    static std::map<uint32_t, PersistCreateFn> s_Registrations;
    return s_Registrations;
}

class CPersistFactory : public IPersistFactory
{
public:
    CPersistFactory() : m_Create(ProcessRegistrations())
    {
        // Null functions make Create return null for the two reserved tags, overriding a replayed
        // registration that used one.
        m_Create[kTagBackRef] = nullptr;
        m_Create[kTagNull] = nullptr;
    }
    void Register(uint32_t uTag, PersistCreateFn fn) override
    {
        // This map serves the current factory and the process-wide one serves any factory created
        // later, so both need the entry.
        m_Create[uTag] = fn;
        ProcessRegistrations()[uTag] = fn;
    }
    IPersistent* Create(uint32_t uTag) override
    {
        auto it = m_Create.find(uTag);
        return it != m_Create.end() && it->second ? it->second() : nullptr;
    }

private:
    std::map<uint32_t, PersistCreateFn> m_Create;
};

// Constant-initialised to null before any static constructor runs, so a registrar calling
// GetPersistFactory early sees a valid value.
IPersistFactory* g_pPersistFactory = nullptr;

RefPtr<IPersistStream> NewReader(const RefPtr<IBlock>& pBlock, bool bSwapped)
{
    if (bSwapped)
        return RefPtr<IPersistStream>(new CStreamPSReadSwapped(pBlock));
    return RefPtr<IPersistStream>(new CStreamPSRead(pBlock, true));
}

} // namespace

// The header goes through the stream's own Persist calls, so it is stored like any other value. On
// failure out still holds the stream.
const char* OpenPersistWriteStream(RefPtr<IPersistStream>& out, const RefPtr<IBlock>& pBlock,
                                   uint32_t uTag, uint32_t uVersion)
{
    out = new CStreamPSWrite(pBlock);
    out->m_uVersion = uVersion;
    out->m_uFlags = IPersistStream::kFlagWritten;
    // A separate copy is written so that the stored flags stay 1 whatever in-memory bits m_uFlags
    // gains later.
    uint32_t uFlags = IPersistStream::kFlagWritten;
    if (const char* szErr = out->Persist(uTag))
        return szErr;
    if (const char* szErr = out->Persist(uVersion))
        return szErr;
    return out->Persist(uFlags);
}

// Reads the first word with a plain reader and picks the path from it. With 0x41424344 expected,
// reading 0x44434241 means the data has the other byte order.
const char* OpenPersistReadStream(RefPtr<IPersistStream>& out, const RefPtr<IBlock>& pBlock,
                                  uint32_t uExpectedTag)
{
    out = NewReader(pBlock, false);
    uint32_t uTag = 0;
    if (const char* szErr = out->Persist(uTag))
        return szErr;
    bool bSwapped = false;
    if (uTag != uExpectedTag) {
        if (uTag == SwapBytes32(uExpectedTag)) {
            // The plain reader has already consumed the tag, so the swapping one starts at the
            // block's beginning and reads it again to stand at the version.
            out = NewReader(pBlock, true);
            if (const char* szErr = out->Persist(uTag))
                return szErr;
            bSwapped = true;
        } else if (uTag == kTagPers) {
            uint32_t uDiscard = 0;
            if (const char* szErr = out->Persist(uDiscard))
                return szErr;
            // Version and flags keep their initial 0, since the two words are not stored.
            return out->Persist(uDiscard);
        } else {
            // Not ours: start over at the block's beginning and let the caller's own checks
            // decide.
            out = NewReader(pBlock, false);
            return nullptr;
        }
    }
    if (const char* szErr = out->Persist(out->m_uVersion))
        return szErr;
    if (const char* szErr = out->Persist(out->m_uFlags))
        return szErr;
    // Set after the flags were read, because that read overwrites m_uFlags.
    if (bSwapped)
        out->m_uFlags |= IPersistStream::kFlagSwapped;
    return nullptr;
}

// A null string is written as length 0 and therefore reads back as an allocated empty string, not
// as null.
const char* PersistCString(IPersistStream* pStream, char*& psz)
{
    uint32_t uLength = 0;
    if (pStream->IsWriting()) {
        uLength = psz ? uint32_t(strlen(psz)) : 0;
        if (const char* szErr = pStream->Persist(uLength))
            return szErr;
        return uLength ? pStream->PersistRaw(psz, uLength) : nullptr;
    }
    if (const char* szErr = pStream->Persist(uLength))
        return szErr;
    if (uLength > pStream->GetBytesLeft())
        return FormatError(g_szErrPersist, "string of %u bytes past the end of the data", uLength);
    // Owns the array until the read succeeds, so a failure frees it and leaves psz as it was. The
    // extra byte is for the terminator.
    std::unique_ptr<char[]> pText(new char[size_t(uLength) + 1]);
    if (const char* szErr = pStream->PersistRaw(pText.get(), uLength))
        return szErr;
    pText[uLength] = 0;
    psz = pText.release();
    return nullptr;
}

// uLength starts as the current size, which a writer stores and a reader replaces with the stored
// length.
const char* PersistStdString(IPersistStream* pStream, std::string& s)
{
    uint32_t uLength = uint32_t(s.size());
    if (const char* szErr = pStream->Persist(uLength))
        return szErr;
    if (pStream->IsWriting())
        return uLength ? pStream->PersistRaw(s.data(), uLength) : nullptr;
    if (uLength > pStream->GetBytesLeft())
        return FormatError(g_szErrPersist, "string of %u bytes past the end of the data", uLength);
    // Resized before its bytes arrive, so after a failed read s has the new length but not the
    // stored text.
    s.resize(uLength);
    return uLength ? pStream->PersistRaw(s.data(), uLength) : nullptr;
}

IPersistFactory* GetPersistFactory()
{
    // Built on demand, so the first registrar to run creates it. There is no locking.
    if (!g_pPersistFactory)
        g_pPersistFactory = new CPersistFactory;
    return g_pPersistFactory;
}

void DestroyPersistFactory()
{
    // Pointers obtained from GetPersistFactory earlier dangle from here on; clearing the global
    // makes the next call build a new factory.
    delete g_pPersistFactory;
    g_pPersistFactory = nullptr;
}

// Stores each name's text once per stream. Writing "a", "b", "a" gives kind 2 with "a", kind 2
// with "b", then kind 1 with index 0. The empty name is a lone 0 byte and takes no index.
const char* PersistStrID(IPersistStream* s, StrID& name)
{
    uint8_t uKind = 0;
    if (s->IsWriting()) {
        if (name.IsEmpty())
            return s->Persist(uKind);
        // The map is keyed by address and does not compare characters, so a repeat is found only
        // when equal names share one pooled text.
        auto it = s->m_NameIndex.find(name.c_str());
        if (it != s->m_NameIndex.end()) {
            uKind = 1;
            uint32_t u = it->second;
            if (const char* szErr = s->Persist(uKind))
                return szErr;
            return s->Persist(u);
        }
        uKind = 2;
        uint32_t uLen = uint32_t(strlen(name.c_str()));
        // The new index is the table's size before insertion, 0 for the first name, which matches
        // the position where the reader appends it.
        s->m_NameIndex.emplace(name.c_str(), uint32_t(s->m_NameIndex.size()));
        if (const char* szErr = s->Persist(uKind))
            return szErr;
        if (const char* szErr = s->Persist(uLen))
            return szErr;
        return s->PersistRaw(const_cast<char*>(name.c_str()), uLen);
    }
    if (const char* szErr = s->ReadValue(uKind))
        return szErr;
    if (uKind == 0) {
        name = StrID();
        return nullptr;
    }
    // Refused because the kind decides how many bytes follow, so reading on would lose step with
    // the data.
    if (uKind != 1 && uKind != 2)
        return FormatError(g_szErrInvalidFormat, "interned name kind %u", unsigned(uKind));
    // Holds the table index for kind 1 and the text's length in bytes for kind 2.
    uint32_t u = 0;
    if (const char* szErr = s->ReadValue(u))
        return szErr;
    if (uKind == 1) {
        if (u >= s->m_Names.size())
            return FormatError(g_szErrInvalidFormat, "interned name %u beyond the names read", u);
        name = s->m_Names[u];
        return nullptr;
    }
    std::string text;
    // Grows as the bytes arrive, so a huge length in a short file fails at its end.
    while (text.size() < u) {
        char buf[4096];
        // Takes at most one buffer at a time: a length of 10000 is read as 4096, 4096 and 1808
        // bytes.
        uint32_t n = std::min<uint32_t>(uint32_t(sizeof(buf)), u - uint32_t(text.size()));
        if (const char* szErr = s->PersistRaw(buf, n))
            return szErr;
        text.append(buf, n);
    }
    // The name is built from a C string and would end at the zero byte, silently differing from
    // the stored text.
    if (text.find('\0') != std::string::npos)
        return FormatError(g_szErrInvalidFormat, "interned name holding a zero byte");
    name = StrID(text.c_str());
    // Reached only for a complete and accepted text, so each position here matches the index the
    // writer gave out.
    s->m_Names.push_back(name);
    return nullptr;
}

// Called from the PersistOwnedObject template when the object returned was not made by that call.
// It only builds the error; the object is left to its existing owner and the stream is not marked
// as failed.
const char* PersistOwnedObjectShared()
{
    return FormatError(g_szErrPersist, "a back-reference where an object of its own belongs");
}

} // namespace TAV
