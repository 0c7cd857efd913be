// Tests of game objects in persistence streams: the reference form, handles, the shared extension, channels, entities, missing classes, untrusted attach links and pool exhaustion.
#include "Orb/World/ObjectPersist.h"

#include "Orb/World/Entity.h"
#include "Orb/World/ObjectSounds.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsBlock.h"
#include "Tav/Sound/sndSoundLib.h"
#include "support/WorldFixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;
using Bytes = std::vector<uint8_t>;

// Write and Read open their streams with this same tag, so bytes made by one helper can be opened
// by the other.
constexpr uint32_t kStreamTag = TAV::ClassTag("tsts");

// Tests turn live objects into a byte vector with Write and load them again with Read or ReadRefs;
// RoundTrip does both. The written objects stay in the world during the read, so a loaded object
// has to be a second one and never the pointer that was written. Since the bytes are a plain
// vector, a test can also count tags in them, append to them, or read them again after the class
// registry has changed.
class GameObjectPersist : public TEST::WorldFixture {
protected:
    void TearDown() override
    {
        // The entity registry is global and would carry a test's entities into the next one, so it
        // is emptied here, ahead of the base fixture's own teardown.
        ORB::FreeAllEntities();
        TEST::WorldFixture::TearDown();
    }
    // A stream of the version whose body fn writes; bHandles raises the handle flag first.
    template <class Fn>
    static Bytes Write(Fn fn, uint32_t uVersion = 12, bool bHandles = false)
    {
        // The block is declared outside the inner scope because it has to outlive the stream that
        // writes into it.
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 4096);
        {
            // The inner scope releases the stream before the block's data and size are taken, so
            // anything the stream still does on release is in the copied bytes.
            TAV::RefPtr<TAV::IPersistStream> pStream;
            EXPECT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, kStreamTag, uVersion), nullptr);
            if (bHandles)
                pStream->m_uFlags |= TAV::IPersistStream::kFlagHandles;
            fn(pStream.Get());
        }
        const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
        // The bytes are copied out because the block is released when this function returns.
        return Bytes(p, p + pBlock->GetSize());
    }
    // The bytes come by value, so the buffer handed to the block stays alive until the stream and
    // the block, both locals, are gone. Pass the same bHandles as to Write: the flag is raised by
    // hand on both sides.
    template <class Fn>
    static void Read(Bytes bytes, Fn fn, bool bHandles = false)
    {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
        TAV::RefPtr<TAV::IPersistStream> pStream;
        // A failed ASSERT leaves this helper but not the calling test. In that case fn is not run
        // and the caller's results keep the values they had before.
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, kStreamTag), nullptr);
        if (bHandles)
            pStream->m_uFlags |= TAV::IPersistStream::kFlagHandles;
        fn(pStream.Get());
    }
    // Writes the references and reads them back; the read objects, or the read's error.
    std::vector<Obj*> RoundTrip(std::vector<Obj*> objects, const char** pszErr = nullptr, uint32_t uVersion = 12)
    {
        const Bytes bytes = Write(
            [&](TAV::IPersistStream* s) {
                // PersistGameObjectRef takes the pointer by reference because the same call serves
                // both directions: here it writes the object, in ReadRefs it fills the slot.
                for (Obj*& p : objects)
                    EXPECT_EQ(ORB::PersistGameObjectRef(s, p), nullptr);
            },
            uVersion);
        return ReadRefs(bytes, objects.size(), pszErr);
    }
    // Reads uCount references in a row. With pszErr the caller judges the outcome, and it is set
    // to null on success; without it an error fails the test here.
    std::vector<Obj*> ReadRefs(const Bytes& bytes, size_t uCount, const char** pszErr = nullptr)
    {
        // Slots start as null, so a reference that was not reached after an error comes back as
        // null.
        std::vector<Obj*> out(uCount, nullptr);
        Read(bytes, [&](TAV::IPersistStream* s) {
            const char* szErr = nullptr;
            // Reading stops at the first error, since the stream's position means nothing after
            // it.
            for (size_t i = 0; i < uCount && !szErr; ++i)
                szErr = ORB::PersistGameObjectRef(s, out[i]);
            if (pszErr)
                *pszErr = szErr;
            else
                EXPECT_EQ(szErr, nullptr) << szErr;
        });
        return out;
    }
    // Takes a four-letter literal, which is an array of five with its terminator; other lengths do
    // not compile.
    static size_t CountTag(const Bytes& bytes, const char (&szTag)[5])
    {
        const uint32_t uTag = TAV::ClassTag(szTag);
        size_t n = 0;
        // Tags follow fields of varying size, so all byte offsets are tried and not just multiples
        // of four. Writing the bound as i + 4 keeps a stream shorter than four bytes from wrapping
        // below zero.
        for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
            uint32_t u;
            // memcpy reads the four bytes at an offset that need not be aligned for a uint32_t.
            std::memcpy(&u, &bytes[i], 4);
            n += u == uTag;
        }
        return n;
    }
    static size_t CountText(const Bytes& bytes, const std::string& text)
    {
        size_t n = 0;
        // After a match the search resumes one byte further, so overlapping matches count too:
        // "aa" is found twice in "aaa". The increment runs only after a match, hence never from
        // the end.
        for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), text.begin(), text.end())) != bytes.end(); ++it)
            ++n;
        return n;
    }
    // The entity is registered under its own name, which is how a loaded object finds it again.
    ORB::Entity* RegisterEntity(const char* szName)
    {
        auto* p = new ORB::Entity();
        p->m_Name = TAV::StrID(szName);
        ORB::g_EntityRegistry.Set(p->m_Name, p);
        return p;
    }
};

TEST_F(GameObjectPersist, CoreFieldsRoundTripAndTheSharedExtensionStaysShared)
{
    // Another name goes in ahead of "walk", so that walk is not the first entry and a state lost
    // on the way would show.
    ORB::AddStateName(TAV::StrID("idle"));
    const int nWalk = ORB::AddStateName(TAV::StrID("walk"));
    ORB::ClassRecord* pClass = MakeClass("Rock");
    Obj* p = Make(pClass, Point(1000, 2000, 30));
    p->m_axis[0] = 4096;
    p->m_axis[2] = 0;
    p->m_angle = 900;
    p->m_collection = 7;
    p->m_scale = 150;
    p->m_userData = 33;
    p->m_state = int16_t(nWalk);
    p->m_extra[1] = 40;
    p->m_color = 0x80102030;
    p->SetGameFlags(ORB::gofOnGround);
    Obj* q = RoundTrip({p})[0];
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(q->m_pClass, pClass);
    EXPECT_EQ(q->m_ptPos, Point(1000, 2000, 30));
    EXPECT_EQ(q->m_axis[0], 4096);
    EXPECT_EQ(q->m_angle, 900);
    EXPECT_EQ(q->m_collection, 7);
    EXPECT_EQ(q->m_scale, 150);
    EXPECT_EQ(q->m_userData, 33);
    EXPECT_EQ(q->m_state, nWalk);
    EXPECT_EQ(q->m_extra[1], 40);
    EXPECT_EQ(q->m_color, 0x80102030u);
    // Without an entity the object does not fade and stays visible beyond the cull radius.
    EXPECT_EQ(q->m_enumFlags, p->m_enumFlags | ORB::efVisibleAfterFCR);
    EXPECT_TRUE(q->m_gameFlags & ORB::gofOnGround);
    EXPECT_TRUE(q->m_gameFlags & ORB::gofDirtyVisuals);
    // The address is compared, not the contents: the loaded object must point at the one shared
    // record and not at an equal copy of its own.
    EXPECT_EQ(q->m_pEx, &ORB::g_DefaultGameObjectEx);
    // Without the handle flag no handle is stored.
    EXPECT_EQ(q->m_handle, 0);
    // Placed in the map at once.
    ORB::MapObjectList found;
    m_pMap->CollectAll(found, 0, 0);
    EXPECT_NE(std::find(found.begin(), found.end(), q), found.end());
}

TEST_F(GameObjectPersist, SharedExtensionWritesOnlyFalseForItsField)
{
    ORB::ClassRecord* pClass = MakeClass("Bare");
    Obj* p = Make(pClass, Point(1, 1));
    // Persist is called on the object itself, not through a reference, so the stream ends with the
    // object's last field and offsets can be counted back from its end.
    const Bytes shared = Write([&](TAV::IPersistStream* s) { EXPECT_EQ(p->Persist(s), nullptr); });
    // Asking for a writable extension gives the object its own record. Nothing else changes
    // between the two writes, so the difference in size comes from that record.
    p->GetExForWrite();
    const Bytes own = Write([&](TAV::IPersistStream* s) { EXPECT_EQ(p->Persist(s), nullptr); });
    // The record's form lies between the flag and the colour.
    EXPECT_GT(own.size(), shared.size() + 40);
    // The colour takes the last four bytes, so the flag's byte is the fifth from the end: in a
    // stream of 100 bytes the colour is at 96 to 99 and the flag at 95.
    EXPECT_EQ(shared[shared.size() - 5], 0);  // field 18, then the colour
}

TEST_F(GameObjectPersist, TwoReferencesMakeOneRecordAndOneObject)
{
    Obj* p = Make(MakeClass("Twice"), Point(5, 5));
    Obj* pNull = nullptr;
    std::vector<Obj*> refs = {p, pNull, p};
    const Bytes bytes = Write([&](TAV::IPersistStream* s) {
        for (Obj*& r : refs)
            EXPECT_EQ(ORB::PersistGameObjectRef(s, r), nullptr);
    });
    // Three references give three different tags: the first use of the object writes its record,
    // the null pointer writes a mark of its own, and the second use writes a back-reference.
    EXPECT_EQ(CountTag(bytes, "gobj"), 1u);
    EXPECT_EQ(CountTag(bytes, "esct"), 1u);
    EXPECT_EQ(CountTag(bytes, "inva"), 1u);
    const std::vector<Obj*> read = ReadRefs(bytes, 3);
    ASSERT_NE(read[0], nullptr);
    EXPECT_EQ(read[1], nullptr);
    // The same pointer must come back, not an equal object, or links between objects would split
    // on loading.
    EXPECT_EQ(read[2], read[0]);
}

TEST_F(GameObjectPersist, HandlesTravelOnlyWithTheHandleFlag)
{
    ORB::ClassRecord* pClass = MakeClass("Handled");
    Obj* live = Make(pClass, Point(5, 5));
    Obj* stale = Make(pClass, Point(6, 6));
    const ORB::Handle hLive = live->m_handle;
    stale->m_handle += 1;  // another generation than its slot's
    // The pool goes first, as in a saved game, so its slots are free for binding again.
    std::vector<Obj*> objects = {live, stale};
    const Bytes bytes = Write(
        [&](TAV::IPersistStream* s) {
            EXPECT_EQ(ORB::g_pHandlePool->Persist(s), nullptr);
            for (Obj*& p : objects)
                EXPECT_EQ(ORB::PersistGameObjectRef(s, p), nullptr);
        },
        12, true);
    // The written objects are still alive and hold their slots. Resetting the pool lets the loaded
    // pool and objects take those slots over.
    ORB::ResetHandlePool();
    std::vector<Obj*> read(2, nullptr);
    Read(
        bytes,
        [&](TAV::IPersistStream* s) {
            // The reader has to follow the writer's order, pool before references. An object's
            // handle can be bound only once the pool that knows its slot is loaded.
            ASSERT_EQ(ORB::g_pHandlePool->Persist(s), nullptr);
            for (Obj*& p : read)
                ASSERT_EQ(ORB::PersistGameObjectRef(s, p), nullptr);
        },
        true);
    ASSERT_NE(read[0], nullptr);
    EXPECT_EQ(read[0]->m_handle, hLive);
    ORB::Handle h = hLive;
    // The written object still carries the same handle value, but the slot now belongs to the
    // loaded one.
    EXPECT_EQ(ORB::ResolveHandle(h), read[0]);
    // The stale handle did not match its slot, so the object itself loads but comes back without a
    // handle.
    EXPECT_EQ(read[1]->m_handle, 0);
}

TEST_F(GameObjectPersist, EntityIsStoredOnlyWhenItIsNotTheClasses)
{
    ORB::Entity* pRock = RegisterEntity("RockEntity");
    ORB::Entity* pMoss = RegisterEntity("MossEntity");
    ORB::Entity* pError = RegisterEntity("error");
    ORB::ClassRecord* pClass = MakeClass("Boulder");
    // The class gets its entity before the objects are made. The first object keeps it, and the
    // other two are then given entities that differ from it.
    pClass->m_pEntity = pRock;
    Obj* plain = Make(pClass, Point(1, 1));
    Obj* moved = Make(pClass, Point(1, 1));
    moved->m_pEntity = pMoss;
    Obj* lost = Make(pClass, Point(1, 1));
    lost->m_pEntity = RegisterEntity("GoneEntity");
    const Bytes bytes = Write([&](TAV::IPersistStream* s) {
        for (Obj* p : {plain, moved, lost})
            EXPECT_EQ(ORB::PersistGameObjectRef(s, p), nullptr);
    });
    EXPECT_EQ(CountText(bytes, "RockEntity"), 0u);  // the class's own entity is not named
    // The name is taken out after writing and before reading, so the stream names an entity that
    // can no longer be found. The object then loads with the entity registered as "error".
    ORB::g_EntityRegistry.m_Index.erase(TAV::StrID("GoneEntity"));
    const std::vector<Obj*> read = ReadRefs(bytes, 3);
    EXPECT_EQ(read[0]->m_pEntity, pRock);
    EXPECT_EQ(read[1]->m_pEntity, pMoss);
    EXPECT_EQ(read[2]->m_pEntity, pError);
}

TEST_F(GameObjectPersist, ChannelsLoseTheirPhaseOffsetAndKeepTheRest)
{
    const int nIdle = ORB::AddStateName(TAV::StrID("idle"));
    const int nRun = ORB::AddStateName(TAV::StrID("run"));
    Obj* p = Make(MakeClass("Runner"), Point(1, 1));
    ORB::GameObjectEx* pEx = p->GetExForWrite();
    pEx->m_BaseChannel.state = int16_t(nRun);
    // A phase other than zero is set here and in channel 2, so that the zeros expected after the
    // read prove a reset and not an untouched default.
    pEx->m_BaseChannel.phase = 1234;
    pEx->m_BaseChannel.start = 5000;
    pEx->m_BaseChannel.speed[0] = 150;
    pEx->m_BaseChannel.tSpeed[1] = 700;
    pEx->m_BaseChannel.flags = 0x801;
    // Channels 2 and 3 are filled in below. Channel 0 is left alone to show that an unused channel
    // loads with state -1.
    pEx->m_pChannels = ORB::NewAnimChannels();
    pEx->m_pChannels[2].state = int16_t(nIdle);
    pEx->m_pChannels[2].phase = 99;
    pEx->m_pChannels[2].weight[0] = 30;
    // A number with no state name behind it cannot be carried over, so this channel is expected
    // back as -1, the same as an unused one.
    pEx->m_pChannels[3].state = 999;  // past the state names
    pEx->m_ChannelMask = 0x40001;
    pEx->m_animSpeedModifier = 80;
    pEx->m_idMaterial = TAV::StrID("gold");
    pEx->m_colors[1] = 0xFF102030;
    pEx->m_ptPrevPos = Point(3, 4, 5);
    pEx->m_timeOpacityDelta = 250;
    pEx->m_arcHeight = -3000;
    pEx->m_ease = 2;
    Obj* q = RoundTrip({p})[0];
    // Without its own extension the object would point at the shared default, and the checks below
    // would be looking at the wrong record.
    ASSERT_TRUE(q->HasOwnEx());
    const ORB::GameObjectEx* pRead = q->m_pEx;
    EXPECT_EQ(pRead->m_BaseChannel.state, nRun);
    EXPECT_EQ(pRead->m_BaseChannel.phase, 0);
    EXPECT_EQ(pRead->m_BaseChannel.start, 5000);
    EXPECT_EQ(pRead->m_BaseChannel.speed[0], 150);
    EXPECT_EQ(pRead->m_BaseChannel.tSpeed[1], 700);
    EXPECT_EQ(pRead->m_BaseChannel.flags, 0x801);
    ASSERT_NE(pRead->m_pChannels, nullptr);
    EXPECT_EQ(pRead->m_pChannels[2].state, nIdle);
    EXPECT_EQ(pRead->m_pChannels[2].phase, 0);
    EXPECT_EQ(pRead->m_pChannels[2].weight[0], 30);
    EXPECT_EQ(pRead->m_pChannels[3].state, -1);
    EXPECT_EQ(pRead->m_pChannels[0].state, -1);
    EXPECT_EQ(pRead->m_ChannelMask, 0x40001u);
    EXPECT_EQ(pRead->m_animSpeedModifier, 80);
    EXPECT_EQ(pRead->m_idMaterial, TAV::StrID("gold"));
    EXPECT_EQ(pRead->m_colors[1], 0xFF102030u);
    EXPECT_EQ(pRead->m_ptPrevPos, Point(3, 4, 5));
    EXPECT_EQ(pRead->m_timeOpacityDelta, 250);
    EXPECT_EQ(pRead->m_arcHeight, -3000);
    EXPECT_EQ(pRead->m_ease, 2);
}

TEST_F(GameObjectPersist, CustomBlockWritesZeroForStringValuesAndLightsResetValueNine)
{
    // The two classes differ only in cfLight, so a difference in value 9 after the read is due to
    // that flag.
    ORB::ClassRecord* pLamp = MakeClass("Lamp", ORB::cfComponentCustomData | ORB::cfLight);
    ORB::ClassRecord* pSign = MakeClass("Sign", ORB::cfComponentCustomData);
    Obj* lamp = Make(pLamp, Point(1, 1));
    Obj* sign = Make(pSign, Point(1, 1));
    for (Obj* p : {lamp, sign})
        for (int i = 0; i < ORB::CustomDataCount; ++i)
            p->GetComponentCustomData()->m_custom[i] = 100 + i;
    sign->GetComponentCustomData()->m_id = TAV::StrID("hello");
    // The bit for value i is 11 + i, so value 4 sets bit 15, which is 0x8000. Its 104 is then
    // expected back as 0, while its neighbour 3 keeps 103.
    sign->GetComponentCustomData()->m_changed = 1u << (11 + 4);  // value 4 holds a string
    const std::vector<Obj*> read = RoundTrip({lamp, sign});
    const ORB::ComponentCustomData* pLampRead = read[0]->GetComponentCustomData();
    const ORB::ComponentCustomData* pSignRead = read[1]->GetComponentCustomData();
    EXPECT_EQ(pLampRead->m_custom[8], 108);
    // The lamp wrote 109 here. The sign, which is no light, gets its 109 back below.
    EXPECT_EQ(pLampRead->m_custom[9], -1);
    EXPECT_EQ(pSignRead->m_custom[3], 103);
    EXPECT_EQ(pSignRead->m_custom[4], 0);
    EXPECT_EQ(pSignRead->m_custom[9], 109);
    EXPECT_EQ(pSignRead->m_id, TAV::StrID("hello"));
}

TEST_F(GameObjectPersist, MissingClassesAndLostBlocks)
{
    ORB::ClassRecord* pOld = MakeClass("Retired", ORB::cfComponentCustomData | ORB::cfComponentAttach);
    Obj* p = Make(pOld, Point(9, 9));
    p->GetComponentCustomData()->m_custom[0] = 5;
    std::vector<Obj*> objects = {p};
    const Bytes bytes = Write([&](TAV::IPersistStream* s) {
        for (Obj*& o : objects)
            EXPECT_EQ(ORB::PersistGameObjectRef(s, o), nullptr);
        // A known word follows the object. If the reader took too many or too few bytes for a
        // dropped block, this word would come out wrong.
        uint32_t uAfter = 0xA5A5A5A5;
        EXPECT_EQ(s->Persist(uAfter), nullptr);
    });
    // Reads the same bytes again under whatever classes are registered at the time of the call.
    // The trailing word is read only if the object loaded; otherwise uAfter keeps the caller's
    // value, which is why it is set to 0 between reads.
    auto readWithTrailer = [&](const char*& szErr, uint32_t& uAfter) {
        Obj* q = nullptr;
        Read(bytes, [&](TAV::IPersistStream* s) {
            szErr = ORB::PersistGameObjectRef(s, q);
            if (!szErr)
                s->Persist(uAfter);
        });
        return q;
    };
    const char* szErr = nullptr;
    uint32_t uAfter = 0;

    // The class lost its blocks: they are read and dropped, and the stream stays in step.
    pOld->m_uClassFlags = 0;
    Obj* q = readWithTrailer(szErr, uAfter);
    ASSERT_EQ(szErr, nullptr) << szErr;
    EXPECT_EQ(q->GetComponentCustomData(), nullptr);
    EXPECT_EQ(uAfter, 0xA5A5A5A5u);

    // The class is gone: the stand-in class takes the object.
    ORB::g_ClassRecords.erase(TAV::StrID("Retired"));
    ORB::ClassRecord* pStandIn = MakeClass("UnpersistedMissingClass");
    uAfter = 0;
    q = readWithTrailer(szErr, uAfter);
    ASSERT_EQ(szErr, nullptr) << szErr;
    EXPECT_EQ(q->m_pClass, pStandIn);
    EXPECT_EQ(uAfter, 0xA5A5A5A5u);

    // Without the stand-in the load fails.
    ORB::g_ClassRecords.erase(TAV::StrID("UnpersistedMissingClass"));
    q = readWithTrailer(szErr, uAfter);
    ASSERT_NE(szErr, nullptr);
    // This compares pointers, so the error has to be that very constant and not just a message
    // with the same text.
    EXPECT_EQ(szErr, TAV::g_szErrInvalidFormat);
    EXPECT_EQ(q, nullptr);
    // The records go back to the registry that frees them.
    ORB::g_ClassRecords[TAV::StrID("Retired")] = pOld;
    ORB::g_ClassRecords[TAV::StrID("UnpersistedMissingClass")] = pStandIn;
}

// Objects read with a map take the class records registered when that map is read: another
// record under the same name (classes made again between two loads), or none, is seen.
TEST_F(GameObjectPersist, EachMapReadFindsTheClassesOfItsTime)
{
    ORB::ClassRecord* pFirst = MakeClass("Shed");
    std::vector<Obj*> objects = {Make(pFirst, Point(9, 9)), Make(pFirst, Point(10, 9))};
    const Bytes bytes = Write([&](TAV::IPersistStream* s) {
        for (Obj*& o : objects)
            EXPECT_EQ(ORB::PersistGameObjectRef(s, o), nullptr);
    });
    auto readClasses = [&] {
        // The scope lasts for one call of the lambda, so each call stands for a map read of its
        // own, and a class looked up in one must not be reused in the next.
        const ORB::MapReadScope reading;
        std::vector<ORB::ClassRecord*> classes;
        for (Obj* p : ReadRefs(bytes, objects.size()))
            classes.push_back(p ? p->m_pClass : nullptr);
        return classes;
    };
    EXPECT_EQ(readClasses(), std::vector<ORB::ClassRecord*>(2, pFirst));
    // The first record stays registered under another name, so that the registry frees it.
    ORB::g_ClassRecords.erase(TAV::StrID("Shed"));
    ORB::g_ClassRecords[TAV::StrID("OldShed")] = pFirst;
    // The name is the same but the record is new, so comparing pointers shows which of the two the
    // objects were given.
    ORB::ClassRecord* pSecond = MakeClass("Shed");
    EXPECT_EQ(readClasses(), std::vector<ORB::ClassRecord*>(2, pSecond));
    ORB::g_ClassRecords.erase(TAV::StrID("Shed"));
    ORB::g_ClassRecords[TAV::StrID("NewShed")] = pSecond;
    ORB::ClassRecord* pStandIn = MakeClass("UnpersistedMissingClass");
    EXPECT_EQ(readClasses(), std::vector<ORB::ClassRecord*>(2, pStandIn));
}

TEST_F(GameObjectPersist, AttachedHierarchyRoundTrips)
{
    ORB::ClassRecord* pClass = MakeClass("Part", ORB::cfComponentAttach);
    Obj* parent = Make(pClass, Point(100, 100));
    Obj* a = Make(pClass, Point(100, 100));
    Obj* b = Make(pClass, Point(100, 100));
    ASSERT_EQ(Obj::Attach(a, parent, -1), nullptr);
    ASSERT_EQ(Obj::Attach(b, parent, -1), nullptr);
    // Of the two children only this one gets an offset, which lets the checks below tell them
    // apart after loading.
    a->GetComponentAttach()->m_pOffset = new ORB::AttachOffset();
    a->GetComponentAttach()->m_pOffset->m_values[6] = 77;
    for (uint32_t uVersion : {9u, 12u}) {
        SCOPED_TRACE(uVersion);
        // Only the parent is handed over; its children are reached through the attach links and
        // loaded along with it.
        Obj* q = RoundTrip({parent}, nullptr, uVersion)[0];
        ASSERT_NE(q, nullptr);
        std::vector<Obj*> children;
        for (Obj* c = q->GetComponentAttach()->m_pFirstChild; c; c = c->GetComponentAttach()->m_pNextSibling)
            children.push_back(c);
        ASSERT_EQ(children.size(), 2u);
        for (Obj* c : children)
            EXPECT_EQ(c->GetComponentAttach()->m_pParent, q);
        // Attach puts the newest child first.
        ASSERT_EQ(children[0]->GetComponentAttach()->m_pOffset, nullptr);
        ASSERT_NE(children[1]->GetComponentAttach()->m_pOffset, nullptr);
        EXPECT_EQ(children[1]->GetComponentAttach()->m_pOffset->m_values[6], 77);
    }
}

TEST_F(GameObjectPersist, AttachLinksThatDoNotAgreeFailTheLoad)
{
    ORB::ClassRecord* pClass = MakeClass("Link", ORB::cfComponentAttach);
    struct Case {
        const char* szName;
        // Writes the links directly. Attach would keep both ends in agreement, and these cases
        // need them to differ.
        void (*forge)(Obj* x, Obj* y);
    };
    const Case cases[] = {
        {"child claims a parent that does not list it",
         [](Obj* x, Obj* y) { x->GetComponentAttach()->m_pParent = y; }},
        {"parent lists a child that names no parent",
         [](Obj* x, Obj* y) { x->GetComponentAttach()->m_pFirstChild = y; }},
        {"two objects each other's parent",
         [](Obj* x, Obj* y) {
             x->GetComponentAttach()->m_pParent = y;
             y->GetComponentAttach()->m_pParent = x;
             x->GetComponentAttach()->m_pFirstChild = y;
             y->GetComponentAttach()->m_pFirstChild = x;
         }},
        {"sibling without a parent", [](Obj* x, Obj* y) { x->GetComponentAttach()->m_pNextSibling = y; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Obj* x = Make(pClass, Point(1, 1));
        Obj* y = Make(pClass, Point(2, 2));
        c.forge(x, y);
        ORB::MapObjectList before, after;
        // Counted after x and y are made, so both counts include them and a difference could come
        // only from objects the read left behind.
        m_pMap->CollectAll(before, 0, 0);
        const char* szErr = nullptr;
        Obj* q = RoundTrip({x}, &szErr)[0];
        ASSERT_NE(szErr, nullptr);
        EXPECT_EQ(szErr, TAV::g_szErrInvalidFormat);
        EXPECT_EQ(q, nullptr);
        // The objects of the failed read left the world again.
        m_pMap->CollectAll(after, 0, 0);
        EXPECT_EQ(after.size(), before.size());
        // The forged links are undone so that later cases and the teardown do not follow them. No
        // case sets y's next sibling, so it needs no reset.
        x->GetComponentAttach()->m_pParent = x->GetComponentAttach()->m_pFirstChild = nullptr;
        x->GetComponentAttach()->m_pNextSibling = nullptr;
        y->GetComponentAttach()->m_pParent = y->GetComponentAttach()->m_pFirstChild = nullptr;
    }
}

TEST_F(GameObjectPersist, ForgedReferencesFail)
{
    // A back-reference to a name in the stream's table, and an unknown tag.
    Obj* p = Make(MakeClass("Forged"), Point(1, 1));
    Bytes bytes = Write([&](TAV::IPersistStream* s) { EXPECT_EQ(ORB::PersistGameObjectRef(s, p), nullptr); });
    const uint32_t uBackRef = TAV::ClassTag("esct");
    const uint32_t uIndex = 1;  // the class name's entry
    const size_t uEnd = bytes.size();
    // Eight bytes are added by hand, a four-byte tag and a four-byte index, which together look
    // like a second reference after the valid one.
    bytes.resize(uEnd + 8);
    std::memcpy(&bytes[uEnd], &uBackRef, 4);
    std::memcpy(&bytes[uEnd + 4], &uIndex, 4);
    const char* szErr = nullptr;
    // The first reference is valid. The second points at a table entry that holds a name, and must
    // be refused rather than taken for an object.
    ReadRefs(bytes, 2, &szErr);
    ASSERT_NE(szErr, nullptr);
    EXPECT_EQ(szErr, TAV::g_szErrInvalidFormat);

    const uint32_t uJunk = TAV::ClassTag("junk");
    Bytes junk = Write([&](TAV::IPersistStream* s) {
        uint32_t u = uJunk;
        s->Persist(u);
    });
    // ReadRefs overwrites szErr, so the error checked next belongs to this read and not to the one
    // before.
    ReadRefs(junk, 1, &szErr);
    ASSERT_NE(szErr, nullptr);
    EXPECT_EQ(szErr, TAV::g_szErrInvalidFormat);
}

TEST_F(GameObjectPersist, AnExhaustedPoolFailsTheLoad)
{
    Obj* p = Make(MakeClass("Big"), Point(1, 1));
    std::vector<Obj*> objects = {p};
    // The stream is written before the pool is drained, so the only allocation that can fail is
    // the one made by the read.
    const Bytes bytes = Write([&](TAV::IPersistStream* s) {
        for (Obj*& o : objects)
            EXPECT_EQ(ORB::PersistGameObjectRef(s, o), nullptr);
    });
    std::vector<void*> blocks;
    // Takes blocks of 64 bytes until the pool returns null. The list of them lives on the ordinary
    // heap, so keeping it does not use up the pool.
    while (void* b = ORB::ObjectPoolAlloc(64))
        blocks.push_back(b);
    const char* szErr = nullptr;
    const std::vector<Obj*> read = ReadRefs(bytes, 1, &szErr);
    ASSERT_NE(szErr, nullptr);
    EXPECT_STREQ(szErr, "Failed ObjectPool allocation");
    EXPECT_EQ(read[0], nullptr);
    // The pool is shared, so the blocks go back before the fixture takes the world down.
    for (void* b : blocks)
        ORB::ObjectPoolFree(b);
}

// A sound system that knows a single type, "Ambient". Banks, files and durations come back as null
// or -1 and the stop calls do nothing, since the test needs only the lookup of a type by name.
class KnownTypeSounds : public ORB::IObjectSounds {
public:
    KnownTypeSounds() { m_type.m_strName = "Ambient"; }
    std::recursive_mutex& GetLock() override { return m_lock; }
    TAV::SoundType* FindType(const char* sz) override { return m_type.m_strName == sz ? &m_type : nullptr; }
    TAV::SoundBank* FindBank(const char*) override { return nullptr; }
    const char* PickFile(TAV::SoundBank*, int32_t) override { return nullptr; }
    int32_t GetDuration(const char*) override { return -1; }
    void FadeOut(int32_t, int32_t) override {}
    void StopSoundsOf(void*) override {}
    void StopOwnedSounds() override {}
    TAV::SoundType m_type;
    std::recursive_mutex m_lock;
};

TEST_F(GameObjectPersist, SoundStatesRoundTripWithTheirTypeNamedOnce)
{
    static KnownTypeSounds s_sounds;  // sound types outlive every stream
    ORB::SetObjectSounds(&s_sounds);
    ORB::ClassRecord* pClass = MakeClass("Brook");
    std::vector<Obj*> objects;
    for (int i = 0; i < 2; ++i) {
        Obj* p = Make(pClass, Point(1, 1));
        ORB::ObjectSoundState* pState = ORB::NewObjectSoundState();
        pState->m_strFile = "water" + std::to_string(i) + ".wav";
        pState->m_pType = &s_sounds.m_type;
        pState->m_nVolume = 700 + i;
        pState->m_nFlags = ORB::osfLooping;
        pState->m_nHandle = 12;
        // The state goes into the object's own extension. Set on the shared default record, it
        // would belong to all objects that use that record.
        p->GetExForWrite()->m_pSoundState = pState;
        objects.push_back(p);
    }
    const Bytes bytes = Write([&](TAV::IPersistStream* s) {
        for (Obj*& o : objects)
            EXPECT_EQ(ORB::PersistGameObjectRef(s, o), nullptr);
    });
    // Both states use the same type, but its name is in the stream once; the second state refers
    // back to the first.
    EXPECT_EQ(CountText(bytes, "Ambient"), 1u);
    const std::vector<Obj*> read = ReadRefs(bytes, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto* pState = static_cast<ORB::ObjectSoundState*>(read[size_t(i)]->m_pEx->m_pSoundState);
        ASSERT_NE(pState, nullptr);
        EXPECT_EQ(pState->m_strFile, "water" + std::to_string(i) + ".wav");
        EXPECT_EQ(pState->m_pType, &s_sounds.m_type);
        EXPECT_EQ(pState->m_nVolume, 700 + i);
        // The loaded state has a flag that was not set before writing: osfOwnsName is added by the
        // read.
        EXPECT_EQ(pState->m_nFlags, ORB::osfLooping | ORB::osfOwnsName);
        // The handle was 12 when written. It belongs to a sound playing at that moment, so the
        // loaded state starts with 0.
        EXPECT_EQ(pState->m_nHandle, 0);
    }
    // The setting is global, so it is taken back for the tests that follow.
    ORB::SetObjectSounds(nullptr);
}

}  // namespace
