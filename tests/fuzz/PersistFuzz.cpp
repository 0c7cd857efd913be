// Fuzz target of the persistence stream reader over a class whose objects link to each other and to themselves, and its seeds.
#include "FuzzReplay.h"
#include "Tav/Core/crError.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/FS/fsBlock.h"

#include <algorithm>
#include <vector>

using namespace TAV;

namespace {

// Every object made while reading, so that one run frees all of them whatever it read.
std::vector<class CLink*> g_Made;

class CLink : public IPersistent
{
public:
    static constexpr uint32_t kTag = ClassTag("link");
    CLink() { g_Made.push_back(this); }
    // The factory's registrar makes and drops one object at start-up.
    ~CLink() override
    {
        auto it = std::find(g_Made.begin(), g_Made.end(), this);
        if (it != g_Made.end())
            g_Made.erase(it);
    }
    int32_t m_nValue = 0;
    std::vector<IPersistent*> m_Links;

    uint32_t GetClassTag() const override { return kTag; }
    const char* Persist(IPersistStream* s) override
    {
        uint32_t uCount = uint32_t(m_Links.size());
        if (const char* szErr = s->Persist(m_nValue))
            return szErr;
        if (const char* szErr = s->Persist(uCount))
            return szErr;
        if (!s->IsWriting()) {
            if (uCount > 64)
                return FormatError(g_szErrPersist, "too many links");
            m_Links.assign(uCount, nullptr);
        }
        for (IPersistent*& pLink : m_Links)
            if (const char* szErr = s->PersistObject(pLink))
                return szErr;
        return nullptr;
    }
};

PersistRegistrar<CLink> g_LinkRegistrar;

void FreeMade()
{
    std::vector<CLink*> made;
    made.swap(g_Made);
    for (CLink* p : made)
        delete p;
}
constexpr uint32_t kStreamTag = ClassTag("fuzz");

// A stream holding root: a chain of nDepth objects, the last linking back to the first and to itself.
std::vector<uint8_t> Seed(int nDepth, int nFanOut)
{
    std::vector<CLink*> nodes;
    for (int i = 0; i < nDepth; ++i) {
        nodes.push_back(new CLink);
        nodes.back()->m_nValue = i;
    }
    for (int i = 0; i + 1 < nDepth; ++i)
        for (int k = 0; k < nFanOut; ++k)
            nodes[i]->m_Links.push_back(k == 0 ? nodes[i + 1] : k == 1 ? nullptr : nodes[i]);
    nodes.back()->m_Links = {nodes.front(), nodes.back()};
    RefPtr<IBlock> pBlock;
    CreateMemBlock(pBlock, 256);
    {
        RefPtr<IPersistStream> pStream;
        OpenPersistWriteStream(pStream, pBlock, kStreamTag, 1);
        IPersistent* pRoot = nodes.front();
        pStream->PersistObject(pRoot);
    }
    FreeMade();
    const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
    return std::vector<uint8_t>(p, p + pBlock->GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    RefPtr<IBlock> pBlock;
    CreateStaticMemBlock(pBlock, const_cast<uint8_t*>(pData), uint32_t(uSize));
    RefPtr<IPersistStream> pStream;
    if (!OpenPersistReadStream(pStream, pBlock, kStreamTag)) {
        for (int i = 0; i < 4; ++i) {
            IPersistent* pRoot = nullptr;
            if (pStream->PersistObject(pRoot))
                break;
        }
    }
    FreeMade();
    return 0;
}

// Small graphs with back-references and self-links, a wide one, and chains just inside and
// beyond the nesting bound.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return {Seed(1, 1), Seed(3, 3), Seed(20, 4), Seed(1000, 1), Seed(1001, 1)};
}
