// Tests of the binary entity cache: the written form, the round trip, the start-up task and the refusal of damaged or hostile files.
#include "Orb/World/EntityCache.h"

#include "Orb/Script/luaError.h"
#include "Orb/World/EntityQueries.h"
#include "Tav/Core/crError.h"
#include "support/EntityFixture.h"
#include "support/SwappedPersistWriter.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using TEST::EntityFixture;

namespace {

using Bytes = std::vector<uint8_t>;

// Checks that loaded entities survive a trip through bytes and that bad bytes leave them as they
// were. LoadAll fills the global registries, Write turns them into a byte vector, a test may patch
// or cut that vector, and Read feeds it back to the loader. Take copies the globals into a
// Snapshot, so snapshots from before and after a read show whether it changed anything. Where a
// test must prove that the data came from the bytes, it calls FreeAllEntities before reading.
class EntityCache : public EntityFixture {
protected:
    // The inner scope drops the stream reference before the block's size and data are taken, so
    // the copy is made after the local stream has gone.
    Bytes Write()
    {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 4096);
        {
            TAV::RefPtr<TAV::IPersistStream> pStream;
            EXPECT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, ORB::kEntityCacheTag, 1), nullptr);
            EXPECT_EQ(ORB::PersistEntities(pStream.Get()), nullptr);
        }
        const uint8_t* p = static_cast<const uint8_t*>(pBlock->GetData());
        return Bytes(p, p + pBlock->GetSize());
    }
    // Returns nullptr on success and an error text otherwise. The bytes come by value, so the
    // buffer under the block is a private copy that outlives both the block and the load.
    static const char* Read(Bytes bytes)
    {
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateStaticMemBlock(pBlock, bytes.data(), uint32_t(bytes.size()));
        return ORB::LoadEntitiesFromFile(pBlock);
    }
    // Uses memcpy because fields follow one another without padding: the length word at offset 21,
    // for example, is not aligned. The caller must leave four bytes after the offset, as nothing
    // is checked here.
    static uint32_t Word(const Bytes& b, size_t at)
    {
        uint32_t u = 0;
        memcpy(&u, &b[at], 4);
        return u;
    }
    static void SetWord(Bytes& b, size_t at, uint32_t u) { memcpy(&b[at], &u, 4); }
    // Gives the offset of the first match at or after the starting offset, or npos when there is
    // none.
    static size_t Search(const Bytes& b, const Bytes& pattern, size_t from = 0)
    {
        auto it = std::search(b.begin() + long(from), b.end(), pattern.begin(), pattern.end());
        return it == b.end() ? std::string::npos : size_t(it - b.begin());
    }
    // Lays a word out as its four bytes in memory, the form in which Search can find it in the
    // written data.
    static Bytes Tagged(uint32_t u)
    {
        Bytes b(4);
        memcpy(b.data(), &u, 4);
        return b;
    }

    // What a reader must reproduce.
    struct Snapshot {
        std::vector<std::string> states, entities, spotWords;
        std::vector<std::pair<std::string, int32_t>> spotTypes;
        // Equality goes through the vectors element by element, so a changed order of states,
        // entities or spots counts as a difference.
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot Take()
    {
        Snapshot s;
        for (TAV::StrID n : ORB::g_StateNames)
            s.states.push_back(n.c_str());
        for (auto& e : ORB::g_EntityRegistry.m_Entries) {
            s.entities.push_back(e.first.c_str());
            // The four packed words and the name become one string per spot, so a failed
            // comparison prints something readable.
            for (const ORB::Entity::Attach& a : e.second->m_Spots)
                s.spotWords.push_back(std::to_string(a.m_uWords[0]) + "/" + std::to_string(a.m_uWords[1]) + "/" +
                                      std::to_string(a.m_uWords[2]) + "/" + std::to_string(a.m_uWords[3]) + " " +
                                      a.GetName().c_str());
        }
        for (auto& t : ORB::g_SpotTypes)
            s.spotTypes.emplace_back(t.first.c_str(), t.second);
        // Sorting takes the iteration order of g_SpotTypes out of the comparison; the other lists
        // keep their order because it must survive the round trip.
        std::sort(s.spotTypes.begin(), s.spotTypes.end());
        return s;
    }
};

TEST_F(EntityCache, HeaderBodyVersionAndNameForms)
{
    LoadAll();
    Bytes b = Write();
    ASSERT_GT(b.size(), 16u);
    EXPECT_EQ(Word(b, 0), 0x656E746Du);
    EXPECT_EQ(Word(b, 4), 1u);
    EXPECT_EQ(Word(b, 8), 1u);
    // This is the body version, the word that the version test below replaces with 256.
    EXPECT_EQ(Word(b, 12), 257u);
    // The state names start the body: "idle" spelled out once (kind 2), referenced later (kind 1).
    EXPECT_EQ(Word(b, 16), uint32_t(ORB::g_StateNames.size()));
    // A spelled name is a kind byte, a length word and the characters without a terminator. After
    // the count at 16 to 19, the kind is at 20, the length at 21 to 24 and the text at 25 to 28.
    EXPECT_EQ(b[20], 2);
    EXPECT_EQ(Word(b, 21), 4u);
    EXPECT_EQ(std::string(b.begin() + 25, b.begin() + 29), "idle");
    const Bytes spelled = {2, 4, 0, 0, 0, 'i', 'd', 'l', 'e'};
    size_t at = Search(b, spelled);
    EXPECT_EQ(at, 20u);
    // Starting one byte after the first match makes the search fail unless the name is spelled a
    // second time.
    EXPECT_EQ(Search(b, spelled, at + 1), std::string::npos);
    // Kind 1 followed by index 0 refers back to the first name in the table, which is "idle".
    EXPECT_NE(Search(b, {1, 0, 0, 0, 0}), std::string::npos);
}

TEST_F(EntityCache, RoundTripKeepsNamesSpotsAndRegistryOrder)
{
    UseScriptState();
    LoadAll();
    const Snapshot before = Take();
    Bytes b = Write();
    // Emptying the registry first means that whatever the second snapshot holds was put there by
    // the read.
    ORB::FreeAllEntities();
    ASSERT_EQ(Read(b), nullptr);
    EXPECT_EQ(Take(), before);
    // The maps are built before the lookups below, which go through the parent and the override.
    ORB::BuildAllStateMaps();
    ORB::Entity* pChild = Find("child");
    ORB::Entity* pBase = Find("Common_Base");
    ASSERT_TRUE(pChild && pBase);
    // The parent written inside the child and listed later in the registry is one instance.
    EXPECT_EQ(pChild->m_Parents[0].m_pEntity, pBase);
    ASSERT_NE(pChild->m_Parents[0].m_pMeshState, nullptr);
    // The mesh state must point into the child's own state array, so its address has to lie
    // between the first and last elements.
    EXPECT_GE(pChild->m_Parents[0].m_pMeshState, &pChild->m_States.front());
    EXPECT_LE(pChild->m_Parents[0].m_pMeshState, &pChild->m_States.back());
    // Spot indices of the first parent are raised by 6000, so 6003 in the child is spot 3 of
    // Common_Base.
    EXPECT_EQ(pChild->GetAttachByIdx(6003), pBase->GetAttachByIdx(3));
    EXPECT_STREQ(pChild->GetState(State("idle"), true)->m_Name.c_str(), "_override");
    EXPECT_EQ(ORB::GetDefaultState(), 0);
    EXPECT_EQ(pBase->GetSurfacesCount(State("idle"), 0), 2);
    // The script tables are rebuilt after reading.
    lua_getglobal(m_L, "EntitySpots");
    lua_getfield(m_L, -1, "Door");
    EXPECT_EQ(lua_tointeger(m_L, -1), ORB::GetSpotTypeByName(TAV::StrID("Door")));
    lua_pop(m_L, 2);
    // A second write of what was read gives the same bytes.
    EXPECT_EQ(Write(), b);
}

TEST_F(EntityCache, OtherBodyVersionsLeaveTheEntitiesAlone)
{
    LoadAll();
    Bytes b = Write();
    ORB::Entity* pBase = Find("Common_Base");
    const Snapshot before = Take();
    // The writer stores 257, so 256 is a well-formed file with another body version.
    SetWord(b, 12, 256);
    EXPECT_STREQ(Read(b), "Entity binary file version mismatch, loading cancelled!");
    // The same address shows that the entity was kept, not freed and rebuilt with equal contents.
    EXPECT_EQ(Find("Common_Base"), pBase);
    EXPECT_EQ(Take(), before);
}

TEST_F(EntityCache, DamagedFilesAreInvalidAndChangeNothing)
{
    LoadAll();
    const Bytes good = Write();
    const Snapshot before = Take();
    ORB::Entity* pBase = Find("Common_Base");
    // The first back-reference in the file is child's parent, Common_Base (object 0).
    const Bytes esca = Tagged(TAV::ClassTag("esca"));
    // This is the offset of the reference's tag; the object number follows it four bytes later.
    const size_t uParent = Search(good, esca);
    ASSERT_NE(uParent, std::string::npos);
    // Confirms that the patch position really holds object 0 before the cases overwrite it.
    ASSERT_EQ(Word(good, uParent + 4), 0u);

    // Each case changes as little as it can. The first turns the spelled "idle" into a reference
    // to index 7, although no name comes before it. The parent cases change just the object
    // number: 2 makes child its own parent, and 1 names an object of the wrong type.
    struct Case {
        const char* szWhat;
        std::function<void(Bytes&)> fnDamage;
    } cases[] = {
        {"name index beyond the table", [](Bytes& b) { b[20] = 1; SetWord(b, 21, 7); }},
        {"unknown name kind", [](Bytes& b) { b[20] = 9; }},
        {"parent is itself (object 2, child)", [&](Bytes& b) { SetWord(b, uParent + 4, 2); }},
        {"a state where the parent entity belongs", [&](Bytes& b) { SetWord(b, uParent + 4, 1); }},
        {"state name count beyond the data", [](Bytes& b) { SetWord(b, 16, 0x7FFFFFFF); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // Starting from a fresh copy keeps the damage of one case out of the next.
        Bytes b = good;
        c.fnDamage(b);
        EXPECT_NE(Read(b), nullptr);
        EXPECT_EQ(Find("Common_Base"), pBase);
        EXPECT_EQ(Take(), before);
    }
    Bytes other = good;
    SetWord(other, 0, 0);  // a block of another kind
    EXPECT_NE(Read(other), nullptr);
    EXPECT_EQ(Take(), before);
}

TEST_F(EntityCache, InvalidDataReportsInvalidFormat)
{
    LoadAll();
    Bytes b = Write();
    const size_t uParent = Search(b, Tagged(TAV::ClassTag("esca")));
    SetWord(b, uParent + 4, 2);
    // Both sides are char pointers, so this compares addresses: the reader must return this very
    // constant, while the detail goes into the thread's error text.
    EXPECT_EQ(Read(b), TAV::g_szErrInvalidFormat);
    EXPECT_NE(std::string(TAV::GetThreadErrorText()).find("parent"), std::string::npos);
}

TEST_F(EntityCache, EveryTruncationFailsCleanly)
{
    LoadAll();
    const Bytes good = Write();
    const Snapshot before = Take();
    // The cuts fall at 12, 19, 26, 33 and so on. A step of 7 shifts the cut against four-byte
    // words, so it lands inside fields as well as between them. The loop stops short of the full
    // size, where the read would succeed.
    for (size_t n = 12; n < good.size(); n += 7) {
        Bytes b(good.begin(), good.begin() + long(n));
        EXPECT_NE(Read(b), nullptr) << n;
    }
    // One comparison after the loop is enough, since a change left by any of the prefixes would
    // still show.
    EXPECT_EQ(Take(), before);
}

TEST_F(EntityCache, SavedFileIsReadByTheStartUpTask)
{
    LoadAll();
    const Snapshot before = Take();
    // The folder must exist: the writer creates only the file.
    EXPECT_NE(ORB::SaveEntitiesToFile("BinAssets/entities.dat"), nullptr);
    TAV::FS::CreateFolder("BinAssets");
    EXPECT_EQ(ORB::SaveEntitiesToFile("BinAssets/entities.dat"), nullptr);
    // Saved again over the first file, as every start-up with changed descriptions does.
    EXPECT_EQ(ORB::SaveEntitiesToFile("BinAssets/entities.dat"), nullptr) << TAV::GetThreadErrorText();
    EXPECT_TRUE(m_dir.Exists("BinAssets/entities.dat"));
    // Neither helper name may remain once the file has been replaced.
    EXPECT_FALSE(m_dir.Exists("BinAssets/entities.dat.tmp"));
    EXPECT_FALSE(m_dir.Exists("BinAssets/entities.dat.bak"));
    ORB::FreeAllEntities();
    ORB::LoadEntitiesTask();
    EXPECT_EQ(Take(), before);
    // No state maps are built by the test here, so the override map has to be filled by the time
    // the task returns.
    EXPECT_NE(Find("child")->m_OverrideMap.size(), 0u);
}

TEST_F(EntityCache, UnsafeTargetsAreRefused)
{
    LoadAll();
    // The paths cover a climb out of the folder, a climb hidden behind a folder name, an absolute
    // path, a leading backslash, a drive letter and an empty path.
    for (const char* szPath : {"../escape.dat", "BinAssets/../../x.dat", "/tmp/abs.dat", "\\x.dat", "C:/x.dat", ""}) {
        SCOPED_TRACE(szPath);
        EXPECT_EQ(ORB::SaveEntitiesToFile(szPath), TAV::g_szErrInvalidParameter);
    }
    // Two dots inside a file name are not a step to the parent folder, so this name is accepted.
    EXPECT_EQ(ORB::SaveEntitiesToFile("a..b.dat"), nullptr);
}

TEST_F(EntityCache, MissingFileLeavesNoEntities)
{
    // Nothing was loaded or saved before, so the task finds no cache and must return with an empty
    // registry.
    ORB::LoadEntitiesTask();
    EXPECT_EQ(ORB::GetEntityCount(), 0);
}

TEST_F(EntityCache, ScriptFunctionWritesTheCache)
{
    lua_State* L = UseScriptState();
    LoadAll();
    ORB::LuaRegisterEntityFunctions(L);
    ASSERT_EQ(luaL_dostring(L, "return PersistEntitiesToFile('out.dat')"), 0);
    // On success the function returns no values, so the stack stays empty.
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(m_dir.Exists("out.dat"));
    // The observer is a plain function pointer and its lambda cannot capture, so the text goes
    // through a static variable.
    static std::string s_sReport;
    const ORB::LuaReportObserver pfnOld = ORB::SetLuaReportObserver([](const char* sz) { s_sReport = sz; });
    // A missing argument is no Lua error: the chunk still runs with status 0, returns nil and
    // sends a report to the observer.
    ASSERT_EQ(luaL_dostring(L, "return PersistEntitiesToFile()"), 0);
    // The old observer goes back before the checks, so it is restored whatever they find.
    ORB::SetLuaReportObserver(pfnOld);
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(s_sReport, "ORB::l_PersistEntitiesToFile: ");
    lua_settop(L, 0);
}

}  // namespace

namespace {

// Hands out 1, 2, 3, … to each byte or 32-bit value read, and fails at the nth operation.
class FailingSurfaceReader : public TEST::SwappedPersistWriter {
public:
    explicit FailingSurfaceReader(int nFailAt) : m_nFailAt(nFailAt) {}
    const char* Persist(int32_t& v) override { return Next(v); }
    const char* Persist(uint8_t& v) override { return Next(v); }
    int m_nOps = 0;

private:
    template <class T>
    const char* Next(T& v)
    {
        // Operations count from 1 and the failing one leaves its value untouched. With 5, four
        // values are filled and the fifth keeps what it held.
        if (++m_nOps == m_nFailAt)
            return "stream failed";
        v = T(m_nOps);
        return nullptr;
    }
    int m_nFailAt;
};

TEST_F(EntityCache, SurfacePersistsAs37BytesAndStopsAtTheFirstFailure)
{
    ORB::Entity::Surface surface;
    surface.m_uType = 7;
    for (int i = 0; i < 3; ++i)
        surface.m_Corners[i] = TAV::Point(10 * i, 10 * i + 1, 10 * i + 2);
    TEST::SwappedPersistWriter writer;
    EXPECT_EQ(surface.Persist(&writer), nullptr);
    // One type byte and three corners of three 32-bit coordinates make 1 + 9 * 4 = 37.
    EXPECT_EQ(writer.m_Bytes.size(), 37u);
    EXPECT_EQ(writer.m_Bytes[0], 7);
    EXPECT_EQ(surface.GetClassTag(), 0x6E747366u);

    // Corner 2 x is the fifth value: corners 2 and 3 keep what they held.
    FailingSurfaceReader reader(5);
    EXPECT_STREQ(surface.Persist(&reader), "stream failed");
    // A count of 5 shows that nothing more was read after the failure.
    EXPECT_EQ(reader.m_nOps, 5);
    // The type took value 1 and the first corner 2, 3 and 4; the fifth operation was the x of the
    // next corner.
    EXPECT_EQ(surface.m_uType, 1);
    EXPECT_EQ(surface.m_Corners[0], TAV::Point(2, 3, 4));
    EXPECT_EQ(surface.m_Corners[1], TAV::Point(10, 11, 12));
    EXPECT_EQ(surface.m_Corners[2], TAV::Point(20, 21, 22));
}

}  // namespace
