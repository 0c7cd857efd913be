// Tests of the persistence streams: header and reference bytes, swapped reading, faults, round trips.
#include "Tav/Persist/crPersist.h"

#include "Tav/Core/crError.h"
#include "Tav/Core/crStrID.h"
#include "Tav/FS/fsBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A node of a test graph: one field of every width, a string and references to other nodes.
class CNode : public TAV::IPersistent
{
public:
    // The first character lands in the highest byte, so a little-endian stream holds this tag as
    // 'e', 'd', 'o', 'n'. The hand-made streams in the tests below spell it that way.
    static constexpr uint32_t kTag = TAV::ClassTag("node");
    int32_t m_nId = 0;
    int16_t m_nShort = 0;
    int64_t m_nLong = 0;
    double m_fDouble = 0;
    float m_fFloat = 0;
    uint16_t m_uShort = 0;
    char m_cChar = 0;
    uint8_t m_uByte = 0;
    bool m_bFlag = false;
    std::string m_sName;
    // Plain pointers that the node does not own: links may be shared, cyclic or null, so
    // destroying a node leaves its targets alone and each test has to delete what it read exactly
    // once.
    std::vector<CNode*> m_Links;

    uint32_t GetClassTag() const override { return kTag; }
    // Serves both directions: the stream either takes the values or fills them in, so the order of
    // the calls is the format. The link count has to come before the links because the reader
    // sizes the vector from it. PersistObject calls back into this method for a linked node met
    // for the first time, so a graph is stored depth first.
    const char* Persist(TAV::IPersistStream* s) override
    {
        if (const char* szErr = PersistFields(s))
            return szErr;
        uint32_t uCount = uint32_t(m_Links.size());
        if (const char* szErr = s->Persist(uCount))
            return szErr;
        // Only the reader checks the count, and does so before allocating: 1000 links pass, 1001
        // are refused. A graph meant to be read back has to stay within that. Filling with null
        // first means that links not reached before an error are null and not garbage.
        if (!s->IsWriting()) {
            if (uCount > 1000)
                return TAV::FormatError(TAV::g_szErrPersist, "too many links");
            m_Links.assign(uCount, nullptr);
        }
        for (CNode*& pLink : m_Links) {
            // PersistObject takes a reference to a base pointer, which a CNode* cannot bind to, so
            // the link goes through a local and is stored back before the error is looked at.
            TAV::IPersistent* p = pLink;
            const char* szErr = s->PersistObject(p);
            pLink = static_cast<CNode*>(p);  // a partly read link too, so that it can be freed
            if (szErr)
                return szErr;
        }
        return nullptr;
    }

private:
    const char* PersistFields(TAV::IPersistStream* s)
    {
        // The chain stops at the first call that returns an error, which stays in szErr. Values
        // are stored one by one without padding: 4 + 2 + 8 + 8 + 4 + 2 + 1 + 1 + 1 = 31 bytes, a
        // sum the nesting test relies on.
        const char* szErr = nullptr;
        (szErr = s->Persist(m_nId)) || (szErr = s->Persist(m_nShort)) ||
            (szErr = s->Persist(m_nLong)) || (szErr = s->Persist(m_fDouble)) ||
            (szErr = s->Persist(m_fFloat)) || (szErr = s->Persist(m_uShort)) ||
            (szErr = s->Persist(m_cChar)) || (szErr = s->Persist(m_uByte)) ||
            (szErr = s->Persist(m_bFlag));
        if (szErr)
            return szErr;
        uint32_t uLength = uint32_t(m_sName.size());
        if ((szErr = s->Persist(uLength)))
            return szErr;
        // A length over 4096 is not allocated: the name becomes empty, and the size comparison
        // below then reports the mismatch. A stored 5000, for example, gives size 0 against 5000.
        // When writing, the sizes agree by construction.
        if (!s->IsWriting())
            m_sName.resize(uLength > 4096 ? 0 : uLength);
        if (m_sName.size() != uLength)
            return TAV::FormatError(TAV::g_szErrPersist, "name too long");
        // The characters go out raw and without a terminator, since the length before them already
        // bounds the name.
        return s->PersistRaw(m_sName.data(), uLength);
    }
};

// Registers the class during static initialisation, before any test runs. Readers depend on it,
// because they have only the tag in the stream to create a node from.
TAV::PersistRegistrar<CNode> g_NodeRegistrar;

// Returns a copy, so the bytes stay valid after the block is released.
Bytes BlockBytes(const TAV::RefPtr<TAV::IBlock>& pBlock)
{
    const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
    return Bytes(p, p + pBlock->GetSize());
}

TAV::RefPtr<TAV::IBlock> BlockOf(const Bytes& bytes)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    EXPECT_EQ(pBlock->SetSize(uint32_t(bytes.size())), nullptr);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        memcpy(pBlock->GetData(), bytes.data(), bytes.size());
    return pBlock;
}

// Writes a stream with header ('entm', version 3) and whatever fn persists.
template <class Fn>
Bytes WriteStream(Fn fn)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    {
        // The inner scope drops this reference to the stream before the block's bytes are copied
        // out. The callback gets a plain pointer that is valid only during the call.
        TAV::RefPtr<TAV::IPersistStream> pStream;
        EXPECT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("entm"), 3), nullptr);
        fn(pStream.Get());
    }
    return BlockBytes(pBlock);
}

// Three little-endian 32-bit words: the tag 0x656E746D with its lowest byte first, version 3 and
// flags 1. Reading tests put it in front of hand-written bodies, so it has to match what
// WriteStream produces.
const Bytes kHeader = {0x6D, 0x74, 0x6E, 0x65, 3, 0, 0, 0, 1, 0, 0, 0};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& b : parts)
        all.insert(all.end(), b.begin(), b.end());
    return all;
}

TEST(crPersist, HeaderAndReferenceBytes)
{
    EXPECT_EQ(TAV::ClassTag("entm"), 0x656E746Du);
    EXPECT_EQ(WriteStream([](TAV::IPersistStream*) {}), kHeader);

    // A null reference is just its four-byte tag, with no index or fields after it.
    Bytes nullRef = WriteStream([](TAV::IPersistStream* s) {
        TAV::IPersistent* p = nullptr;
        EXPECT_EQ(s->PersistObject(p), nullptr);
    });
    EXPECT_EQ(nullRef, Concat({kHeader, {0x61, 0x76, 0x6E, 0x69}}));

    // The second reference to one object is 'esca' and its index.
    CNode a, b;
    // Objects are numbered as they are first met: a is 0 and b is 1. The second link to b is
    // therefore stored as index 1. The link from a to itself is stored as index 0 although a is
    // still being written, so an object has to get its number before its contents are persisted.
    a.m_Links = {&b, &b, &a};
    Bytes graph = WriteStream([&](TAV::IPersistStream* s) {
        TAV::IPersistent* p = &a;
        EXPECT_EQ(s->PersistObject(p), nullptr);
    });
    const Bytes fields(4 + 2 + 8 + 8 + 4 + 2 + 1 + 1 + 1 + 4, 0);  // all zero, empty name
    const Bytes nodeTag = {'e', 'd', 'o', 'n'};
    // The whole of b, ending in its own link count of 0, sits inside a directly after a's count of
    // 3. The two back-references follow as a's remaining links.
    EXPECT_EQ(graph, Concat({kHeader, nodeTag, fields, {3, 0, 0, 0}, nodeTag, fields, {0, 0, 0, 0},
                             {'a', 'c', 's', 'e', 1, 0, 0, 0}, {'a', 'c', 's', 'e', 0, 0, 0, 0}}));
}

TEST(crPersist, BigEndianStreamOpensSwapped)
{
    const Bytes bytes = {
        0x65, 0x6E, 0x74, 0x6D, 0, 0, 0, 7, 0, 0, 0, 1,  // header, most significant byte first
        0x12, 0x34,                                      // int16
        0x89, 0xAB, 0xCD, 0xEF,                          // uint32
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // int64
        0x3F, 0xC0, 0x00, 0x00,                          // float 1.5
        0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18,  // double pi
        'x', 0xFE, 2,                                    // char, uint8, bool stored as 2
        0xAA, 0xBB,                                      // raw bytes
    };
    TAV::RefPtr<TAV::IPersistStream> s;
    // The caller's reference to the block is a temporary that ends with this statement, so the
    // reads below rely on the stream keeping the block alive.
    ASSERT_EQ(TAV::OpenPersistReadStream(s, BlockOf(bytes), TAV::ClassTag("entm")), nullptr);
    // The flags word in the stream is 1. The extra bit of value 2 is set on opening because the
    // byte order differs, which gives 3.
    EXPECT_EQ(s->m_uFlags, 3u);
    EXPECT_TRUE(s->IsSwapped());
    EXPECT_EQ(s->m_uVersion, 7u);
    int16_t nShort;
    uint32_t uWord;
    int64_t nLong;
    float fFloat;
    double fDouble;
    char c;
    uint8_t u;
    // Starts as false so that the true expected below can only come from the stored byte 2.
    bool b = false;
    uint8_t raw[2];
    ASSERT_EQ(s->Persist(nShort), nullptr);
    ASSERT_EQ(s->Persist(uWord), nullptr);
    ASSERT_EQ(s->Persist(nLong), nullptr);
    ASSERT_EQ(s->Persist(fFloat), nullptr);
    ASSERT_EQ(s->Persist(fDouble), nullptr);
    ASSERT_EQ(s->Persist(c), nullptr);
    ASSERT_EQ(s->Persist(u), nullptr);
    ASSERT_EQ(s->Persist(b), nullptr);
    // Raw bytes have no value width and so are not swapped: 0xAA stays in front of 0xBB, while the
    // int16 bytes 0x12, 0x34 above become 0x1234 and not 0x3412.
    ASSERT_EQ(s->PersistRaw(raw, 2), nullptr);
    EXPECT_EQ(nShort, 0x1234);
    EXPECT_EQ(uWord, 0x89ABCDEFu);
    EXPECT_EQ(nLong, 0x0102030405060708);
    EXPECT_EQ(fFloat, 1.5f);
    EXPECT_DOUBLE_EQ(fDouble, 3.141592653589793);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(u, 0xFE);
    EXPECT_TRUE(b);
    EXPECT_EQ(raw[0], 0xAA);
    EXPECT_EQ(raw[1], 0xBB);
}

TEST(crPersist, OpeningForeignAndShortStreams)
{
    struct Case
    {
        const char* szName;
        Bytes bytes;
        bool bOk;
        uint32_t uFirstWord;  // the next u32 read after opening
    };
    // A stream tagged PERS has its 12 header bytes skipped, so the next word is 9. With an unknown
    // tag nothing is consumed: bytes 1, 2, 3, 4 are read again as 0x04030201, and eight bytes are
    // enough to open. The failing cases are empty or end inside a header they have begun, as "no
    // flags" does with only two of its four flag bytes.
    const Case cases[] = {
        {"own", Concat({kHeader, {9, 0, 0, 0}}), true, 9},
        {"PERS skipped", {'S', 'R', 'E', 'P', 1, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0}, true, 9},
        {"foreign: from the start", {1, 2, 3, 4, 5, 6, 7, 8}, true, 0x04030201},
        {"empty", {}, false, 0},
        {"tag only", {0x6D, 0x74, 0x6E, 0x65}, false, 0},
        {"no flags", {0x6D, 0x74, 0x6E, 0x65, 3, 0, 0, 0, 1, 0}, false, 0},
        {"PERS cut", {'S', 'R', 'E', 'P', 1, 0, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        TAV::RefPtr<TAV::IPersistStream> s;
        const char* szErr = TAV::OpenPersistReadStream(s, BlockOf(c.bytes), TAV::ClassTag("entm"));
        EXPECT_EQ(szErr == nullptr, c.bOk);
        if (!c.bOk)
            continue;
        uint32_t uWord = 0;
        ASSERT_EQ(s->Persist(uWord), nullptr);
        EXPECT_EQ(uWord, c.uFirstWord);
    }
}

TEST(crPersist, ReadFaultsStopTheStream)
{
    struct Case
    {
        const char* szName;
        Bytes body;
        const char* szDetail;
        const char* szCategory;
    };
    // The back-reference names index 0 while no object has been read, so even the lowest index is
    // out of range. In the last case the tag is followed by two bytes of its own and the four
    // appended below: m_nId takes four, m_nShort takes two, and m_nLong then finds nothing left.
    const Case cases[] = {
        {"unknown class tag", {'z', 'y', 'x', 'w', 1, 2, 3, 4}, "wxyz", TAV::g_szErrPersist},
        {"back-reference beyond", {'a', 'c', 's', 'e', 0, 0, 0, 0}, "<>", TAV::g_szErrPersist},
        {"cut inside an object", {'e', 'd', 'o', 'n', 1, 0}, "boundary check error", TAV::g_szErrBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        TAV::RefPtr<TAV::IPersistStream> s;
        // The word 5 after each body is bait: a stream that carried on after a fault could deliver
        // it as a value.
        ASSERT_EQ(TAV::OpenPersistReadStream(s, BlockOf(Concat({kHeader, c.body, {5, 0, 0, 0}})),
                                             TAV::ClassTag("entm")),
                  nullptr);
        TAV::IPersistent* p = nullptr;
        const char* szErr = s->PersistObject(p);
        ASSERT_NE(szErr, nullptr);
        // This compares pointers, not text. An error is returned as its shared category string,
        // and the detail has to be fetched from the thread's error text.
        EXPECT_EQ(szErr, c.szCategory) << szErr;
        EXPECT_NE(strstr(TAV::GetThreadErrorText(), c.szDetail), nullptr)
            << TAV::GetThreadErrorText();
        // Nothing after the fault is read as if it were in step.
        uint32_t uNext = 0;
        EXPECT_EQ(s->Persist(uNext), szErr);
        EXPECT_EQ(uNext, 0u);
        delete p;  // a partly read object still belongs to the caller
    }
}

// Objects nested one inside the other, each linking to the next: a bounded depth reads, a
// deeper stream fails with the depth instead of overflowing the stack.
TEST(crPersist, NestingDepthIsBounded)
{
    // One level is 4 + 31 + 4 + 4 = 43 bytes: the tag, the zero fields, an empty name's length and
    // a link count of 1. Whatever follows is read as that one link, so repeating the level nests
    // the nodes.
    const Bytes level = Concat({{'e', 'd', 'o', 'n'}, Bytes(31, 0), {0, 0, 0, 0}, {1, 0, 0, 0}});
    const Bytes nullRef = {'a', 'v', 'n', 'i'};
    // 1000 is the deepest nesting accepted and 1001 the first refused. 24000 goes far past the
    // limit to show that the depth is stopped early and not merely reported afterwards.
    for (int nLevels : {1000, 1001, 24000}) {
        SCOPED_TRACE(nLevels);
        Bytes stream = kHeader;
        for (int i = 0; i < nLevels; ++i)
            stream.insert(stream.end(), level.begin(), level.end());
        // Closes the innermost node's single link, so that the 1000-level stream is complete.
        stream.insert(stream.end(), nullRef.begin(), nullRef.end());
        TAV::RefPtr<TAV::IPersistStream> s;
        ASSERT_EQ(TAV::OpenPersistReadStream(s, BlockOf(stream), TAV::ClassTag("entm")), nullptr);
        TAV::IPersistent* p = nullptr;
        const char* szErr = s->PersistObject(p);
        if (nLevels <= 1000) {
            EXPECT_EQ(szErr, nullptr);
        } else {
            EXPECT_EQ(szErr, TAV::g_szErrPersist);
            EXPECT_NE(strstr(TAV::GetThreadErrorText(), "nested deeper than 1000"), nullptr)
                << TAV::GetThreadErrorText();
        }
        int nRead = 0;
        // Follows the chain in a loop and fetches the next pointer before deleting the node that
        // holds it.
        for (CNode* pNode = static_cast<CNode*>(p); pNode; ++nRead) {
            CNode* pNext = pNode->m_Links.empty() ? nullptr : pNode->m_Links[0];
            delete pNode;
            pNode = pNext;
        }
        // The count is the same for all three depths: on a refusal the 1000 nodes already made are
        // still linked from the root, because CNode::Persist stores a link even when reading it
        // failed.
        EXPECT_EQ(nRead, 1000);
    }
}

// A star of many objects, each child linking back to the root and to the child before it: every
// reference after an object's first is a back-reference with its number, however many came first.
TEST(crPersist, BackReferencesAmongManyObjects)
{
    // Has to stay within the 1000 links that CNode::Persist accepts, since the root links to every
    // child. Nesting stays shallow, as a child links only to objects already met.
    constexpr int kChildren = 900;
    CNode root;
    // Sized once and not grown afterwards, because the links keep the addresses of its elements.
    std::vector<CNode> children(kChildren);
    for (int i = 0; i < kChildren; ++i) {
        children[size_t(i)].m_nId = i;
        children[size_t(i)].m_Links = {&root};
        // The root is number 0 and child i is number i + 1, so this link is stored as
        // back-reference i. Child 5, for example, refers to child 4 as number 5.
        if (i > 0)
            children[size_t(i)].m_Links.push_back(&children[size_t(i) - 1]);
        root.m_Links.push_back(&children[size_t(i)]);
    }
    const Bytes stream = WriteStream([&](TAV::IPersistStream* s) {
        TAV::IPersistent* p = &root;
        EXPECT_EQ(s->PersistObject(p), nullptr);
    });
    TAV::RefPtr<TAV::IPersistStream> s;
    ASSERT_EQ(TAV::OpenPersistReadStream(s, BlockOf(stream), TAV::ClassTag("entm")), nullptr);
    TAV::IPersistent* p = nullptr;
    ASSERT_EQ(s->PersistObject(p), nullptr);
    // Owns the root alone. The children are deleted by the loop at the end, which has to run while
    // the root and its link list still exist.
    std::unique_ptr<CNode> pRoot(static_cast<CNode*>(p));
    ASSERT_EQ(pRoot->m_Links.size(), size_t(kChildren));
    for (int i = 0; i < kChildren; ++i) {
        const CNode* pChild = pRoot->m_Links[size_t(i)];
        ASSERT_EQ(pChild->m_nId, i);
        ASSERT_EQ(pChild->m_Links.size(), i > 0 ? 2u : 1u);
        // The children are read while the root itself is still being read, so the reader must have
        // entered the root in its table before reading its contents.
        EXPECT_EQ(pChild->m_Links[0], pRoot.get());
        if (i > 0) {
            EXPECT_EQ(pChild->m_Links[1], pRoot->m_Links[size_t(i) - 1]);
        }
    }
    for (CNode* pChild : pRoot->m_Links)
        delete pChild;
}

TEST(crPersist, HeaderThatDoesNotFitFailsTheOpen)
{
    struct Case
    {
        uint32_t uSize;
        bool bOk;
    };
    // The header is 12 bytes: tag, version and flags.
    const Case cases[] = {{0, false}, {4, false}, {8, false}, {11, false}, {12, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uSize);
        uint8_t buffer[12];
        // The filler differs from every header byte, so a match with kHeader shows that all twelve
        // bytes were written.
        memset(buffer, 0xEE, sizeof(buffer));
        TAV::RefPtr<TAV::IBlock> pBlock;
        // The block lies over the caller's buffer with a fixed size. It cannot grow to take the
        // header, which is why a short one fails with g_szErrNotSizable.
        TAV::CreateStaticMemBlock(pBlock, buffer, c.uSize);
        TAV::RefPtr<TAV::IPersistStream> pStream;
        const char* szErr = TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("entm"), 3);
        if (c.bOk) {
            EXPECT_EQ(szErr, nullptr);
            EXPECT_EQ(Bytes(buffer, buffer + 12), kHeader);
        } else {
            EXPECT_EQ(szErr, TAV::g_szErrNotSizable);
        }
        // Checked for both outcomes: a failed open must leave the block's size as it was.
        EXPECT_EQ(pBlock->GetSize(), c.uSize);
    }
}

TEST(crPersist, CallerObjectTable)
{
    TAV::RefPtr<TAV::IBlock> pBlock = BlockOf(kHeader);
    // Only the addresses serve as keys; the values are neither set nor read.
    int a, b;
    {
        TAV::RefPtr<TAV::IPersistStream> w;
        ASSERT_EQ(TAV::OpenPersistWriteStream(w, pBlock, TAV::ClassTag("entm"), 3), nullptr);
        EXPECT_EQ(w->IsWriting(), 1);
        EXPECT_EQ(w->FindObject(&a), -1);
        EXPECT_EQ(w->AddObject(&a), 0);
        EXPECT_EQ(w->AddObject(&b), 1);
        EXPECT_EQ(w->FindObject(&b), 1);
        // Entry 0 exists, yet the writer gives null: its table is searched from key to number,
        // while the reader's goes from number to object.
        EXPECT_EQ(w->GetObject(0), nullptr);
    }
    TAV::RefPtr<TAV::IPersistStream> r;
    ASSERT_EQ(TAV::OpenPersistReadStream(r, pBlock, TAV::ClassTag("entm")), nullptr);
    EXPECT_EQ(r->IsWriting(), 0);
    // A reader may enter null to reserve a number before the object exists; SetObject fills it in
    // below without changing the later numbers.
    EXPECT_EQ(r->AddObject(nullptr), 0);
    EXPECT_EQ(r->AddObject(&a), 1);
    r->SetObject(0, &b);
    EXPECT_EQ(r->GetObject(0), &b);
    EXPECT_EQ(r->GetObject(1), &a);
    EXPECT_EQ(r->GetObject(2), nullptr);
    // The object is entry 1 but the answer is 0, so the result of FindObject on a reader must not
    // be used as an index.
    EXPECT_EQ(r->FindObject(&a), 0);
}

// The writer's table over many keys: numbers stay put as it grows, a key entered again keeps its
// first number (the count does not grow, so the next key is numbered as the repeat was), and a
// null key is a key like any other.
TEST(crPersist, CallerObjectTableOfManyKeys)
{
    TAV::RefPtr<TAV::IBlock> pBlock = BlockOf(kHeader);
    TAV::RefPtr<TAV::IPersistStream> w;
    ASSERT_EQ(TAV::OpenPersistWriteStream(w, pBlock, TAV::ClassTag("entm"), 3), nullptr);
    // Supplies 5000 distinct addresses, which stay fixed because the vector is not resized.
    std::vector<int64_t> keys(5000);
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(w->AddObject(&keys[i]), int(i));
    EXPECT_EQ(w->AddObject(&keys[17]), 5000);  // present: reported as the next number, not entered
    EXPECT_EQ(w->FindObject(&keys[17]), 17);
    EXPECT_EQ(w->FindObject(nullptr), -1);
    // Gets the very number reported for the repeated key above, which shows that the repeat did
    // not use it up.
    EXPECT_EQ(w->AddObject(nullptr), 5000);
    EXPECT_EQ(w->FindObject(nullptr), 5000);
    int nOutside = 0;
    EXPECT_EQ(w->FindObject(&nOutside), -1);
    EXPECT_EQ(w->AddObject(&nOutside), 5001);
    // Samples eleven keys, 0, 499 and so on up to 4990, after all insertions, so that a number
    // changed by growth would show.
    for (size_t i = 0; i < keys.size(); i += 499)
        EXPECT_EQ(w->FindObject(&keys[i]), int(i)) << i;
}

TEST(crPersist, FactoryRegistration)
{
    TAV::IPersistFactory* pFactory = TAV::GetPersistFactory();
    EXPECT_EQ(pFactory->Create(TAV::kTagNull), nullptr);
    EXPECT_EQ(pFactory->Create(TAV::ClassTag("none")), nullptr);
    static int s_nCalls = 0;
    pFactory->Register(TAV::ClassTag("tmp1"), []() -> TAV::IPersistent* { return nullptr; });
    // Registering a tag again replaces its maker. The first one returns null and does not count,
    // so an object together with exactly one counted call shows that the second was used.
    pFactory->Register(TAV::ClassTag("tmp1"), []() -> TAV::IPersistent* {
        ++s_nCalls;
        return new CNode;
    });
    std::unique_ptr<TAV::IPersistent> p(pFactory->Create(TAV::ClassTag("tmp1")));
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(s_nCalls, 1);
}

// The shell destroys the factory at shut-down; classes registered once at start-up are still
// known to the factory made on next use, and the stream tags stay reserved.
TEST(crPersist, FactoryMadeAgainKeepsTheRegistrations)
{
    TAV::GetPersistFactory()->Register(TAV::ClassTag("tmp2"), []() -> TAV::IPersistent* { return new CNode; });
    TAV::DestroyPersistFactory();
    // The factory has to be fetched again, since a pointer obtained before the destruction is no
    // longer valid.
    TAV::IPersistFactory* pFactory = TAV::GetPersistFactory();
    std::unique_ptr<TAV::IPersistent> p(pFactory->Create(TAV::ClassTag("tmp2")));
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(pFactory->Create(TAV::kTagNull), nullptr);
    EXPECT_EQ(pFactory->Create(TAV::kTagBackRef), nullptr);
}

// Writes stream values most significant byte first, as a machine of the other byte order would.
class CBigEndianWriter : public TAV::IPersistStream
{
public:
    Bytes m_Bytes;
    // Passing true marks the stream as writing, so CNode::Persist stores its values and does not
    // resize its vectors.
    CBigEndianWriter() : TAV::IPersistStream(true) {}
    // Builds the reference format independently of the library's writer: a null tag alone, a
    // back-reference tag with an index, or a class tag followed by the object's own data. Objects
    // come back here through CNode::Persist, in the same depth-first order that the reader
    // follows.
    const char* PersistObject(TAV::IPersistent*& p) override
    {
        uint32_t uTag = TAV::kTagNull;
        if (!p)
            return Persist(uTag);
        auto it = m_Index.find(p);
        if (it != m_Index.end()) {
            uTag = TAV::kTagBackRef;
            uint32_t uIndex = it->second;
            Persist(uTag);
            return Persist(uIndex);
        }
        // The number is the map's size before the insertion, so the first object gets 0. It is
        // entered before the object persists itself, which turns a cycle into a back-reference and
        // keeps it from recursing forever.
        m_Index.emplace(p, uint32_t(m_Index.size()));
        uTag = p->GetClassTag();
        Persist(uTag);
        return p->Persist(this);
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
    const char* Persist(bool& v) override { return Put(uint8_t(v)); }
    const char* PersistRaw(void* p, uint32_t n) override
    {
        // Raw bytes are appended in their given order, unlike the values that go through Put.
        m_Bytes.insert(m_Bytes.end(), static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
        return nullptr;
    }
    // The caller's object table is stubbed out because CNode does not use it; object references
    // are numbered in m_Index.
    int FindObject(const void*) override { return -1; }
    void* GetObject(uint32_t) override { return nullptr; }
    int AddObject(void*) override { return 0; }
    void SetObject(uint32_t, void*) override {}

private:
    template <class T>
    const char* Put(T v)
    {
        uint8_t b[sizeof(T)];
        memcpy(b, &v, sizeof(T));
        // Reversing the value's bytes in memory puts the most significant one first on a
        // little-endian machine: a uint32 of 5 lies as 05 00 00 00 and is stored as 00 00 00 05.
        m_Bytes.insert(m_Bytes.end(), std::rbegin(b), std::rend(b));
        return nullptr;
    }
    std::map<const void*, uint32_t> m_Index;
};

// A random graph of nodes with shared, cyclic, self and null links.
std::vector<std::unique_ptr<CNode>> MakeGraph(std::mt19937& rng)
{
    // One to forty nodes, all created before any link is drawn, so links can point forwards as
    // well as back. Even one chain through all of them stays far below the nesting limit.
    std::vector<std::unique_ptr<CNode>> nodes(1 + rng() % 40);
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].reset(new CNode);
        CNode& n = *nodes[i];
        n.m_nId = int32_t(i);
        n.m_nShort = int16_t(rng());
        n.m_nLong = int64_t(uint64_t(rng()) << 32 | rng());
        // Dividing an integer gives a finite value. Random bits could form a NaN, which compares
        // unequal to itself and would fail a correct round trip.
        n.m_fDouble = double(int32_t(rng())) / 7.0;
        n.m_fFloat = float(int32_t(rng())) / 3.0f;
        n.m_uShort = uint16_t(rng());
        n.m_cChar = char(rng());
        n.m_uByte = uint8_t(rng());
        n.m_bFlag = rng() & 1;
        n.m_sName = std::string(rng() % 12, char('a' + rng() % 26));
    }
    for (auto& p : nodes) {
        uint32_t uLinks = rng() % 5;
        for (uint32_t k = 0; k < uLinks; ++k) {
            // The draw has one value more than there are nodes, and that last value means null.
            // With a single node, 0 is a link to itself and 1 is null.
            uint32_t r = rng() % (nodes.size() + 1);
            p->m_Links.push_back(r == nodes.size() ? nullptr : nodes[r].get());
        }
    }
    return nodes;
}

// Compares two graphs node by node, following links in step; pairs are matched once.
bool SameGraph(const CNode* a, const CNode* b, std::map<const CNode*, const CNode*>& seen)
{
    if (!a || !b)
        return a == b;
    // A node met again must pair with the same partner as before. This catches a reader that makes
    // two copies of a shared object with equal fields. The reverse mistake, two nodes merged into
    // one, shows in m_nId, which differs for each node.
    auto it = seen.find(a);
    if (it != seen.end())
        return it->second == b;
    // Recorded before the links are followed, so that a cycle ends at the lookup above.
    seen[a] = b;
    if (a->m_nId != b->m_nId || a->m_nShort != b->m_nShort || a->m_nLong != b->m_nLong ||
        a->m_fDouble != b->m_fDouble || a->m_fFloat != b->m_fFloat ||
        a->m_uShort != b->m_uShort || a->m_cChar != b->m_cChar || a->m_uByte != b->m_uByte ||
        a->m_bFlag != b->m_bFlag || a->m_sName != b->m_sName ||
        a->m_Links.size() != b->m_Links.size())
        return false;
    for (size_t i = 0; i < a->m_Links.size(); ++i)
        if (!SameGraph(a->m_Links[i], b->m_Links[i], seen))
            return false;
    return true;
}

void Collect(CNode* p, std::set<CNode*>& all)
{
    // The insertion succeeds only on the first visit, which ends cycles and leaves each node in
    // the set once, ready to be deleted once.
    if (p && all.insert(p).second)
        for (CNode* q : p->m_Links)
            Collect(q, all);
}

TEST(crPersist, RandomGraphsRoundTripInBothByteOrders)
{
    // A fixed seed repeats the same draws on each run, so a failing graph number can be
    // reproduced.
    std::mt19937 rng(20240601);
    for (int nGraph = 0; nGraph < 60; ++nGraph) {
        std::vector<std::unique_ptr<CNode>> nodes = MakeGraph(rng);
        for (bool bBigEndian : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "graph " << nGraph << " big-endian " << bBigEndian);
            Bytes bytes;
            TAV::IPersistent* pRoot = nodes[0].get();
            if (bBigEndian) {
                CBigEndianWriter w;
                // This writer has no open call that adds a header, so tag, version 5 and flags 1
                // are stored by hand, in its own byte order like everything after them.
                uint32_t uHead[3] = {TAV::ClassTag("grph"), 5, 1};
                for (uint32_t& u : uHead)
                    w.Persist(u);
                ASSERT_EQ(w.PersistObject(pRoot), nullptr);
                bytes = w.m_Bytes;
            } else {
                TAV::RefPtr<TAV::IBlock> pBlock;
                TAV::CreateMemBlock(pBlock, 256);
                {
                    TAV::RefPtr<TAV::IPersistStream> s;
                    ASSERT_EQ(TAV::OpenPersistWriteStream(s, pBlock, TAV::ClassTag("grph"), 5),
                              nullptr);
                    ASSERT_EQ(s->PersistObject(pRoot), nullptr);
                }
                bytes = BlockBytes(pBlock);
            }
            TAV::RefPtr<TAV::IPersistStream> r;
            ASSERT_EQ(TAV::OpenPersistReadStream(r, BlockOf(bytes), TAV::ClassTag("grph")),
                      nullptr);
            EXPECT_EQ(r->IsSwapped(), bBigEndian);
            EXPECT_EQ(r->m_uVersion, 5u);
            TAV::IPersistent* pRead = nullptr;
            ASSERT_EQ(r->PersistObject(pRead), nullptr);
            std::map<const CNode*, const CNode*> seen;
            EXPECT_TRUE(SameGraph(nodes[0].get(), static_cast<CNode*>(pRead), seen));
            std::set<CNode*> all;
            // All nodes are gathered before any is deleted, because finding them means following
            // links through nodes that must still exist.
            Collect(static_cast<CNode*>(pRead), all);
            for (CNode* p : all)
                delete p;
        }
    }
}

} // namespace

TEST(Persist, CStringRoundTripAndLengthPastTheEnd)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 64);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, 0x74657374, 1), nullptr);
        char szText[] = "depot";
        char* psz = szText;
        ASSERT_EQ(TAV::PersistCString(pStream.Get(), psz), nullptr);
    }
    // The header takes 12 bytes, the length 4 and the text 5. The terminator is not stored, so the
    // reader has to add it for the comparison below to hold.
    ASSERT_EQ(pBlock->GetSize(), 12u + 4 + 5);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, 0x74657374), nullptr);
        char* psz = nullptr;
        ASSERT_EQ(TAV::PersistCString(pStream.Get(), psz), nullptr);
        // The caller owns the text that was read and releases it as an array.
        std::unique_ptr<char[]> pHeld(psz);
        EXPECT_STREQ(psz, "depot");
    }
    // Drops the last character, so the stored length of 5 asks for one byte more than the four
    // that remain.
    ASSERT_EQ(pBlock->SetSize(12 + 4 + 4), nullptr);
    TAV::RefPtr<TAV::IPersistStream> pStream;
    ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, 0x74657374), nullptr);
    char* psz = nullptr;
    EXPECT_NE(TAV::PersistCString(pStream.Get(), psz), nullptr);
    // On failure the pointer stays null, so the caller has nothing to release.
    EXPECT_EQ(psz, nullptr);
}

namespace {

// A class no stream in these tests holds.
class COther : public TAV::IPersistent
{
public:
    // The class is not registered, so no stream can create it; it serves only as a wanted type
    // that does not match.
    uint32_t GetClassTag() const override { return TAV::ClassTag("othr"); }
    const char* Persist(TAV::IPersistStream*) override { return nullptr; }
};

TEST(crPersist, OwnedReferencesNeverShareOrLeak)
{
    CNode node;
    node.m_nId = 5;
    const Bytes bytes = WriteStream([&](TAV::IPersistStream* s) {
        CNode* p = &node;
        EXPECT_EQ(TAV::PersistOwnedObject(s, p), nullptr);
        TAV::IPersistent* pAgain = &node;  // written as a back-reference
        EXPECT_EQ(s->PersistObject(pAgain), nullptr);
    });

    {
        // Owned once, then refused where the second owner would take it.
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, BlockOf(bytes), TAV::ClassTag("entm")), nullptr);
        CNode* pFirst = nullptr;
        ASSERT_EQ(TAV::PersistOwnedObject(pStream.Get(), pFirst), nullptr);
        ASSERT_NE(pFirst, nullptr);
        EXPECT_EQ(pFirst->m_nId, 5);
        CNode* pSecond = nullptr;
        // The stream holds a back-reference here. Accepting it would give the node a second owner
        // and lead to a double delete, so it is refused and the pointer stays null.
        EXPECT_EQ(TAV::PersistOwnedObject(pStream.Get(), pSecond), TAV::g_szErrPersist);
        EXPECT_EQ(pSecond, nullptr);
        delete pFirst;
    }
    {
        // Another class is deleted (the sanitizer build sees any leak) and forgotten.
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, BlockOf(bytes), TAV::ClassTag("entm")), nullptr);
        COther* pOther = nullptr;
        bool bOtherClass = false;
        // A mismatch of class is not an error: the call succeeds with a null pointer, the flag
        // tells it apart from a stored null, and the stream remains readable.
        EXPECT_EQ(TAV::PersistOwnedObject(pStream.Get(), pOther, &bOtherClass), nullptr);
        EXPECT_EQ(pOther, nullptr);
        EXPECT_TRUE(bOtherClass);
        TAV::IPersistent* pBack = nullptr;
        // The entry keeps its number but no longer points to the deleted node, so a later
        // back-reference to it reads as null and not as a dangling pointer.
        EXPECT_EQ(pStream->PersistObject(pBack), nullptr);
        EXPECT_EQ(pBack, nullptr);
    }
    {
        // Data that runs out: the half-read object is gone.
        Bytes cut(bytes.begin(), bytes.begin() + 20);
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, BlockOf(cut), TAV::ClassTag("entm")), nullptr);
        CNode* p = nullptr;
        EXPECT_NE(TAV::PersistOwnedObject(pStream.Get(), p), nullptr);
        EXPECT_EQ(p, nullptr);
    }
}

TEST(crPersist, InternedNamesHaveTheirOwnTable)
{
    TAV::StrID a("alpha"), b("beta");
    int nMarker = 0;
    const Bytes bytes = WriteStream([&](TAV::IPersistStream* s) {
        // Takes number 0 in the object table. "alpha" is still stored as name 0, which it could
        // not be if names shared that table.
        s->AddObject(&nMarker);  // the caller's object table does not number names
        for (TAV::StrID* p : {&a, &b, &a})
            EXPECT_EQ(TAV::PersistStrID(s, *p), nullptr);
        TAV::StrID empty;
        EXPECT_EQ(TAV::PersistStrID(s, empty), nullptr);
    });
    // "alpha" and "beta" in full, then "alpha" as name 0, then the empty name.
    const Bytes expected = Concat({kHeader, {2, 5, 0, 0, 0, 'a', 'l', 'p', 'h', 'a'}, {2, 4, 0, 0, 0, 'b', 'e', 't', 'a'},
                                   {1, 0, 0, 0, 0}, {0}});
    // The first byte gives the kind: 2 is a name in full with a 32-bit length, 1 a 32-bit number
    // of an earlier name, and 0 the empty name with nothing after it.
    EXPECT_EQ(bytes, expected);

    TAV::RefPtr<TAV::IPersistStream> pStream;
    ASSERT_EQ(TAV::OpenPersistReadStream(pStream, BlockOf(bytes), TAV::ClassTag("entm")), nullptr);
    pStream->AddObject(&nMarker);
    TAV::StrID read[4];
    for (TAV::StrID& r : read)
        ASSERT_EQ(TAV::PersistStrID(pStream.Get(), r), nullptr);
    EXPECT_EQ(read[2], a);
    EXPECT_EQ(read[1], b);
    EXPECT_TRUE(read[3].IsEmpty());
    // The marker is still entry 0 after the names were read, so the two tables are separate on the
    // reading side too.
    EXPECT_EQ(pStream->GetObject(0), &nMarker);

    // Each entry is the first name after a valid header. Index 0 is therefore already beyond the
    // names, 3 is the first value after the known kinds, and the length of 2 covers a zero that
    // would cut the text short.
    const struct {
        const char* szWhat;
        Bytes name;
    } kBad[] = {
        {"index beyond the names", {1, 0, 0, 0, 0}},
        {"unknown kind", {3}},
        {"zero byte", {2, 2, 0, 0, 0, 'a', 0}},
    };
    for (const auto& c : kBad) {
        SCOPED_TRACE(c.szWhat);
        TAV::RefPtr<TAV::IPersistStream> pBad;
        ASSERT_EQ(TAV::OpenPersistReadStream(pBad, BlockOf(Concat({kHeader, c.name})), TAV::ClassTag("entm")), nullptr);
        TAV::StrID r;
        EXPECT_EQ(TAV::PersistStrID(pBad.Get(), r), TAV::g_szErrInvalidFormat);
    }
}

}  // namespace
