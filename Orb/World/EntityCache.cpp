// The entity records' persisted forms and the binary entity cache body, with the reader's checks of untrusted data.
#include "Orb/World/EntityCache.h"
#include "Tav/FS/fsFileOps.h"

#include "Orb/Script/luaState.h"
#include "Orb/World/Entity.h"
#include "Orb/World/EntityQueries.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_set>

namespace ORB {

// Saves and restores the whole set of entity tables as one binary body. Each Persist method
// handles both directions: it walks its fields in a fixed order and the stream decides whether
// they are written or filled, so the order of the calls is the file layout. A read goes into a
// fresh EntityTables, with a thread-local ReadContext giving the nested records the table sizes to
// check against and tracking the objects the stream creates. Only a body that passes every check
// is swapped into g_EntityTables, after which derived data is rebuilt.
const char g_szErrEntityVersion[] = "Entity binary file version mismatch, loading cancelled!";
const char g_szEntityCachePath[] = "BinAssets/entities.dat";

// Entities and states are read through PersistRef, where the stream itself creates the object.
// Surfaces, surface triangles and animation masks have no registrar here because they are
// persisted in place, inside their owners.
static TAV::PersistRegistrar<Entity> s_RegEntity;
static TAV::PersistRegistrar<Entity::Attach> s_RegAttach;
static TAV::PersistRegistrar<Entity::State> s_RegState;
static TAV::PersistRegistrar<Entity::State::TMtlPair> s_RegMtl;
static TAV::PersistRegistrar<Entity::State::LOD> s_RegLod;

namespace {

// What a read has produced so far: the fresh tables it fills, the objects the stream created
// (owned here until a record adopts them) and the nesting of entities inside entities.
struct ReadContext {
    // The two counts below are filled by PersistBody as soon as the matching table is read.
    // Records that come later in the stream compare their own sizes with them.
    EntityTables* m_pTables = nullptr;
    size_t m_uSpotTypeCount = 0;
    size_t m_uStateNameCount = 0;
    std::vector<TAV::IPersistent*> m_Created;
    std::unordered_set<TAV::IPersistent*> m_Known;
    std::unordered_set<TAV::IPersistent*> m_Adopted;
    int m_nDepth = 0;

    // Frees whatever no record took over. That covers everything left by a failed read, and after
    // a good one the separate mesh state copies, which Entity::Persist only compares and never
    // adopts.
    ~ReadContext()
    {
        for (TAV::IPersistent* p : m_Created)
            if (!m_Adopted.count(p))
                delete p;
    }
};
// Persist methods receive nothing but the stream, so they reach the read's context through this
// pointer. It is null while writing and when a record is read outside PersistEntities; the checks
// that need the context are then skipped or use the global tables.
thread_local ReadContext* t_pRead = nullptr;

// An entity holds at most three parents; a cache nesting deeper than this is not one we wrote
// for any sane inheritance and would only use up the stack.
constexpr int kMaxEntityNesting = 32;

const char* Invalid(const char* szWhat)
{
    return TAV::FormatError(TAV::g_szErrInvalidFormat, "entity cache: %s", szWhat);
}

bool Reading(TAV::IPersistStream* s)
{
    return !s->IsWriting();
}

// One object reference of class T (or none). A reader records objects the stream creates.
template <class T>
const char* PersistRef(TAV::IPersistStream* s, T*& p)
{
    // The stream works on the base class, so the pointer takes a detour through pObj. When
    // writing, p is left as it was.
    TAV::IPersistent* pObj = p;
    const char* szErr = s->PersistObject(pObj);
    // The object is recorded before the error is looked at, so one created by a failing call is
    // still freed. The stream may hand out the same object again for a later reference; m_Known
    // keeps it from entering the list, and being deleted, twice.
    if (Reading(s) && pObj && t_pRead && t_pRead->m_Known.insert(pObj).second)
        t_pRead->m_Created.push_back(pObj);
    if (szErr)
        return szErr;
    if (Reading(s)) {
        // An object of the wrong class leaves p null and fails the read. It is already in
        // m_Created, so the context still frees it.
        p = dynamic_cast<T*>(pObj);
        if (pObj && !p)
            return Invalid("an object of another class where a state or entity belongs");
    }
    return nullptr;
}

// A reader takes ownership of an object the stream created; the same object twice is refused.
const char* Adopt(TAV::IPersistent* p)
{
    // A null reference has no owner to record, and without a context nothing is tracked, so both
    // succeed.
    if (!p || !t_pRead)
        return nullptr;
    // A second adoption would give two owners that each delete the object. Refusing it here stops
    // the caller before it stores the pointer.
    if (!t_pRead->m_Adopted.insert(p).second)
        return Invalid("one object owned twice");
    return nullptr;
}

}  // namespace

// Names use the stream's own name table, apart from the objects it numbers.
const char* PersistName(TAV::IPersistStream* s, TAV::StrID& name)
{
    return TAV::PersistStrID(s, name);
}

namespace {

const char* PersistString(TAV::IPersistStream* s, std::string& text)
{
    // Stored as a 32-bit length followed by the bare bytes, with no terminator.
    uint32_t uLen = uint32_t(text.size());
    if (const char* szErr = s->Persist(uLen))
        return szErr;
    if (!Reading(s))
        return s->PersistRaw(text.data(), uLen);
    text.clear();
    // The length comes from the data, so the text grows by at most 4096 bytes per successful read
    // instead of being reserved up front. A length of 10000 is read as 4096, 4096 and 1808 bytes;
    // a length beyond the end of the data fails at the first chunk that can't be read.
    while (text.size() < uLen) {
        char buf[4096];
        uint32_t n = std::min<uint32_t>(uint32_t(sizeof(buf)), uLen - uint32_t(text.size()));
        if (const char* szErr = s->PersistRaw(buf, n))
            return szErr;
        text.append(buf, n);
    }
    return nullptr;
}

const char* PersistPoint(TAV::IPersistStream* s, TAV::Point& p)
{
    if (const char* szErr = s->Persist(p.x))
        return szErr;
    if (const char* szErr = s->Persist(p.y))
        return szErr;
    return s->Persist(p.z);
}

const char* PersistBox(TAV::IPersistStream* s, TAV::Box& b)
{
    if (const char* szErr = PersistPoint(s, b.min))
        return szErr;
    return PersistPoint(s, b.max);
}

// A count followed by its elements; a reader appends element by element so that memory follows
// the data actually present.
template <class C, class T, class Fn>
const char* PersistArray(TAV::IPersistStream* s, std::vector<T>& v, Fn&& fn)
{
    // C sets the width and sign of the stored count, so it is part of the layout. Changing it for
    // one array shifts every field that follows.
    C count = C(v.size());
    if (const char* szErr = s->Persist(count))
        return szErr;
    if (Reading(s)) {
        // Can only be true for a signed C. A huge unsigned count isn't refused here, but ends at
        // the first element the stream can't deliver.
        if (int64_t(count) < 0)
            return Invalid("a negative count");
        v.clear();
        for (C i = 0; i < count; ++i) {
            v.emplace_back();
            if (const char* szErr = fn(v.back()))
                return szErr;
        }
        return nullptr;
    }
    for (T& e : v)
        if (const char* szErr = fn(e))
            return szErr;
    return nullptr;
}

const char* PersistNames(TAV::IPersistStream* s, std::vector<TAV::StrID>& v)
{
    return PersistArray<uint32_t>(s, v, [&](TAV::StrID& n) { return PersistName(s, n); });
}

}  // namespace

// ---- Records ----

const char* Entity::Surface::Persist(TAV::IPersistStream* s)
{
    if (const char* szErr = s->Persist(m_uType))
        return szErr;
    for (TAV::Point& p : m_Corners)
        if (const char* szErr = PersistPoint(s, p))
            return szErr;
    return nullptr;
}

const char* Entity::Attach::Persist(TAV::IPersistStream* s)
{
    // The four packed words are stored as they are, so the bit layout of Attach is also the file
    // layout.
    for (uint32_t& w : m_uWords)
        if (const char* szErr = s->Persist(w))
            return szErr;
    if (Reading(s) && t_pRead) {
        // The indices are compared with the item lists of the tables being read, not the global
        // ones. This needs PersistBody to read every spot pool before the first entity.
        // kNoTransform is exempt because it means that the spot has no matrix.
        const EntityTables& t = *t_pRead->m_pTables;
        if (BoneIndex() >= t.m_BoneNames.m_Items.size() || NameIndex() >= t.m_SpotNames.m_Items.size() ||
            NoteIndex() >= t.m_SpotNotes.m_Items.size() || PositionIndex() >= t.m_SpotPositions.m_Items.size() ||
            AxisIndex() >= t.m_SpotAxes.m_Items.size() ||
            (TransformIndex() != kNoTransform && TransformIndex() >= t.m_SpotTransforms.m_Items.size()))
            return Invalid("a spot indexing beyond the spot tables");
    }
    return nullptr;
}

const char* Entity::AnimMask::Persist(TAV::IPersistStream* s)
{
    if (const char* szErr = PersistName(s, m_Name))
        return szErr;
    // Only the name and weight of a bone are stored; m_nBoneIndex keeps its initial 0 after a
    // read.
    return PersistArray<uint32_t>(s, m_Bones, [&](Bone& b) -> const char* {
        if (const char* szErr = PersistName(s, b.m_Name))
            return szErr;
        return s->Persist(b.m_nWeight);
    });
}

const char* Entity::State::TMtlPair::Persist(TAV::IPersistStream* s)
{
    if (const char* szErr = PersistName(s, m_Id))
        return szErr;
    return PersistString(s, m_File);
}

const char* Entity::State::LOD::Persist(TAV::IPersistStream* s)
{
    if (const char* szErr = PersistString(s, m_MeshFile))
        return szErr;
    if (const char* szErr = s->Persist(m_uDistance))
        return szErr;
    if (const char* szErr = s->Persist(m_uIndex))
        return szErr;
    return PersistArray<uint32_t>(s, m_Materials, [&](TMtlPair& m) { return m.Persist(s); });
}

const char* Entity::State::Surfaces::Persist(TAV::IPersistStream* s)
{
    // The number of lists isn't stored, so a different kSurfaceListCount changes the layout and
    // needs a new body version. Each list is followed directly by its hash.
    for (int t = 0; t < kSurfaceListCount; ++t) {
        if (const char* szErr = PersistArray<int32_t>(s, m_Lists[t], [&](Surface& f) { return f.Persist(s); }))
            return szErr;
        if (const char* szErr = s->Persist(m_uHashes[t]))
            return szErr;
    }
    if (const char* szErr = PersistBox(s, m_Box))
        return szErr;
    if (const char* szErr = s->Persist(m_uTypeMask))
        return szErr;
    if (const char* szErr = s->Persist(m_nRadius))
        return szErr;
    if (const char* szErr = PersistArray<int32_t>(s, m_Spheres, [&](CollisionSphere& c) -> const char* {
            for (int32_t* p : {&c.x, &c.y, &c.z, &c.nRadius})
                if (const char* szErr2 = s->Persist(*p))
                    return szErr2;
            return nullptr;
        }))
        return szErr;
    // The three axes come before the centre, unlike the order in which the struct declares them.
    return PersistArray<int32_t>(s, m_Boxes, [&](CollisionBox& b) -> const char* {
        for (TAV::Point& a : b.m_Axes)
            if (const char* szErr2 = PersistPoint(s, a))
                return szErr2;
        return PersistPoint(s, b.m_Centre);
    });
}

const char* Entity::State::Persist(TAV::IPersistStream* s)
{
    if (const char* szErr = s->Persist(m_uFlags))
        return szErr;
    if (const char* szErr = PersistName(s, m_Name))
        return szErr;
    if (const char* szErr = PersistName(s, m_MeshRef))
        return szErr;
    if (const char* szErr = PersistArray<uint32_t>(s, m_LODs, [&](LOD& l) { return l.Persist(s); }))
        return szErr;
    // Streams of version 0 carry two more words here. They are read and dropped, which keeps the
    // fields after them in step.
    if (s->m_uVersion == 0) {
        uint32_t uIgnored[2] = {};
        for (uint32_t& u : uIgnored)
            if (const char* szErr = s->Persist(u))
                return szErr;
    }
    if (const char* szErr = PersistString(s, m_AnimFile))
        return szErr;
    if (const char* szErr = s->Persist(m_nStepLength))
        return szErr;
    if (const char* szErr = PersistPoint(s, m_StepVector))
        return szErr;
    if (const char* szErr = s->Persist(m_uFirstSpot))
        return szErr;
    if (const char* szErr = s->Persist(m_uEndSpot))
        return szErr;
    // Only a flag says whether ranges follow; their number isn't stored.
    bool bRanges = !m_SpotRanges.empty();
    if (const char* szErr = s->Persist(bRanges))
        return szErr;
    if (bRanges) {
        // A reader expects one range per spot type, so a non-empty m_SpotRanges must have exactly
        // that many entries when it is written. With 12 spot types, the reader takes 12 pairs,
        // which is why the spot types must precede the entities in the body.
        size_t uCount = Reading(s) ? (t_pRead ? t_pRead->m_uSpotTypeCount : g_SpotTypes.size()) : m_SpotRanges.size();
        if (Reading(s))
            m_SpotRanges.clear();
        for (size_t i = 0; i < uCount; ++i) {
            if (Reading(s))
                m_SpotRanges.emplace_back(0, 0);
            if (const char* szErr = s->Persist(m_SpotRanges[i].first))
                return szErr;
            if (const char* szErr = s->Persist(m_SpotRanges[i].second))
                return szErr;
        }
    }
    for (int32_t* p : {&m_nSingleSpotType, &m_nSingleSpotIndex, &m_nDuration, &m_nActionMoment, &m_nSpeed})
        if (const char* szErr = s->Persist(*p))
            return szErr;
    if (const char* szErr = PersistName(s, m_Reserved))
        return szErr;
    if (const char* szErr = PersistPoint(s, m_SphereCentre))
        return szErr;
    if (const char* szErr = s->Persist(m_nSphereRadius))
        return szErr;
    if (const char* szErr = PersistBox(s, m_Box))
        return szErr;
    for (int32_t* p : {&m_nWidth, &m_nDepth, &m_nSortKey})
        if (const char* szErr = s->Persist(*p))
            return szErr;
    // The optional surfaces are stored as a count of 0 or 1, with the record itself following when
    // it is 1.
    int32_t nSurfaces = m_pSurfaces ? 1 : 0;
    if (const char* szErr = s->Persist(nSurfaces))
        return szErr;
    if (nSurfaces != 0 && nSurfaces != 1)
        return Invalid("a surfaces flag other than 0 or 1");
    // A read replaces the previous surfaces first, so the record is then filled into a new object,
    // or skipped when the flag is 0.
    if (Reading(s))
        m_pSurfaces.reset(nSurfaces ? new Surfaces : nullptr);
    if (m_pSurfaces)
        if (const char* szErr = m_pSurfaces->Persist(s))
            return szErr;
    if (const char* szErr = PersistArray<uint32_t>(s, m_Moments, [&](Moment& m) -> const char* {
            if (const char* szErr2 = PersistName(s, m.m_Type))
                return szErr2;
            return s->Persist(m.m_nTime);
        }))
        return szErr;
    if (const char* szErr = s->Persist(m_bTerrainDecal))
        return szErr;
    if (const char* szErr = s->Persist(m_bLooping))
        return szErr;
    return s->Persist(m_nStepMode);
}

// Spot fields of a state read from a cache must stay inside the entity's spot array.
static const char* CheckStateSpots(const Entity::State& st, size_t uSpots, size_t uSpotTypes)
{
    // The end is exclusive: with 5 spots, an end of 5 passes and 6 is refused, and equal first and
    // end mean no spots.
    if (st.m_uFirstSpot > st.m_uEndSpot || st.m_uEndSpot > uSpots)
        return Invalid("a state's spots beyond the spot array");
    for (const Entity::State::SpotRange& r : st.m_SpotRanges)
        if (r.first > r.second || r.second > uSpots)
            return Invalid("a spot range beyond the spot array");
    // This is an index and not an end, so with 5 spots the highest value allowed is 4. The value
    // -1 stands for no single spot.
    if (st.m_nSingleSpotIndex < -1 || (st.m_nSingleSpotIndex >= 0 && size_t(st.m_nSingleSpotIndex) >= uSpots))
        return Invalid("a single spot beyond the spot array");
    if (st.m_nSingleSpotType < -1 || (st.m_nSingleSpotType >= 0 && size_t(st.m_nSingleSpotType) >= uSpotTypes))
        return Invalid("a single spot of an unknown spot type");
    if (st.m_nSpeed <= 0)
        return Invalid("a state speed of 0 or less");
    return nullptr;
}

const char* Entity::Persist(TAV::IPersistStream* s)
{
    const bool bRead = Reading(s);
    // Parents are read inside the entity that refers to them, so each generation adds a level of
    // recursion. The 32nd nested entity is still read and the 33rd is refused.
    if (bRead && t_pRead && ++t_pRead->m_nDepth > kMaxEntityNesting)
        return Invalid("entities nested too deeply");
    // Lowers the depth on every return below, so that siblings and later registry entries don't
    // add up.
    struct DepthGuard {
        bool b;
        ~DepthGuard()
        {
            if (b && t_pRead)
                --t_pRead->m_nDepth;
        }
    } guard{bRead};

    if (const char* szErr = PersistName(s, m_Name))
        return szErr;
    // Holds a place in the layout: an empty name is written, and a name that is read is dropped.
    TAV::StrID reserved;
    if (const char* szErr = PersistName(s, reserved))
        return szErr;
    State* pDefault = m_pDefaultState.get();
    if (const char* szErr = PersistRef(s, pDefault))
        return szErr;
    // Adoption comes before the unique_ptr takes the state. If the state already has an owner, the
    // function returns without creating a second one. A null default state is accepted.
    if (bRead) {
        if (const char* szErr = Adopt(pDefault))
            return szErr;
        m_pDefaultState.reset(pDefault);
    }
    if (const char* szErr = s->Persist(m_nOwnStates))
        return szErr;
    if (const char* szErr = s->Persist(m_nStateMapSize))
        return szErr;
    if (const char* szErr = s->Persist(m_nParents))
        return szErr;
    if (bRead) {
        if (m_nOwnStates < 0 || m_nParents < 0 || m_nParents > kMaxParents)
            return Invalid("a negative state count or more than three parents");
        if (m_nStateMapSize < 0 || (t_pRead && size_t(m_nStateMapSize) > t_pRead->m_uStateNameCount))
            return Invalid("a state map longer than the state names");
        m_States.clear();
        // The array has no count of its own; its length is the own states plus one mesh state per
        // parent, so m_States must have exactly that size when written. The sum is made in 64 bits
        // because an own state count near INT32_MAX plus 3 would overflow 32.
        for (int64_t i = 0; i < int64_t(m_nOwnStates) + m_nParents; ++i) {
            m_States.emplace_back();
            if (const char* szErr = m_States.back().Persist(s))
                return szErr;
        }
    } else {
        for (State& st : m_States)
            if (const char* szErr = st.Persist(s))
                return szErr;
    }
    if (const char* szErr = s->Persist(m_nValidStates))
        return szErr;
    if (const char* szErr = s->Persist(m_bOnlyDefaultState))
        return szErr;
    // An entity with only the default state stores no map, and a reader empties its own to match.
    // Otherwise m_nStateMapSize values follow, so the map must have that length when written.
    if (!m_bOnlyDefaultState) {
        if (bRead) {
            m_StateMap.clear();
            for (int32_t i = 0; i < m_nStateMapSize; ++i) {
                int32_t v = 0;
                if (const char* szErr = s->Persist(v))
                    return szErr;
                // Negative values refer to parents and positive ones to entries of m_States. With
                // 4 own states and 1 parent the array has 5 entries, so -1 to 5 pass.
                if (v > int32_t(m_States.size()) || v < -m_nParents)
                    return Invalid("a state map value naming no state or parent");
                m_StateMap.push_back(v);
            }
        } else {
            for (int32_t& v : m_StateMap)
                if (const char* szErr = s->Persist(v))
                    return szErr;
        }
    } else if (bRead) {
        m_StateMap.clear();
    }
    // Version 0 streams have no fade distances; the entity then keeps the values it was
    // constructed with.
    if (s->m_uVersion != 0) {
        if (const char* szErr = s->Persist(m_uFadeIn))
            return szErr;
        if (const char* szErr = s->Persist(m_uFadeOut))
            return szErr;
    }
    if (const char* szErr = PersistArray<int32_t>(s, m_Spots, [&](Attach& a) { return a.Persist(s); }))
        return szErr;
    if (const char* szErr = PersistBox(s, m_SurfacesBox))
        return szErr;
    if (const char* szErr = s->Persist(m_nMaxRadius))
        return szErr;
    if (const char* szErr = s->Persist(m_nReserved1))
        return szErr;
    if (const char* szErr = s->Persist(m_bReserved2))
        return szErr;
    if (const char* szErr = s->Persist(m_nReserved3))
        return szErr;
    if (const char* szErr = s->Persist(m_bFinalized))
        return szErr;
    if (const char* szErr = s->Persist(m_bHasOccluders))
        return szErr;
    if (const char* szErr = s->Persist(m_nReserved4))
        return szErr;
    if (const char* szErr = s->Persist(m_uSurfaceTypeMask))
        return szErr;
    if (const char* szErr = PersistString(s, m_DescriptionPath))
        return szErr;
    if (const char* szErr = s->Persist(m_nReserved5))
        return szErr;
    // All kMaxParents slots are stored, used or not, so the layout doesn't depend on m_nParents.
    for (Parent& p : m_Parents) {
        if (const char* szErr = PersistRef(s, p.m_pEntity))
            return szErr;
        State* pMesh = p.m_pMeshState;
        if (const char* szErr = PersistRef(s, pMesh))
            return szErr;
        if (bRead) {
            // The state travels as a separate copy; the entity points at its equal in the array,
            // as one loaded from a description does.
            p.m_pMeshState = nullptr;
            for (State& st : m_States)
                if (pMesh && st.m_Name == pMesh->m_Name && st.m_MeshRef == pMesh->m_MeshRef) {
                    // This points into the vector's storage, so m_States must not grow or be
                    // reassigned afterwards without setting the pointer again.
                    p.m_pMeshState = &st;
                    break;
                }
        }
        if (const char* szErr = PersistString(s, p.m_Name))
            return szErr;
    }
    if (const char* szErr = PersistArray<int32_t>(s, m_AnimMasks, [&](AnimMask& m) { return m.Persist(s); }))
        return szErr;
    if (!bRead)
        return nullptr;

    // The states precede the spots in the stream, so their spot fields can only be checked here,
    // once m_Spots has its final size.
    size_t uSpotTypes = t_pRead ? t_pRead->m_uSpotTypeCount : g_SpotTypes.size();
    if (m_pDefaultState)
        if (const char* szErr = CheckStateSpots(*m_pDefaultState, m_Spots.size(), uSpotTypes))
            return szErr;
    for (const State& st : m_States)
        if (const char* szErr = CheckStateSpots(st, m_Spots.size(), uSpotTypes))
            return szErr;
    if (m_nValidStates < 0)
        m_nValidStates = 0;
    return nullptr;
}

// ---- Body ----

namespace {

// Swaps member by member because the deleted copy operations rule out std::swap on the whole
// struct. A table added to EntityTables must be added here too, or a loaded one is destroyed
// together with the old set.
void SwapTables(EntityTables& a, EntityTables& b)
{
    std::swap(a.m_Registry, b.m_Registry);
    std::swap(a.m_EntityNames, b.m_EntityNames);
    std::swap(a.m_StateNames, b.m_StateNames);
    std::swap(a.m_SpotTypes, b.m_SpotTypes);
    std::swap(a.m_SpotTypeNames, b.m_SpotTypeNames);
    std::swap(a.m_SpotNames, b.m_SpotNames);
    std::swap(a.m_SpotNotes, b.m_SpotNotes);
    std::swap(a.m_BoneNames, b.m_BoneNames);
    std::swap(a.m_SpotPositions, b.m_SpotPositions);
    std::swap(a.m_SpotAxes, b.m_SpotAxes);
    std::swap(a.m_SpotTransforms, b.m_SpotTransforms);
    std::swap(a.m_nOriginSpotType, b.m_nOriginSpotType);
    std::swap(a.m_EntitySurfacesBox, b.m_EntitySurfacesBox);
    std::swap(a.m_nMaxSurfacesRadius, b.m_nMaxSurfacesRadius);
    std::swap(a.m_nMaxEntityRadius, b.m_nMaxEntityRadius);
    std::swap(a.m_nDefaultState, b.m_nDefaultState);
}

// Every parent must be a registered entity and no chain may lead back to where it started.
const char* CheckParents(const EntityTables& t)
{
    // An unregistered parent has no owner, so the read context would delete it and leave the child
    // with a dangling pointer.
    std::unordered_set<const Entity*> registered;
    for (const auto& entry : t.m_Registry.m_Entries)
        registered.insert(entry.second);
    for (const auto& entry : t.m_Registry.m_Entries)
        for (const Entity::Parent& p : entry.second->m_Parents)
            if (p.m_pEntity && !registered.count(p.m_pEntity))
                return Invalid("a parent that is not a registered entity");
    // Depth-first walk with three colours: meeting an entity still on the path is a loop.
    std::unordered_map<const Entity*, int> colour;
    for (const auto& entry : t.m_Registry.m_Entries) {
        std::vector<std::pair<const Entity*, int>> stack{{entry.second, 0}};
        // Colour 0 is unseen, 1 is on the current path and 2 is finished. An entity already
        // finished as someone's parent needs no second walk.
        if (colour[entry.second] == 2)
            continue;
        colour[entry.second] = 1;
        while (!stack.empty()) {
            // Both names refer to the top stack element, so the colour is set before pop_back and
            // neither is used after emplace_back, which may move the stack.
            auto& [pEntity, nNext] = stack.back();
            if (nNext >= kMaxParents) {
                colour[pEntity] = 2;
                stack.pop_back();
                continue;
            }
            const Entity* pParent = pEntity->m_Parents[nNext++].m_pEntity;
            if (!pParent)
                continue;
            // If A has parent B and B has parent A, both are 1 when A turns up again, which is
            // refused, as is an entity that is its own parent. A grandparent shared by two
            // branches is 2 by the second visit and passes.
            int& c = colour[pParent];
            if (c == 1)
                return Invalid("a looping parent chain");
            if (c == 0) {
                c = 1;
                stack.emplace_back(pParent, 0);
            }
        }
    }
    return nullptr;
}

const char* PersistPoints(TAV::IPersistStream* s, PointPool& pool)
{
    return PersistArray<uint32_t>(s, pool.m_Items, [&](TAV::Point& p) { return PersistPoint(s, p); });
}

const char* PersistNamePool(TAV::IPersistStream* s, NamePool& pool)
{
    return PersistNames(s, pool.m_Items);
}

// The body fields in order, over one set of tables.
const char* PersistBody(TAV::IPersistStream* s, EntityTables& t, ReadContext* pRead)
{
    // The order matters beyond the layout: state names, spot types and spot pools must all be read
    // before the entities, whose records are checked against their sizes.
    const bool bRead = Reading(s);
    if (const char* szErr = PersistNames(s, t.m_StateNames))
        return szErr;
    if (pRead)
        pRead->m_uStateNameCount = t.m_StateNames.size();
    if (const char* szErr = PersistNames(s, t.m_EntityNames))
        return szErr;

    uint32_t uTypes = uint32_t(t.m_SpotTypes.size());
    if (const char* szErr = s->Persist(uTypes))
        return szErr;
    if (bRead) {
        t.m_SpotTypes.clear();
        std::set<int32_t> numbers;
        for (uint32_t i = 0; i < uTypes; ++i) {
            TAV::StrID name;
            int32_t n = 0;
            if (const char* szErr = PersistName(s, name))
                return szErr;
            if (const char* szErr = s->Persist(n))
                return szErr;
            // Numbers that are all below uTypes and all different use each value exactly once. For
            // 3 types they must be 0, 1 and 2 in some order, so each number can index a state's
            // spot ranges.
            if (n < 0 || uint32_t(n) >= uTypes || !numbers.insert(n).second || !t.m_SpotTypes.emplace(name, n).second)
                return Invalid("a spot type number out of range or given twice");
        }
        pRead->m_uSpotTypeCount = uTypes;
    } else {
        // Written in number order, so the result doesn't depend on the iteration order of the hash
        // map.
        std::vector<std::pair<int32_t, TAV::StrID>> byNumber;
        for (const auto& e : t.m_SpotTypes)
            byNumber.emplace_back(e.second, e.first);
        std::sort(byNumber.begin(), byNumber.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& e : byNumber) {
            if (const char* szErr = PersistName(s, e.second))
                return szErr;
            if (const char* szErr = s->Persist(e.first))
                return szErr;
        }
    }
    if (const char* szErr = PersistNames(s, t.m_SpotTypeNames))
        return szErr;
    // The number of type names is stored once more after the list. A reader steps over it without
    // using the value.
    int32_t nTypeNames = int32_t(t.m_SpotTypeNames.size());
    if (const char* szErr = s->Persist(nTypeNames))
        return szErr;
    if (const char* szErr = PersistBox(s, t.m_EntitySurfacesBox))
        return szErr;
    for (int32_t* p : {&t.m_nMaxSurfacesRadius, &t.m_nMaxEntityRadius, &t.m_nOriginSpotType})
        if (const char* szErr = s->Persist(*p))
            return szErr;
    if (const char* szErr = PersistArray<uint32_t>(s, t.m_SpotTransforms.m_Items, [&](TAV::Matrix44& m) -> const char* {
            for (float& f : m.m)
                if (const char* szErr2 = s->Persist(f))
                    return szErr2;
            return nullptr;
        }))
        return szErr;
    for (NamePool* pPool : {&t.m_SpotNames, &t.m_SpotNotes, &t.m_BoneNames})
        if (const char* szErr = PersistNamePool(s, *pPool))
            return szErr;
    if (const char* szErr = PersistPoints(s, t.m_SpotAxes))
        return szErr;
    if (const char* szErr = PersistPoints(s, t.m_SpotPositions))
        return szErr;

    uint32_t uEntities = uint32_t(t.m_Registry.m_Entries.size());
    if (const char* szErr = s->Persist(uEntities))
        return szErr;
    if (!bRead) {
        for (auto& entry : t.m_Registry.m_Entries) {
            TAV::StrID name = entry.first;
            if (const char* szErr = PersistName(s, name))
                return szErr;
            if (const char* szErr = PersistRef(s, entry.second))
                return szErr;
        }
        return nullptr;
    }
    for (uint32_t i = 0; i < uEntities; ++i) {
        TAV::StrID name;
        Entity* pEntity = nullptr;
        if (const char* szErr = PersistName(s, name))
            return szErr;
        // The entity may already exist, read earlier as the parent of another entry; the reference
        // then yields that same object and only now gives it an owner.
        if (const char* szErr = PersistRef(s, pEntity))
            return szErr;
        if (!pEntity)
            return Invalid("a registry entry without an entity");
        // Set would replace the earlier entity of that name, which is already marked as adopted
        // and would then be freed by nobody.
        if (t.m_Registry.Find(name))
            return Invalid("an entity name registered twice");
        if (const char* szErr = Adopt(pEntity))
            return szErr;
        t.m_Registry.Set(name, pEntity);
    }
    // Only the item lists are stored. The lookup indexes are made from them here, so that later
    // FindOrAdd calls find the loaded entries.
    for (NamePool* pPool : {&t.m_SpotNames, &t.m_SpotNotes, &t.m_BoneNames})
        pPool->Rebuild();
    t.m_SpotAxes.Rebuild();
    t.m_SpotPositions.Rebuild();
    t.m_SpotTransforms.Rebuild();
    // The default state isn't stored either: it is the first state named "idle", or -1 when there
    // is none.
    t.m_nDefaultState = -1;
    for (size_t i = 0; i < t.m_StateNames.size() && t.m_nDefaultState < 0; ++i)
        if (strcmp(t.m_StateNames[i].c_str(), "idle") == 0)
            t.m_nDefaultState = int32_t(i);
    return CheckParents(t);
}

}  // namespace

// Writing takes g_EntityTables directly. Reading replaces them only on success, which deletes all
// previous entities, so the caller must then re-point whoever holds one. It also uses the script
// tables, and LoadEntitiesTask holds g_LuaLock around it.
const char* PersistEntities(TAV::IPersistStream* s)
{
    uint32_t uVersion = kEntityCacheBodyVersion;
    if (const char* szErr = s->Persist(uVersion))
        return szErr;
    // The body version must match exactly, unlike the stream version, whose older values the
    // records still handle.
    if (uVersion != kEntityCacheBodyVersion)
        return g_szErrEntityVersion;
    if (!Reading(s))
        return PersistBody(s, g_EntityTables, nullptr);

    EntityTables fresh;
    {
        // The context lives in this inner block so that it ends before the fresh tables do. The
        // unadopted objects are freed first, then, on a failure, the entities in the fresh
        // registry.
        ReadContext read;
        read.m_pTables = &fresh;
        ReadContext* pOuter = t_pRead;
        t_pRead = &read;
        const char* szErr = PersistBody(s, fresh, &read);
        t_pRead = pOuter;
        if (szErr)
            return szErr;  // the context frees what it made, the fresh registry its entities
    }
    SwapTables(fresh, g_EntityTables);
    // The previous entities go with the swapped-out tables; their parents are freed with them.
    g_StateNameIndex.clear();
    // Sound moments come from the script tables and aren't part of the body, so they are loaded
    // again for every new entity.
    for (auto& entry : g_EntityRegistry.m_Entries)
        Entity::LoadScriptMoments(entry.second);
    BuildEntityStatesTable("EntityStates");
    BuildEntitySpotsTable("EntitySpots");
    return nullptr;
}

const char* SaveEntitiesToFile(const char* szPath)
{
    if (const char* szErr = TAV::CheckChangeablePath(szPath))
        return szErr;
    return TAV::FS::WriteReplacingFile(szPath, [](const char* szTemp) -> const char* {
        TAV::RefPtr<TAV::IBlock> pBlock;
        if (const char* szErr = TAV::FS::Open(pBlock, szTemp, 0x2E))
            return szErr;
        TAV::RefPtr<TAV::IPersistStream> pStream;
        const char* szErr = TAV::OpenPersistWriteStream(pStream, pBlock, kEntityCacheTag, kEntityCacheStreamVersion);
        if (!szErr)
            szErr = PersistEntities(pStream.Get());
        // The stream is released before the flush, so that whatever it still writes on release is
        // included. After an error the flush is skipped and the error goes back to
        // WriteReplacingFile.
        pStream = nullptr;
        if (!szErr)
            szErr = pBlock->Flush();
        return szErr;
    });
}

const char* LoadEntitiesFromFile(TAV::RefPtr<TAV::IBlock> pBlock)
{
    TAV::RefPtr<TAV::IPersistStream> pStream;
    if (const char* szErr = TAV::OpenPersistReadStream(pStream, pBlock, kEntityCacheTag))
        return szErr;
    if (!(pStream->m_uFlags & TAV::IPersistStream::kFlagWritten))
        return TAV::FormatError(TAV::g_szErrPersist, "not an entity cache");
    // Newer streams are refused because their layout is unknown here. Older ones go on, and the
    // records branch on m_uVersion.
    if (pStream->m_uVersion > kEntityCacheStreamVersion)
        return TAV::FormatError(TAV::g_szErrInvalidFormat, "entity cache stream version %u", pStream->m_uVersion);
    return PersistEntities(pStream.Get());
}

void LoadEntitiesTask()
{
    TAV::RefPtr<TAV::IBlock> pFile;
    // A cache that can't be opened or copied isn't reported: the task ends and the current tables
    // stay.
    if (TAV::FS::Open(pFile, g_szEntityCachePath, 0x11))
        return;
    TAV::RefPtr<TAV::IBlock> pMem;
    TAV::CreateMemBlock(pMem, 64 * 1024);
    // The whole file is brought into memory before the lock is taken, so scripts don't wait for
    // the disk.
    if (TAV::CopyBlock(pFile, pMem))
        return;
    pFile = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
        LoadEntitiesFromFile(pMem);
    }
    std::lock_guard<std::recursive_mutex> lock(g_LuaLock);
    // The cache doesn't carry the override maps, so they are built here. Class records still refer
    // to the replaced entities until they are bound again by name.
    BuildAllStateMaps();
    RebindClassEntities();
}

}  // namespace ORB
