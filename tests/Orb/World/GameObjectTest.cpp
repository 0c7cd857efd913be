// Tests of game objects: component placement, handles, construction defaults, the shared extension record, game flags, the render-object slot and destruction.
#include "Orb/World/GameObject.h"

#include "Orb/Script/luaState.h"
#include "Orb/World/Entity.h"
#include "Orb/World/ObjectBridge.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crTLSF.h"
#include "Tav/FS/fsBlock.h"
#include "support/LuaTestState.h"
#include "support/WorldFixture.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

using Obj = ORB::GameObject;
using TAV::Point;

// The fixture supplies Make and MakeClass as well as the map, realm and movement hooks used below.
// Objects made through it belong to a live map, so Destroy and FlushGarbage act on real map state.
class GameObject : public TEST::WorldFixture {};

// The main script state for the class methods objects call: object tables made by each class's
// new, and a log of the class methods called.
class ScriptClasses {
public:
    // Runs the given script in a fresh state and makes that state the global one, so object code
    // called later in the test finds the classes. Keep the instance alive for as long as script
    // calls are expected.
    explicit ScriptClasses(const char* szScript)
    {
        L = NewTestLuaState();
        // The handler returns its one argument, so an error message passes through unchanged. It
        // sits in the registry slot reserved for the error handler, and lua_rawseti pops it from
        // the stack.
        lua_pushcfunction(L, [](lua_State*) { return 1; });
        lua_rawseti(L, LUA_REGISTRYINDEX, ORB::nLuaRefErrorHandler);
        // On failure the message is on top of the stack, which is what the assertion prints.
        EXPECT_EQ(luaL_dostring(L, szScript), 0) << lua_tostring(L, -1);
        ORB::g_pLuaState = L;
    }
    ~ScriptClasses()
    {
        // The global is cleared before the state is closed, so code running after the test body,
        // such as the fixture's teardown, finds null and not a closed state.
        ORB::g_pLuaState = nullptr;
        lua_close(L);
    }
    std::string Log()
    {
        lua_getglobal(L, "log");
        // The text is copied before the pop, because Lua may collect a string that is no longer on
        // the stack.
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }
    lua_State* L;
};

// The constructor stores the C object in its table under the key true and files the table in
// __cobjectToCObject under that object. The other methods only append to the log, naming the
// classes involved. SetTemplateOf exists on Base alone, CopyProperties on both classes.
const char* const kClassScript = R"(
__cobjectToCObject = {}
log = ""
local function new(cls, unused, obj)
    local o = { [true] = obj, class = cls.name }
    __cobjectToCObject[obj] = o
    return o
end
Base = { name = "Base", new = new }
Tree = { name = "Tree", new = new }
function Base:SetTemplateOf(obj, name) log = log .. "template " .. obj.class .. " as " .. name .. ";" end
function Base:CopyProperties(obj, src) log = log .. "copy " .. src.class .. " to " .. obj.class .. ";" end
function Tree:CopyProperties(obj, src) log = log .. "copy " .. src.class .. " to " .. obj.class .. ";" end
)";

// Distance in bytes from the start of the object to one of its component blocks. The block must
// lie at or behind the object, as the result is unsigned.
size_t Offset(Obj* pObject, const void* pBlock)
{
    return size_t(static_cast<const char*>(pBlock) - reinterpret_cast<const char*>(pObject));
}

TEST_F(GameObject, ComponentBlocksFollowTheCoreInOrder)
{
    // Adding 7 and clearing the low three bits rounds up to a multiple of 8: 20 becomes 24, while
    // 24 stays 24.
    const size_t kCore = (sizeof(Obj) + 7) & ~size_t(7);
    const size_t kAttach = (sizeof(ORB::ComponentAttach) + 7) & ~size_t(7);
    const size_t kCustom = (sizeof(ORB::ComponentCustomData) + 7) & ~size_t(7);
    const size_t kPath = (sizeof(ORB::ComponentPath) + 7) & ~size_t(7);
    struct Case {
        uint32_t uFlags;
        size_t attach, custom, path, size;  // 0 = absent
    };
    // The order is attach, custom data, path whatever the combination, and an absent component
    // leaves no gap. With custom data and path only, custom data starts at kCore and the path
    // block at kCore + kCustom.
    const Case cases[] = {
        {0, 0, 0, 0, kCore},
        {ORB::cfComponentCustomData, 0, kCore, 0, kCore + kCustom},
        {ORB::cfComponentAttach | ORB::cfComponentCustomData, kCore, kCore + kAttach, 0, kCore + kAttach + kCustom},
        {ORB::cfComponentCustomData | ORB::cfComponentPath, 0, kCore, kCore + kCustom, kCore + kCustom + kPath},
        {ORB::cfComponentAttach | ORB::cfComponentPath, kCore, 0, kCore + kAttach, kCore + kAttach + kPath},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uFlags);
        // Each row gets a class name of its own, from Blocks0 on, so its component flags cannot
        // mix with another row's.
        const std::string name = "Blocks" + std::to_string(n++);
        Obj* p = Make(MakeClass(name.c_str(), c.uFlags), Point(10, 10));
        EXPECT_EQ(Obj::GetAllocSize(c.uFlags), c.size);
        // An absent component is a null pointer and is mapped to 0. No present one can have that
        // offset, because the core comes first.
        EXPECT_EQ(p->GetComponentAttach() ? Offset(p, p->GetComponentAttach()) : 0, c.attach);
        EXPECT_EQ(p->GetComponentCustomData() ? Offset(p, p->GetComponentCustomData()) : 0, c.custom);
        EXPECT_EQ(p->GetComponentPath() ? Offset(p, p->GetComponentPath()) : 0, c.path);
        if (ORB::ComponentAttach* a = p->GetComponentAttach()) {
            EXPECT_EQ(a->m_nSpot, -1);
            EXPECT_EQ(a->m_nResolvedScale, 100);
            EXPECT_EQ(a->m_tResolved, -1);
        }
    }
}

TEST_F(GameObject, ConstructionDefaultsAndHandles)
{
    Obj* a = Make(MakeClass("A"), Point(10, 20));
    Obj* grass = Make(MakeClass("Grass", ORB::cfBakeInGrass), Point(10, 20));
    Obj* b = Make(MakeClass("B", ORB::cfSyncObject), Point(10, 20));
    // Handles go down in steps of 256 in order of creation. The grass object gets 0 and uses up no
    // step, so the third object made has the second handle, -512.
    EXPECT_EQ(a->m_handle, -256);
    EXPECT_EQ(grass->m_handle, 0);
    EXPECT_EQ(b->m_handle, -512);
    EXPECT_EQ(b->m_classFlags, ORB::cfSyncObject);  // restored after construction
    // Each of the four bytes is 0x64, which is 100.
    EXPECT_EQ(a->m_color, 0x64646464u);
    EXPECT_EQ(a->m_scale, 100);
    EXPECT_EQ(a->m_extra[0], 100);
    EXPECT_EQ(a->m_extra[1], 100);
    EXPECT_EQ(a->m_zGround, TAV::nInvalidZ);
    EXPECT_TRUE(a->IsLive());
    // A new object starts with both side flags raised. Tests that watch these flags have to clear
    // them first.
    EXPECT_EQ(a->m_gameFlags, ORB::gofDirtyVisuals | ORB::gofTransformChanged);
    ORB::Handle h = a->m_handle;
    EXPECT_EQ(ORB::ResolveHandle(h), a);
}

TEST_F(GameObject, StateIsIdleOnlyWhenTheNameExists)
{
    Obj* pBefore = Make(MakeClass("S"), Point(1, 1));
    const int nIdle = ORB::Entity::GetStateIdx(TAV::StrID("idle"));
    // State names are global, so idle may or may not be known by now; either way the object must
    // agree with the table, with -1 for an unknown name.
    EXPECT_EQ(pBefore->m_state, nIdle < 0 ? -1 : nIdle);
    ORB::AddStateName(TAV::StrID("idle"));
    Obj* pAfter = Make(MakeClass("S2"), Point(1, 1));
    EXPECT_EQ(pAfter->m_state, ORB::Entity::GetStateIdx(TAV::StrID("idle")));
}

TEST_F(GameObject, CreateByNameAndPoolAccounting)
{
    MakeClass("Known", ORB::cfComponentPath);
    // An unknown class name gives null and no object.
    EXPECT_EQ(Obj::Create(TAV::StrID("Unknown"), Point(1, 1)), nullptr);
    // Measured after the class is made and before the object, so the difference is the object's
    // own cost.
    const int64_t nFree = ORB::GetObjectPoolFreeBytes();
    Obj* p = Obj::Create(TAV::StrID("Known"), Point(1, 1));
    ASSERT_NE(p, nullptr);
    const int64_t nUsed = nFree - ORB::GetObjectPoolFreeBytes();
    // A lower bound, since the allocator may hand out more than was asked for; the bookkeeping of
    // the block counts as used too.
    EXPECT_GE(nUsed, int64_t(Obj::GetAllocSize(ORB::cfComponentPath) + TAV::kTlsfAllocOverhead));
    EXPECT_TRUE(ORB::IsAllocatedObject(p));
    p->Destroy(false, nullptr);
    // Destroy only queues the object. Its memory returns to the pool after it has passed through
    // the garbage, which four flushes are enough for.
    for (int i = 0; i < 4; ++i)
        m_pMap->FlushGarbage();
    EXPECT_EQ(ORB::GetObjectPoolFreeBytes(), nFree);
    EXPECT_FALSE(ORB::IsAllocatedObject(p));
}

// Only addresses Allocate handed out, and not yet freed, are objects.
TEST_F(GameObject, AllocatedObjectsAreOnlyThoseHandedOut)
{
    ORB::ClassRecord* pClass = MakeClass("Tracked");
    Obj* pLive = Make(pClass, Point(1, 1));
    void* pBlock = ORB::ObjectPoolAlloc(64);  // pool memory, but no object
    int nStack = 0;
    // Only the exact start address of an object counts. Offsets 8 and 1 lie inside the same live
    // object, one aligned and one not, and both are refused. A plain pool block shows that lying
    // in the pool is not enough.
    const struct {
        const char* szName;
        const void* p;
        bool bObject;
    } cases[] = {
        {"a live object", pLive, true},
        {"null", nullptr, false},
        {"inside a live object", reinterpret_cast<const char*>(pLive) + 8, false},
        {"unaligned inside a live object", reinterpret_cast<const char*>(pLive) + 1, false},
        {"a plain pool block", pBlock, false},
        {"outside the pool", &nStack, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(ORB::IsAllocatedObject(c.p), c.bObject);
    }
    // A freed object's memory handed out again as a plain block is no object either.
    void* pFreed = ORB::GameObject::Allocate(pClass);
    ASSERT_NE(pFreed, nullptr);
    // Allocate alone registers the address; nothing has been constructed in the block yet.
    EXPECT_TRUE(ORB::IsAllocatedObject(pFreed));
    ORB::ObjectPoolFree(pFreed);
    EXPECT_FALSE(ORB::IsAllocatedObject(pFreed));
    // Asks for the size just freed to give the allocator the chance to return the same address.
    // The check holds whether or not it does.
    void* pReused = ORB::ObjectPoolAlloc(ORB::GameObject::GetAllocSize(0));
    EXPECT_FALSE(ORB::IsAllocatedObject(pReused));
    ORB::ObjectPoolFree(pReused);
    ORB::ObjectPoolFree(pBlock);
}

TEST_F(GameObject, SharedExtensionUntilAWrite)
{
    ORB::ClassRecord* pClass = MakeClass("E");
    Obj* a = Make(pClass, Point(1, 1));
    Obj* b = Make(pClass, Point(1, 1));
    // Objects without extension data of their own all point to one global record, so nothing may
    // be written through m_pEx until GetExForWrite has given the object its own.
    EXPECT_EQ(a->m_pEx, &ORB::g_DefaultGameObjectEx);
    EXPECT_EQ(b->m_pEx, a->m_pEx);
    // Set before the first write access, so that the new record can be seen taking the object's
    // current state into its base channel.
    a->m_state = 3;
    ORB::GameObjectEx* pEx = a->GetExForWrite();
    ASSERT_NE(pEx, nullptr);
    EXPECT_NE(pEx, &ORB::g_DefaultGameObjectEx);
    // Asking again returns the same record; a second copy would lose what was written to the
    // first.
    EXPECT_EQ(a->GetExForWrite(), pEx);
    EXPECT_EQ(pEx->m_BaseChannel.state, 3);
    EXPECT_EQ(pEx->m_colors[0], 0xFF646464u);
    EXPECT_EQ(b->m_pEx, &ORB::g_DefaultGameObjectEx);
    Obj* c = Make(MakeClass("Code", ORB::cfCodeRenderable), Point(1, 1));
    // A class with cfCodeRenderable gives its objects their own record from creation, without a
    // write.
    EXPECT_TRUE(c->HasOwnEx());
}

TEST_F(GameObject, GameFlagsRaiseSideFlagsAndTrackAlwaysRenderables)
{
    Obj* p = Make(MakeClass("F"), Point(1, 1));
    struct Case {
        const char* szName;
        bool bSet;
        uint32_t uFlags;
        uint32_t uRaised;  // side flags expected after clearing both beforehand
    };
    // The rows run in order on one object, each starting from the flag the row before left behind.
    // The repeated rows expect nothing raised, because only a real change of the flag marks the
    // visuals dirty.
    const Case cases[] = {
        {"set zclip", true, ORB::gofZClip, ORB::gofDirtyVisuals},
        {"set zclip again", true, ORB::gofZClip, 0},
        {"clear zclip", false, ORB::gofZClip, ORB::gofDirtyVisuals},
        {"clear zclip again", false, ORB::gofZClip, 0},
        {"set on ground", true, ORB::gofOnGround, ORB::gofTransformChanged},
        {"set permanent", true, ORB::gofPermanent, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Cleared directly in the field, so whatever is found afterwards was raised by the call
        // under test.
        p->m_gameFlags &= ~(ORB::gofDirtyVisuals | ORB::gofTransformChanged);
        if (c.bSet)
            p->SetGameFlags(c.uFlags);
        else
            p->ClearGameFlags(c.uFlags);
        EXPECT_EQ(p->m_gameFlags & (ORB::gofDirtyVisuals | ORB::gofTransformChanged), c.uRaised);
        EXPECT_EQ((p->m_gameFlags & c.uFlags) != 0, c.bSet);
    }
    std::vector<Obj*> list;
    p->SetGameFlags(ORB::gofAlwaysRenderable);
    // Set twice on purpose: the object must still be listed only once.
    p->SetGameFlags(ORB::gofAlwaysRenderable);
    ORB::CopyAlwaysRenderables(list);
    EXPECT_EQ(std::count(list.begin(), list.end(), p), 1);
    p->ClearGameFlags(ORB::gofAlwaysRenderable);
    // The copy replaces what the vector held, otherwise the entry from the previous call would
    // still be counted.
    ORB::CopyAlwaysRenderables(list);
    EXPECT_EQ(std::count(list.begin(), list.end(), p), 0);
    // Here the flag comes from the class, so creation itself has to enter the object in the list.
    Obj* q = Make(MakeClass("Always", 0, 0, ORB::gofAlwaysRenderable), Point(1, 1));
    ORB::CopyAlwaysRenderables(list);
    EXPECT_EQ(list, std::vector<Obj*>{q});
    q->Destroy(false, nullptr);
    // The object leaves the list as soon as it is destroyed, with no garbage flush between.
    ORB::CopyAlwaysRenderables(list);
    EXPECT_TRUE(list.empty());
}

// Counts Detach calls, which is how the tests see which render object was turned away or replaced.
class CountingRenderObj : public GX::RenderObj {
public:
    void Detach() override { ++m_nDetached; }
    int m_nDetached = 0;
};

TEST_F(GameObject, RenderObjectSlotDetachesTheLoser)
{
    Obj* p = Make(MakeClass("R"), Point(1, 1));
    CountingRenderObj a, b;
    // The first argument is the value the caller believes is in the slot, the second the one to
    // put there. The exchange happens only if the belief is right.
    p->SetRenderObject(nullptr, &a);
    EXPECT_EQ(p->m_pRenderObj.load(), &a);
    p->SetRenderObject(nullptr, &b);  // lost the race: a is there
    EXPECT_EQ(b.m_nDetached, 1);
    EXPECT_EQ(p->m_pRenderObj.load(), &a);
    // The expected value now matches, so b takes the slot and the replaced a is detached.
    p->SetRenderObject(&a, &b);
    EXPECT_EQ(a.m_nDetached, 1);
    EXPECT_EQ(p->m_pRenderObj.load(), &b);
    p->Destroy(false, nullptr);
    // One detach from the lost attempt and one from the destruction make two. Destroy also empties
    // the slot, so the object keeps no pointer to these local render objects.
    EXPECT_EQ(b.m_nDetached, 2);
    EXPECT_EQ(p->m_pRenderObj.load(), nullptr);
}

TEST_F(GameObject, DestroyTakesChildrenAlongAndHappensOnce)
{
    ORB::ClassRecord* pClass = MakeClass("Attach", ORB::cfComponentAttach);
    Obj* parent = Make(pClass, Point(100, 100));
    Obj* child = Make(pClass, Point(200, 100));
    // The link is made by hand in both directions: the child names its parent, and the parent's
    // child list begins with the child.
    child->GetComponentAttach()->m_pParent = parent;
    parent->GetComponentAttach()->m_pFirstChild = child;
    const ORB::Handle h = parent->m_handle;
    parent->Destroy(false, nullptr);
    EXPECT_FALSE(parent->IsLive());
    EXPECT_FALSE(child->IsLive());
    // Both objects are taken off the map at once and get the invalid position, although their
    // memory stays until the garbage is flushed.
    EXPECT_EQ(parent->m_ptPos, TAV::ptInvalidPos);
    EXPECT_EQ(child->m_ptPos, TAV::ptInvalidPos);
    ORB::MapObjectList all;
    m_pMap->CollectAll(all, 0, 0);
    EXPECT_TRUE(all.empty());
    // Parent and child are queued once each. The two further attempts below, by pointer and by
    // handle, must not queue anything again.
    EXPECT_EQ(m_pMap->m_garbageNew.size(), 2u);
    parent->Destroy(false, nullptr);
    ORB::DestroyObjectByHandle(h);
    EXPECT_EQ(m_pMap->m_garbageNew.size(), 2u);
    ORB::Handle r = h;
    EXPECT_EQ(ORB::ResolveHandle(r), parent);  // until the garbage frees it

    // Without a realm a session refuses to destroy anything.
    Obj* other = Make(pClass, Point(1, 1));
    ORB::g_pRealm = nullptr;
    other->Destroy(false, nullptr);
    EXPECT_TRUE(other->IsLive());
    // Put back before the fixture's teardown, which would otherwise run without a realm.
    ORB::g_pRealm = &m_realm;
}

TEST_F(GameObject, CreateOfATemplateClassBuildsTheTemplate)
{
    ScriptClasses script(kClassScript);
    MakeClass("Base");
    // Oak names Base as its template class, so Create builds a Base object and reports the
    // requested name through SetTemplateOf.
    MakeClass("Oak")->m_TemplateClass = TAV::StrID("Base");
    Obj* p = Obj::Create(TAV::StrID("Oak"), Point(5, 5));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_pClass->m_Name, TAV::StrID("Base"));
    EXPECT_EQ(script.Log(), "template Base as Oak;");
    // Without the template rule the named class itself is built and nobody is told.
    Obj* q = Obj::CreateNoTemplate(TAV::StrID("Oak"), Point(5, 5));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->m_pClass->m_Name, TAV::StrID("Oak"));
    // The log still holds only the first entry, so the second creation made no call to
    // SetTemplateOf.
    EXPECT_EQ(script.Log(), "template Base as Oak;");
}

TEST_F(GameObject, PropertyBoolIsTrueForAnyValueButNilAndFalse)
{
    ScriptClasses script(kClassScript);
    // These fields belong to the class. Zero is included because Lua, unlike C++, treats it as
    // true.
    ASSERT_EQ(luaL_dostring(script.L, R"(
        Base.inherited = true
        Base.overridden = true
        Base.zero = 0
    )"), 0);
    Obj* p = Make(MakeClass("Base"), Point(700, 800));
    // Leaves the object's script table on the stack; lua_setglobal then takes it off, so the stack
    // is empty again before the cases run.
    ORB::LuaPushObject(script.L, p);
    lua_setglobal(script.L, "obj");
    // The object's own fields sit in its table; the class's are reached through __index.
    ASSERT_EQ(luaL_dostring(script.L, R"(
        setmetatable(obj, { __index = Base })
        obj.own = true
        obj.text = ""
        obj.overridden = false
    )"), 0);
    // An own field hides the class's: overridden is true in Base but false in the object, so the
    // answer is false. The empty text and zero both count as true.
    const struct {
        const char* szName;
        bool bExpected;
    } cases[] = {
        {"own", true},       {"text", true},        {"zero", true},  {"inherited", true},
        {"overridden", false}, {"absent", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(p->GetPropertyBool(TAV::StrID(c.szName)), c.bExpected);
        // Each lookup must leave the Lua stack as it found it, also when the value is absent.
        EXPECT_EQ(lua_gettop(script.L), 0);
    }
    // An object whose class makes no script table has no properties.
    Obj* pNoTable = Make(MakeClass("NoScriptClass"), Point(1, 1));
    EXPECT_FALSE(pNoTable->GetPropertyBool(TAV::StrID("own")));
    EXPECT_EQ(lua_gettop(script.L), 0);
}

TEST_F(GameObject, CloneCopiesStateTransformAndTransitions)
{
    ScriptClasses script(kClassScript);
    ORB::ClassRecord* pBase = MakeClass("Base", ORB::cfComponentAttach);
    MakeClass("Tree");
    Obj* src = Make(pBase, Point(700, 800));
    // From here on the source gets values unlike those of a new object, so a field the clone
    // failed to copy would show its default.
    src->m_angle = 1200;
    src->m_axis[0] = 4096;
    src->m_axis[2] = 0;
    src->m_scale = 150;
    src->m_state = 2;
    // One flag that must not follow the copy, the editor selection, and one that must, the ground
    // flag.
    src->SetGameFlags(ORB::gofEditorSelection | ORB::gofOnGround);
    src->m_enumFlags |= ORB::efVisible;
    // Gives the source its own extension record, so the clone has transition data to take over.
    ORB::GameObjectEx* pEx = src->GetExForWrite();
    pEx->m_ptPrevPos = Point(100, 100);
    pEx->m_timePos = 10;
    pEx->m_timePosDelta = 500;
    pEx->m_prevColor = 0x01020304;

    struct Case {
        const char* szClass;
        const char* szLog;
        const char* szExpectedClass;
    };
    // The first row clones into the source's own class. The second clones into Tree, which has no
    // attach component, so source and copy differ in their block layout.
    const Case cases[] = {{"", "copy Base to Base;", "Base"}, {"Tree", "copy Base to Tree;", "Tree"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szClass);
        // Emptied for each row, so the log shows the calls of one clone only.
        lua_pushstring(script.L, "");
        lua_setglobal(script.L, "log");
        Obj* copy = Obj::Clone(src, TAV::StrID(c.szClass));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->m_pClass->m_Name, TAV::StrID(c.szExpectedClass));
        EXPECT_EQ(script.Log(), c.szLog);
        EXPECT_EQ(copy->m_ptPos, src->m_ptPos);
        EXPECT_EQ(copy->m_angle, 1200);
        EXPECT_EQ(copy->m_axis[0], 4096);
        EXPECT_EQ(copy->m_scale, 150);
        EXPECT_EQ(copy->m_state, 2);
        // The copy's own fade computation decides whether it stays visible beyond the cull radius.
        EXPECT_EQ(copy->m_enumFlags & ~ORB::efVisibleAfterFCR, src->m_enumFlags & ~ORB::efVisibleAfterFCR);
        EXPECT_TRUE(copy->m_enumFlags & ORB::efVisibleAfterFCR);
        EXPECT_FALSE(copy->m_gameFlags & ORB::gofEditorSelection);
        EXPECT_TRUE(copy->m_gameFlags & ORB::gofOnGround);
        ASSERT_TRUE(copy->HasOwnEx());
        // The values are copied into a record of the copy's own; a shared pointer would let
        // changes to one object reach the other.
        EXPECT_NE(copy->m_pEx, pEx);
        EXPECT_EQ(copy->m_pEx->m_ptPrevPos, Point(100, 100));
        EXPECT_EQ(copy->m_pEx->m_timePosDelta, 500);
        EXPECT_EQ(copy->m_pEx->m_prevColor, 0x01020304u);
        // The map sees the copied enum flags.
        ORB::MapObjectList found;
        m_pMap->CollectAll(found, ORB::efVisible, 0);
        EXPECT_NE(std::find(found.begin(), found.end(), copy), found.end());
    }
    // An attached source gives its resolved orientation; no transition data, no own record.
    Obj* parent = Make(pBase, Point(1, 1));
    Obj* child = Make(pBase, Point(1, 1));
    child->GetComponentAttach()->m_pParent = parent;
    // Only the resolved fields are set, not the child's own m_angle, so 333 in the copy can have
    // come from nowhere else.
    child->GetComponentAttach()->m_nResolvedAngle = 333;
    child->GetComponentAttach()->m_ResolvedAxis[1] = 4096;
    child->GetComponentAttach()->m_ResolvedAxis[2] = 0;
    Obj* copy = Obj::Clone(child, TAV::StrID());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_angle, 333);
    EXPECT_EQ(copy->m_axis[1], 4096);
    EXPECT_FALSE(copy->HasOwnEx());
    // An unknown target class gives null, even with a valid source.
    EXPECT_EQ(Obj::Clone(child, TAV::StrID("Nope")), nullptr);
}

TEST_F(GameObject, MovingVisualAnimAndAnimatedFlags)
{
    ORB::ClassRecord* pClass = MakeClass("M", ORB::cfComponentAttach | ORB::cfComponentCustomData | ORB::cfAlphaRefAnim);
    Obj* parent = Make(pClass, Point(1, 1));
    Obj* child = Make(pClass, Point(1, 1));
    // Without efRoot the object counts as attached, to go with the links set below.
    child->m_enumFlags &= ~ORB::efRoot;
    child->GetComponentAttach()->m_pParent = parent;
    parent->GetComponentAttach()->m_pFirstChild = child;
    // Creation leaves side flags raised, so both objects start from zero to allow exact
    // comparisons.
    parent->m_gameFlags = child->m_gameFlags = 0;

    // The change runs down the child list, and each object whose moving flag changes is also
    // marked as having a changed transform.
    parent->UpdateMovingFlag(true);
    EXPECT_EQ(parent->m_gameFlags, ORB::gofMoving | ORB::gofTransformChanged);
    EXPECT_EQ(child->m_gameFlags, ORB::gofMoving | ORB::gofTransformChanged);
    child->m_gameFlags = 0;
    // Asking for false does not help while the parent moves: the child's flag, cleared by hand
    // just above, is set again.
    child->UpdateMovingFlag(false);  // the parent still moves
    EXPECT_EQ(child->m_gameFlags, ORB::gofMoving | ORB::gofTransformChanged);
    // Prepares the stop: the parent moves, and the transform flag is cleared so that it can be
    // seen being raised by the change back.
    parent->m_gameFlags = 0;
    parent->SetGameFlags(ORB::gofMoving);
    parent->m_gameFlags &= ~ORB::gofTransformChanged;
    parent->UpdateMovingFlag(false);
    EXPECT_EQ(parent->m_gameFlags, ORB::gofTransformChanged);
    // Stopping the parent also releases the child, which had no movement of its own.
    EXPECT_EQ(child->m_gameFlags & ORB::gofMoving, 0u);

    child->UpdateVisualAnimFlag();
    EXPECT_FALSE(child->m_gameFlags & ORB::gofVisualAnim);
    child->GetComponentCustomData()->m_custom[2] = 900;  // alpha-reference end time
    child->UpdateVisualAnimFlag();
    EXPECT_TRUE(child->m_gameFlags & ORB::gofVisualAnim);
    // The first cause is taken away before the second is set, so each assertion rests on one cause
    // alone.
    child->GetComponentCustomData()->m_custom[2] = 0;
    child->GetExForWrite()->m_timeOpacityDelta = 200;
    child->UpdateVisualAnimFlag();
    EXPECT_TRUE(child->m_gameFlags & ORB::gofVisualAnim);
    // Writing through m_pEx is allowed here because GetExForWrite has already given the child its
    // own record.
    child->m_pEx->m_timeOpacityDelta = 0;
    child->UpdateVisualAnimFlag();
    EXPECT_FALSE(child->m_gameFlags & ORB::gofVisualAnim);

    // Without an entity nothing is animated.
    child->SetGameFlags(ORB::gofAnimated);
    child->UpdateAnimatedFlag();
    EXPECT_FALSE(child->m_gameFlags & ORB::gofAnimated);
}

TEST_F(GameObject, ExtensionDiffersFromDefault)
{
    Obj* p = Make(MakeClass("D"), Point(1, 1));
    ORB::GameObjectEx* pEx = p->GetExForWrite();
    ASSERT_NE(pEx, nullptr);
    // The record took the object's state when it was made. That one difference is evened out
    // first, so the rest can be compared with the default.
    pEx->m_BaseChannel.state = ORB::g_DefaultGameObjectEx.m_BaseChannel.state;
    EXPECT_FALSE(pEx->DiffersFromDefault());
    // Each entry changes a single field, so a field left out of the comparison fails its own row.
    // The look-at pointer only has to be non-null and is never followed.
    const std::function<void(ORB::GameObjectEx&)> changes[] = {
        [](ORB::GameObjectEx& e) { e.m_ptPrevPos = Point(1, 2); },
        [](ORB::GameObjectEx& e) { e.m_PrevOrientation[3] = 5; },
        [](ORB::GameObjectEx& e) { e.m_timeOpacityDelta = 1; },
        [](ORB::GameObjectEx& e) { e.m_colors[2] = 0; },
        [](ORB::GameObjectEx& e) { e.m_animSpeedModifier = 50; },
        [](ORB::GameObjectEx& e) { e.m_BaseChannel.speed[0] = 50; },
        [](ORB::GameObjectEx& e) { e.m_pLookatData = &e; },
        [](ORB::GameObjectEx& e) { e.m_idMaterial = TAV::StrID("Stone"); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        // A new record for each change keeps an earlier difference from hiding a missed one.
        ORB::GameObjectEx e;
        changes[i](e);
        EXPECT_TRUE(e.DiffersFromDefault());
    }
}

TEST_F(GameObject, PathComponentRoundTripsAndRetakesItsLock)
{
    // Static, so that the lambdas below can count without capturing anything.
    static int nWaits, nTakes;
    // Statics outlive the test body, so a repeated run in the same process has to start them at
    // zero again.
    nWaits = nTakes = 0;
    m_movement.waitPathSearch = [](Obj*) { ++nWaits; };
    m_movement.takeDestinationLock = [](Obj*) { ++nTakes; };
    ORB::ClassRecord* pClass = MakeClass("Walker", ORB::cfComponentPath);
    Obj* src = Make(pClass, Point(1, 1));
    ORB::ComponentPath* a = src->GetComponentPath();
    // The registered bit, the destlock bit and class 3 in the low bits share one word; the read is
    // expected to keep all but the registered bit.
    a->m_uFlags = ORB::nPathRegistered | ORB::pfmDestlock | 3;
    a->m_ptRequestPos = Point(5, 6, -7);
    a->m_vDests = {Point(1, 2, 3), Point(4, 5)};
    a->m_vPath = {Point(9, 9, 9)};
    a->m_nMaxRange = 11;
    a->m_nSpeed = 8;
    // A value with the top bit set, so it reads as negative and shows that all 32 bits survive.
    a->m_nMoveSpeed = int32_t(0xDEADBEEF);
    a->m_nMaxSleepTime = 22;
    a->m_ptSidestep = Point(30, 40, 50);
    a->m_nCollisionRadius = 33;
    a->m_nDestlockRadius = 44;
    // Set although it is not stored; the size check below would notice if it were.
    a->m_pathBox = TAV::Box(Point(9, 9), Point(10, 10));

    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 4096);
    {
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("test"), 1), nullptr);
        ASSERT_EQ(src->PersistComponentPath(pStream.Get()), nullptr);
    }
    // Writing first waits for a running path search, once, so that the stored path is settled.
    EXPECT_EQ(nWaits, 1);
    // Header 12, marker reference 4, 4 + 8 + 1 + 2 + 3 + 2 int32, two counts and three points:
    // the path box is not stored.
    EXPECT_EQ(pBlock->GetSize(), 12u + 4 + 4 * (4 + 8 + 1 + 2 + 3 + 2) + 8 + 3 * 12);

    Obj* dst = Make(pClass, Point(1, 1));
    TAV::RefPtr<TAV::IPersistStream> pStream;
    ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("test")), nullptr);
    ASSERT_EQ(dst->PersistComponentPath(pStream.Get()), nullptr);
    const ORB::ComponentPath* b = dst->GetComponentPath();
    EXPECT_EQ(b->m_uFlags, ORB::pfmDestlock | 3);  // the registration is taken again, not kept as a bit
    // A stored destlock bit makes the read take the destination lock again through the movement
    // hook, exactly once.
    EXPECT_EQ(nTakes, 1);
    EXPECT_EQ(b->m_ptRequestPos, Point(5, 6, -7));
    EXPECT_EQ(b->m_vDests, a->m_vDests);
    EXPECT_EQ(b->m_vPath, a->m_vPath);
    EXPECT_EQ(b->m_nMaxRange, 11);
    EXPECT_EQ(b->m_nSpeed, 8);
    EXPECT_EQ(b->m_nMoveSpeed, int32_t(0xDEADBEEF));
    EXPECT_EQ(b->m_nMaxSleepTime, 22);
    EXPECT_EQ(b->m_ptSidestep, Point(30, 40, 50));
    EXPECT_EQ(b->m_nCollisionRadius, 33);
    EXPECT_EQ(b->m_nDestlockRadius, 44);
    // Defaults the stored form does not overwrite.
    EXPECT_EQ(b->m_nRotation, 300);
    EXPECT_EQ(b->m_nZTolerance, 50);

    // A count beyond the data ends at the stream's end instead of reserving it.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(pBlock->GetData()),
                               static_cast<const uint8_t*>(pBlock->GetData()) + 12 + 4 + 16);
    // Appended after the header, the marker reference and four int32, these bytes are a
    // little-endian count of 0x7FFFFFFF, about two billion points, with no data behind it.
    for (uint8_t u : {0xFF, 0xFF, 0xFF, 0x7F})
        bytes.push_back(u);
    TAV::RefPtr<TAV::IBlock> pShort;
    TAV::CreateStaticMemBlock(pShort, bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pShort, TAV::ClassTag("test")), nullptr);
    EXPECT_NE(dst->PersistComponentPath(pStream.Get()), nullptr);
    // The destinations from the successful read are gone as well, so a failed read leaves no old
    // points behind.
    EXPECT_TRUE(dst->GetComponentPath()->m_vDests.empty());
}

TEST_F(GameObject, FreeReleasesThePathBuffers)
{
    Obj* p = Make(MakeClass("Walker", ORB::cfComponentPath), Point(1, 1));
    ORB::ComponentPath* c = p->GetComponentPath();
    c->m_vDests = {Point(1, 2), Point(3, 4)};
    c->m_vPath = {Point(5, 6)};
    // Called directly, without Destroy or the garbage. The vectors live inside the component
    // block, so Free has to release their heap buffers itself.
    p->Free();
    // Capacity and not size is checked, because a cleared vector may keep its buffer.
    EXPECT_EQ(c->m_vDests.capacity(), 0u);
    EXPECT_EQ(c->m_vPath.capacity(), 0u);
    EXPECT_FALSE(p->IsLive());
}

// Stands in for the object persistence: an object is its 1-based index in s_refObjects.
std::vector<Obj*> s_refObjects;
// Writes 0 for null and otherwise the position plus one. An object not in the list gets a number
// one past the last, for example 5 with four entries, which reads back as null like every number
// out of range.
const char* PersistRefByIndex(TAV::IPersistStream* pStream, Obj*& pObject)
{
    int32_t n = 0;
    if (pStream->IsWriting() && pObject)
        n = int32_t(std::find(s_refObjects.begin(), s_refObjects.end(), pObject) - s_refObjects.begin()) + 1;
    if (const char* szErr = pStream->Persist(n))
        return szErr;
    if (!pStream->IsWriting())
        pObject = n > 0 && n <= int32_t(s_refObjects.size()) ? s_refObjects[size_t(n - 1)] : nullptr;
    return nullptr;
}

TEST_F(GameObject, PathComponentReadDropsForeignClassesAndMarkers)
{
    // The hook is global, so the old function is kept and put back at the end for the tests that
    // follow.
    const auto saved = ORB::g_pfnPersistGameObjectRef;
    ORB::g_pfnPersistGameObjectRef = PersistRefByIndex;
    ORB::ClassRecord* pWalker = MakeClass("Walker", ORB::cfComponentPath);
    // Made with efDestlock, the enum flag that lets an object serve as a marker; tree below lacks
    // it.
    Obj* marker = Make(MakeClass("Destlock", ORB::cfComponentCustomData, ORB::efDestlock), Point(5, 5));
    Obj* tree = Make(MakeClass("Tree"), Point(6, 6));
    Obj* src = Make(pWalker, Point(1, 1));
    Obj* dst = Make(pWalker, Point(1, 1));
    // The order fixes the stored numbers: marker 1, tree 2, src 3, dst 4.
    s_refObjects = {marker, tree, src, dst};
    // The checks belong to the read: src stores what it is given, and dst drops what does not fit.
    // A class of 6 is the highest kept; 7 and 255 become 0 without losing the marker or the other
    // flags. In the last row the reference resolves to dst itself.
    struct Case {
        const char* szName;
        uint32_t uClass;
        Obj* pMarker;
        uint32_t uClassRead;
        Obj* pMarkerRead;
    } cases[] = {
        {"a class and a marker are kept", 6, marker, 6, marker},
        {"a class above 6 reads as 0", 7, marker, 0, marker},
        {"the class byte 255 reads as 0", 255, nullptr, 0, nullptr},
        {"an object without efDestlock is no marker", 2, tree, 2, nullptr},
        {"the unit cannot be its own marker", 2, dst, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ORB::ComponentPath* a = src->GetComponentPath();
        // The class shares the word with the mode bits, so the comparison after the read also
        // shows that pfmDestlockSmart survives a dropped class.
        a->m_uFlags = ORB::pfmDestlockSmart | c.uClass;
        a->m_pDestlockObj = c.pMarker;
        TAV::RefPtr<TAV::IBlock> pBlock;
        TAV::CreateMemBlock(pBlock, 4096);
        {
            TAV::RefPtr<TAV::IPersistStream> pStream;
            ASSERT_EQ(TAV::OpenPersistWriteStream(pStream, pBlock, TAV::ClassTag("test"), 1), nullptr);
            ASSERT_EQ(src->PersistComponentPath(pStream.Get()), nullptr);
        }
        TAV::RefPtr<TAV::IPersistStream> pStream;
        ASSERT_EQ(TAV::OpenPersistReadStream(pStream, pBlock, TAV::ClassTag("test")), nullptr);
        ASSERT_EQ(dst->PersistComponentPath(pStream.Get()), nullptr);
        EXPECT_EQ(dst->GetComponentPath()->m_uFlags, ORB::pfmDestlockSmart | c.uClassRead);
        EXPECT_EQ(dst->GetComponentPath()->m_pDestlockObj, c.pMarkerRead);
    }
    // After the last row src still names dst as its marker. The links are cut so that the
    // fixture's teardown starts without them.
    src->GetComponentPath()->m_pDestlockObj = nullptr;
    dst->GetComponentPath()->m_pDestlockObj = nullptr;
    ORB::g_pfnPersistGameObjectRef = saved;
}

}  // namespace
