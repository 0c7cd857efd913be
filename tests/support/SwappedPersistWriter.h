// A persistence writer in the other byte order (big-endian scalars, raw bytes as given), for files as a big-endian machine writes them.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"

namespace TEST {

// Collects values in a byte vector with multi-byte scalars reversed, so a little-endian host
// produces big-endian output. The typed overloads end either in Put, which reverses, or in Raw,
// which copies; both append to the same buffer and return null. WriteSwapped puts a header in
// front of what a callback writes through such a stream, and MemBlockOf and BytesOf copy bytes
// into and out of a memory block.
class SwappedPersistWriter : public TAV::IPersistStream {
public:
    std::vector<uint8_t> m_Bytes;

    SwappedPersistWriter() : TAV::IPersistStream(true) {}
    const char* PersistObject(TAV::IPersistent*& p) override
    {
        // A null pointer is written as its tag alone, with no body after it.
        uint32_t uTag = p ? p->GetClassTag() : TAV::kTagNull;
        Put(&uTag, 4);
        return p ? p->Persist(this) : nullptr;
    }
    const char* Persist(float& v) override { return Put(&v, 4); }
    const char* Persist(double& v) override { return Put(&v, 8); }
    const char* Persist(int32_t& v) override { return Put(&v, 4); }
    const char* Persist(int16_t& v) override { return Put(&v, 2); }
    const char* Persist(char& v) override { return Raw(&v, 1); }
    const char* Persist(int64_t& v) override { return Put(&v, 8); }
    const char* Persist(uint32_t& v) override { return Put(&v, 4); }
    const char* Persist(uint16_t& v) override { return Put(&v, 2); }
    const char* Persist(uint8_t& v) override { return Raw(&v, 1); }
    const char* Persist(bool& v) override
    {
        // Stored as exactly one byte, 0 or 1, whatever size bool has in memory.
        uint8_t u = v ? 1 : 0;
        return Raw(&u, 1);
    }
    const char* PersistRaw(void* p, uint32_t uSize) override { return Raw(p, uSize); }
    // Nothing is tracked, so an object persisted twice is written in full both times.
    int FindObject(const void*) override { return -1; }
    void* GetObject(uint32_t) override { return nullptr; }
    int AddObject(void*) override { return 0; }
    void SetObject(uint32_t, void*) override {}

private:
    const char* Put(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        // Runs from the last byte to the first: 0x01020304, held as 04 03 02 01, goes out as 01 02
        // 03 04. Testing before the decrement keeps the unsigned index from wrapping.
        for (size_t i = n; i-- > 0;)
            m_Bytes.push_back(b[i]);
        return nullptr;
    }
    const char* Raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        m_Bytes.insert(m_Bytes.end(), b, b + n);
        return nullptr;
    }
};

// The header (tag, version, flags 1) and what body writes, all in the other byte order.
inline std::vector<uint8_t> WriteSwapped(uint32_t uTag, uint32_t uVersion,
                                         const std::function<const char*(TAV::IPersistStream*)>& body)
{
    TAV::RefPtr<SwappedPersistWriter> w(new SwappedPersistWriter);
    w->m_uVersion = uVersion;
    w->m_uFlags = TAV::IPersistStream::kFlagWritten;
    // Persist takes a non-const reference, so the constant needs a variable.
    uint32_t uFlags = TAV::IPersistStream::kFlagWritten;
    w->Persist(uTag);
    w->Persist(uVersion);
    w->Persist(uFlags);
    body(w.Get());
    return w->m_Bytes;
}

// A memory block holding the bytes.
inline TAV::RefPtr<TAV::IBlock> MemBlockOf(const std::vector<uint8_t>& bytes)
{
    TAV::RefPtr<TAV::IBlock> p;
    TAV::CreateMemBlock(p, 4096);
    p->SetSize(uint32_t(bytes.size()));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!bytes.empty())
        memcpy(p->GetData(), bytes.data(), bytes.size());
    return p;
}

// The bytes of a memory block.
inline std::vector<uint8_t> BytesOf(const TAV::RefPtr<TAV::IBlock>& p)
{
    const uint8_t* pData = static_cast<const uint8_t*>(p->GetData());
    return std::vector<uint8_t>(pData, pData + p->GetSize());
}

}  // namespace TEST
