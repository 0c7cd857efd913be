// The entity model: registry, shared spot tables, state numbering, inheritance and the finishing step.
#include "Orb/World/Entity.h"

#include "Orb/Script/luaClassManager.h"
#include "Orb/World/EntityPersist.h"
#include "Tav/Core/crCaseFold.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace ORB {

// Keeps the registered entities and the name, spot and state tables they share, and answers
// queries against them. Pools and name tables hand out small indices, so a spot or state refers to
// a shared entry by number. RegisterEntity loads an entity and puts it in the registry. Finalize
// then links parents and builds the state map, and BuildStateMap afterwards fills the override map
// from it. GetState and the other lookups follow those maps from an entity into its parents. State
// numbers are positions in the shared name list, so that list must hold the names before entities
// are finalized.
EntityTables g_EntityTables;
// This and the references below are aliases for members of g_EntityTables, so a write through
// either spelling changes the same storage.
EntityRegistry& g_EntityRegistry = g_EntityTables.m_Registry;
std::vector<TAV::StrID>& g_EntityNames = g_EntityTables.m_EntityNames;
std::vector<TAV::StrID>& g_StateNames = g_EntityTables.m_StateNames;
std::unordered_map<TAV::StrID, int32_t>& g_SpotTypes = g_EntityTables.m_SpotTypes;
std::vector<TAV::StrID>& g_SpotTypeNames = g_EntityTables.m_SpotTypeNames;
NamePool& g_SpotNames = g_EntityTables.m_SpotNames;
NamePool& g_SpotNotes = g_EntityTables.m_SpotNotes;
NamePool& g_BoneNames = g_EntityTables.m_BoneNames;
PointPool& g_SpotPositions = g_EntityTables.m_SpotPositions;
PointPool& g_SpotAxes = g_EntityTables.m_SpotAxes;
MatrixPool& g_SpotTransforms = g_EntityTables.m_SpotTransforms;
int32_t& g_nOriginSpotType = g_EntityTables.m_nOriginSpotType;
TAV::Box& g_EntitySurfacesBox = g_EntityTables.m_EntitySurfacesBox;
int32_t& g_nMaxSurfacesRadius = g_EntityTables.m_nMaxSurfacesRadius;
int32_t& g_nMaxEntityRadius = g_EntityTables.m_nMaxEntityRadius;
int32_t& g_nDefaultState = g_EntityTables.m_nDefaultState;
// Derived from g_StateNames and held outside g_EntityTables. LookupStateIdx fills it on first use,
// so whoever clears or replaces the names must empty it too.
std::unordered_map<TAV::StrID, int32_t> g_StateNameIndex;
int32_t& Entity::g_nMaxRadius = g_EntityTables.m_nMaxEntityRadius;

// INT_MAX in z means "no height known". AddToSurfacesBox compares against exactly this value to
// recognise a box that has taken no point yet.
TAV::Box EmptySurfaceBox()
{
    return TAV::Box(TAV::Point(0, 0, INT_MAX), TAV::Point(0, 0, INT_MAX));
}

// ---- Pools ----

int64_t NamePool::FindOrAdd(TAV::StrID name, uint32_t uLimit)
{
    auto it = m_Index.find(name);
    if (it != m_Index.end())
        return it->second;
    if (m_Items.size() >= uLimit)
        return -1;
    m_Index.emplace(name, uint32_t(m_Items.size()));
    m_Items.push_back(name);
    return int64_t(m_Items.size() - 1);
}

// Recreates the lookup from m_Items, for use after the items were filled without FindOrAdd. With
// duplicate items emplace keeps the first, so lookups give the lowest index.
void NamePool::Rebuild()
{
    m_Index.clear();
    for (size_t i = 0; i < m_Items.size(); ++i)
        m_Index.emplace(m_Items[i], uint32_t(i));
}

int64_t PointPool::FindOrAdd(const TAV::Point& p, uint32_t uLimit)
{
    auto it = m_Index.find(p);
    if (it != m_Index.end())
        return it->second;
    if (m_Items.size() >= uLimit)
        return -1;
    m_Index.emplace(p, uint32_t(m_Items.size()));
    m_Items.push_back(p);
    return int64_t(m_Items.size() - 1);
}

void PointPool::Rebuild()
{
    m_Index.clear();
    for (size_t i = 0; i < m_Items.size(); ++i)
        m_Index.emplace(m_Items[i], uint32_t(i));
}

// The raw bytes serve as the key, so two matrices share an entry only when they are identical bit
// for bit; nearly equal ones get separate entries.
static std::string MatrixKey(const TAV::Matrix44& m)
{
    return std::string(reinterpret_cast<const char*>(m.m), sizeof(m.m));
}

int64_t MatrixPool::FindOrAdd(const TAV::Matrix44& m, uint32_t uLimit)
{
    std::string key = MatrixKey(m);
    auto it = m_Index.find(key);
    if (it != m_Index.end())
        return it->second;
    if (m_Items.size() >= uLimit)
        return -1;
    // The size is read before the push, which makes it the index the new matrix is about to get.
    // Swapping the two steps would store an index one too high.
    m_Index.emplace(std::move(key), uint32_t(m_Items.size()));
    m_Items.push_back(m);
    return int64_t(m_Items.size() - 1);
}

void MatrixPool::Rebuild()
{
    m_Index.clear();
    for (size_t i = 0; i < m_Items.size(); ++i)
        m_Index.emplace(MatrixKey(m_Items[i]), uint32_t(i));
}

// Seeds pools that are still empty, so index 0 of a fresh pool is the blank name, the zero
// position or the default axis. Pools that already hold items are left alone, because existing
// indices point into them.
void EnsureSpotPoolDefaults()
{
    if (g_SpotNames.m_Items.empty())
        g_SpotNames.FindOrAdd(TAV::StrID(), kMaxSpotNames);
    if (g_SpotNotes.m_Items.empty())
        g_SpotNotes.FindOrAdd(TAV::StrID(), kMaxSpotNotes);
    if (g_BoneNames.m_Items.empty())
        g_BoneNames.FindOrAdd(TAV::StrID(), kMaxBoneNames);
    if (g_SpotAxes.m_Items.empty())
        g_SpotAxes.FindOrAdd(TAV::Point(0, 0, 4096), UINT32_MAX);
    if (g_SpotPositions.m_Items.empty())
        g_SpotPositions.FindOrAdd(TAV::Point(0, 0, 0), kMaxSpotPositions);
}

Entity::Attach::Attach() = default;

// An index outside the pool yields an empty name, which GetAttachByIdx treats as "no spot here".
TAV::StrID Entity::Attach::GetName() const
{
    uint32_t u = NameIndex();
    return u < g_SpotNames.m_Items.size() ? g_SpotNames.m_Items[u] : TAV::StrID();
}

// ---- Registry ----

Entity* EntityRegistry::Find(TAV::StrID name) const
{
    auto it = m_Index.find(name);
    return it == m_Index.end() ? nullptr : m_Entries[it->second].second;
}

// Replaces or adds an entry and returns the entity it displaced, or null for a new name. The old
// entity is not deleted here; that falls to the caller. Replacing keeps the entry's position, so
// the indices in m_Index stay valid.
Entity* EntityRegistry::Set(TAV::StrID name, Entity* pEntity)
{
    auto it = m_Index.find(name);
    if (it == m_Index.end()) {
        m_Index.emplace(name, m_Entries.size());
        m_Entries.emplace_back(name, pEntity);
        return nullptr;
    }
    Entity* pOld = m_Entries[it->second].second;
    m_Entries[it->second].second = pEntity;
    return pOld;
}

void EntityRegistry::Clear()
{
    // The registry owns its entities, so raw pointers obtained from Find dangle after this.
    for (auto& entry : m_Entries)
        delete entry.second;
    m_Entries.clear();
    m_Index.clear();
}

Entity* FindEntity(TAV::StrID name)
{
    if (name.IsEmpty())
        return nullptr;
    return g_EntityRegistry.Find(name);
}

// Loads into a temporary owner first, so a failed load frees the new entity and leaves one already
// registered under that name untouched.
void RegisterEntity(TAV::StrID name, const char* szPath, bool& bFailed)
{
    bFailed = false;
    auto pEntity = std::make_unique<Entity>();
    if (!LoadEntity(pEntity.get(), szPath, bFailed) || bFailed) {
        bFailed = true;
        return;
    }
    Entity* pNew = pEntity.release();
    Entity* pOld = g_EntityRegistry.Find(name);
    if (pOld) {
        g_EntityRegistry.Set(name, pNew);
        // Children hold raw parent pointers. They must be moved to the new entity before the old
        // one is deleted, or they would point at freed memory.
        for (auto& entry : g_EntityRegistry.m_Entries)
            for (Entity::Parent& parent : entry.second->m_Parents)
                if (parent.m_pEntity == pOld)
                    parent.m_pEntity = pNew;
        delete pOld;
        return;
    }
    g_EntityRegistry.Set(name, pNew);
    // Reached only for a name not registered before, so a reload does not list the name twice.
    g_EntityNames.push_back(name);
}

void FreeAllEntities()
{
    g_EntityRegistry.Clear();
    // The names go with the registry: a later load from descriptions appends every name again.
    g_EntityNames.clear();
    g_StateNames.clear();
    // The index is derived from the names: kept, it would hand out indices of names now gone.
    g_StateNameIndex.clear();
    g_SpotTypeNames.clear();
    g_SpotTypes.clear();
    g_nDefaultState = -1;
}

void BuildAllStateMaps()
{
    for (auto& entry : g_EntityRegistry.m_Entries)
        entry.second->BuildStateMap();
}

int LookupStateIdx(TAV::StrID name)
{
    // An empty index means it was never built or has been cleared, so it is refilled from the
    // names. For duplicate names the first position wins, which matches the scan in GetStateIdx.
    if (g_StateNameIndex.empty())
        for (size_t i = 0; i < g_StateNames.size(); ++i)
            g_StateNameIndex.emplace(g_StateNames[i], int32_t(i));
    auto it = g_StateNameIndex.find(name);
    return it == g_StateNameIndex.end() ? -1 : it->second;
}

int AddStateName(TAV::StrID name)
{
    int n = LookupStateIdx(name);
    if (n >= 0)
        return n;
    n = int(g_StateNames.size());
    g_StateNames.push_back(name);
    // The lookup above has already indexed any existing names, so adding this one entry keeps the
    // index complete.
    g_StateNameIndex.emplace(name, n);
    // The state called "idle" in any letter case becomes the default state; until one is added
    // through here, this function leaves g_nDefaultState as it was.
    if (TAV::EqualNoCaseAscii(name.c_str(), "idle"))
        g_nDefaultState = n;
    return n;
}

// Returns the plain table index. GetSpotTypeByName adds kSpotTypeBase to it, so the two results
// must not be mixed.
int32_t AddSpotType(TAV::StrID name)
{
    auto it = g_SpotTypes.find(name);
    if (it != g_SpotTypes.end())
        return it->second;
    int32_t n = int32_t(g_SpotTypes.size());
    g_SpotTypes.emplace(name, n);
    return n;
}

void RebindClassEntities()
{
    ReloadClassEntities();
}

// ---- Entity ----

Entity::Entity() = default;
Entity::~Entity() = default;

int Entity::GetStateIdx(TAV::StrID name)
{
    for (size_t i = 0; i < g_StateNames.size(); ++i)
        if (g_StateNames[i] == name)
            return int(i);
    return -1;
}

TAV::StrID Entity::GetStateName(int nState)
{
    static const TAV::StrID s_Invalid("--invalid state--");
    if (nState < 0 || size_t(nState) >= g_StateNames.size())
        return s_Invalid;
    return g_StateNames[size_t(nState)];
}

// m_nStateMapSize is the number of state names when Finalize ran, so states named later are
// reported as absent. Without a state map the answer comes from comparing the entity's own state
// names.
bool Entity::HasState(int nState) const
{
    if (nState < 0 || nState >= m_nStateMapSize)
        return false;
    if (!m_StateMap.empty())
        return m_StateMap[size_t(nState)] != 0;
    TAV::StrID name = g_StateNames[size_t(nState)];
    for (int i = 0; i < m_nOwnStates; ++i)
        if (m_States[size_t(i)].m_Name == name)
            return true;
    return false;
}

// An empty state map stands for an entity that has just the default state, so that single number
// is returned.
void Entity::GetValidStates(std::vector<int>& out) const
{
    out.clear();
    if (m_StateMap.empty()) {
        out.push_back(g_nDefaultState);
        return;
    }
    for (size_t i = 0; i < m_StateMap.size(); ++i)
        if (m_StateMap[i] != 0)
            out.push_back(int(i));
}

// Steps through valid states in rising order: start with -1, pass each result back in, and stop at
// -1. With valid states 2 and 5 the calls give 2, 5, -1.
int Entity::GetNextState(int nState) const
{
    if (m_StateMap.empty())
        return nState < g_nDefaultState ? g_nDefaultState : -1;
    for (size_t i = size_t(std::max(nState + 1, 0)); i < m_StateMap.size(); ++i)
        if (m_StateMap[i] != 0)
            return int(i);
    return -1;
}

bool Entity::HasOnlyDefaultState() const
{
    return m_nValidStates == 1 && g_nDefaultState >= 0 && HasState(g_nDefaultState);
}

// Resolves a state number through m_StateMap, where 0 means absent, k+1 means own state k, and
// -(p+1) means inherited from parent p. So 3 returns m_States[2], while -2 moves on to
// m_Parents[1] and looks the same number up there.
Entity::State* Entity::GetState(int nState, bool bUseOverrides)
{
    Entity* pEntity = this;
    // Each step moves to a parent; a well-formed chain is at most three deep per level, and the
    // bound keeps a looping chain read from a damaged file from walking forever.
    for (int nDepth = 0; nDepth < 64 && pEntity; ++nDepth) {
        if (pEntity->m_StateMap.empty()) {
            if (nState == g_nDefaultState && !pEntity->m_States.empty())
                return &pEntity->m_States[0];
            return nullptr;
        }
        if (nState < 0 || size_t(nState) >= pEntity->m_StateMap.size())
            return nullptr;
        int32_t v = pEntity->m_StateMap[size_t(nState)];
        if (v > 0)
            return size_t(v - 1) < pEntity->m_States.size() ? &pEntity->m_States[size_t(v - 1)] : nullptr;
        if (v == 0 || v < -kMaxParents)
            return nullptr;
        // An override is an own state that stands in for the inherited one, so it is tried before
        // moving to the parent. Callers that pass false get the parent's own state.
        if (bUseOverrides && size_t(nState) < pEntity->m_OverrideMap.size()) {
            int32_t o = pEntity->m_OverrideMap[size_t(nState)];
            if (o > 0 && size_t(o - 1) < pEntity->m_States.size())
                return &pEntity->m_States[size_t(o - 1)];
        }
        pEntity = pEntity->m_Parents[-v - 1].m_pEntity;
    }
    return nullptr;
}

// Gives the parent as a 1-based number, so 0 can mean that the state is own, absent or out of
// range.
int Entity::GetInheritingParent(int nState) const
{
    if (m_StateMap.empty() || nState < 0 || size_t(nState) >= m_StateMap.size())
        return 0;
    int32_t v = m_StateMap[size_t(nState)];
    return v < 0 && v >= -kMaxParents ? -v : 0;
}

// The index carries the parent in its upper part: 2 * kParentSpotStride + 5 means spot 5 of
// m_Parents[1]. The entity's own list is tried first with the whole index, and an unnamed spot
// counts as missing.
const Entity::Attach* Entity::GetAttachByIdx(int nSpot) const
{
    const Entity* pEntity = this;
    for (int nDepth = 0; nDepth < 64 && pEntity; ++nDepth) {
        if (nSpot >= 0 && size_t(nSpot) < pEntity->m_Spots.size()) {
            const Attach& a = pEntity->m_Spots[size_t(nSpot)];
            if (!a.GetName().IsEmpty())
                return &a;
        }
        if (nSpot < kParentSpotStride)
            return nullptr;
        int nParent = nSpot / kParentSpotStride;
        nSpot %= kParentSpotStride;
        if (nParent > kMaxParents)
            return nullptr;
        pEntity = pEntity->m_Parents[nParent - 1].m_pEntity;
    }
    return nullptr;
}

// Records where each spot type lies within the state's slice of m_Spots. A single spot is stored
// directly as type and index; more spots get a table indexed by type. Spot types must be
// registered first, since unknown names are skipped.
static void ComputeSpotRanges(Entity& e, Entity::State& s)
{
    s.m_SpotRanges.clear();
    s.m_nSingleSpotType = -1;
    s.m_nSingleSpotIndex = -1;
    int nCount = int(s.m_uEndSpot) - int(s.m_uFirstSpot);
    if (nCount <= 0 || s.m_uEndSpot > e.m_Spots.size())
        return;
    if (nCount == 1) {
        auto it = g_SpotTypes.find(e.m_Spots[s.m_uFirstSpot].GetName());
        s.m_nSingleSpotType = it == g_SpotTypes.end() ? -1 : it->second;
        s.m_nSingleSpotIndex = s.m_uFirstSpot;
        return;
    }
    s.m_SpotRanges.assign(g_SpotTypes.size(), Entity::State::SpotRange(0, 0));
    // Each run of equal names becomes one half-open range, so spots of one type must be adjacent.
    // Names A, A, B starting at index 4 give A the range 4 to 6 and B 6 to 7. A type without spots
    // keeps 0 to 0.
    for (uint32_t i = s.m_uFirstSpot; i < s.m_uEndSpot;) {
        TAV::StrID name = e.m_Spots[i].GetName();
        uint32_t j = i + 1;
        while (j < s.m_uEndSpot && e.m_Spots[j].GetName() == name)
            ++j;
        auto it = g_SpotTypes.find(name);
        if (it != g_SpotTypes.end() && size_t(it->second) < s.m_SpotRanges.size())
            s.m_SpotRanges[size_t(it->second)] = Entity::State::SpotRange(uint16_t(i), uint16_t(j));
        i = j;
    }
}

static void GrowBox(TAV::Box& box, const TAV::Box& add)
{
    if (add.IsEmpty())
        return;
    if (box.IsEmpty()) {
        box = add;
        return;
    }
    box.min = TAV::Point::Min(box.min, add.min);
    box.max = TAV::Point::Max(box.max, add.max);
}

// Takes the larger absolute value on each axis, which gives the farthest corner from the origin in
// the plane. For x from -30 to 10 and y from -20 to 40 that is (30, 40), a reach of 50.
static int32_t HorizontalReach(const TAV::Box& box)
{
    int32_t x = std::max(std::abs(box.min.x), std::abs(box.max.x));
    int32_t y = std::max(std::abs(box.min.y), std::abs(box.max.y));
    return int32_t(TAV::Point::Length2D(TAV::Point(x, y)));
}

void Entity::Finalize()
{
    if (m_bFinalized)
        return;
    // Set before the parents are visited, so entities that name each other as parents do not
    // recurse forever.
    m_bFinalized = true;
    m_nValidStates = m_nOwnStates;
    m_nStateMapSize = int32_t(g_StateNames.size());
    m_bOnlyDefaultState = true;

    // Parents are resolved in order and the loop ends at the first one that is unnamed,
    // unregistered or the entity itself; later parents are then not linked. Each parent is
    // finalized first because its valid states are read below.
    for (int p = 0; p < kMaxParents && !m_Parents[p].m_Name.empty();) {
        Entity* pParent = FindEntity(TAV::StrID(m_Parents[p].m_Name.c_str()));
        if (!pParent || pParent == this)
            break;
        m_Parents[p].m_pEntity = pParent;
        pParent->Finalize();
        ++p;
        if (pParent->m_nValidStates > 1 || g_nDefaultState < 0 || !pParent->HasState(g_nDefaultState))
            m_bOnlyDefaultState = false;
    }
    // The map is left out only when the single own state is the default one and no linked parent
    // offers anything else. Other methods read an empty m_StateMap in exactly that sense.
    if (!(m_nValidStates == 1 && g_nDefaultState >= 0 && m_nOwnStates >= 1 &&
          m_States[0].m_Name == GetStateName(g_nDefaultState)))
        m_bOnlyDefaultState = false;

    if (!m_bOnlyDefaultState) {
        m_StateMap.assign(size_t(m_nStateMapSize), 0);
        for (int k = 0; k < m_nOwnStates; ++k) {
            int n = LookupStateIdx(m_States[size_t(k)].m_Name);
            // Stored one-based because 0 already means absent.
            if (n >= 0 && n < m_nStateMapSize)
                m_StateMap[size_t(n)] = k + 1;
        }
        for (int p = 0; p < kMaxParents && m_Parents[p].m_pEntity; ++p) {
            std::vector<int> valid;
            m_Parents[p].m_pEntity->GetValidStates(valid);
            // Only free slots are filled, so own states win over inherited ones and an earlier
            // parent wins over a later one. If both parents 0 and 1 have a state, the slot becomes
            // -1.
            for (int s : valid)
                if (s >= 0 && s < m_nStateMapSize && m_StateMap[size_t(s)] == 0) {
                    m_StateMap[size_t(s)] = -(p + 1);
                    ++m_nValidStates;
                }
        }
    }

    if (m_pDefaultState)
        ComputeSpotRanges(*this, *m_pDefaultState);
    for (int k = 0; k < m_nOwnStates; ++k)
        ComputeSpotRanges(*this, m_States[size_t(k)]);

    m_bHasOccluders = false;
    for (int k = 0; k < m_nOwnStates; ++k) {
        State& s = m_States[size_t(k)];
        if (!s.m_pSurfaces)
            continue;
        // Uses the surfaces box as it stands now, so anything that changes it must happen before
        // Finalize.
        GrowBox(m_SurfacesBox, s.m_pSurfaces->m_Box);
        if (!s.m_pSurfaces->m_Lists[1].empty()) {
            m_bHasOccluders = true;
            s.m_uFlags |= 2;
        }
    }
    GrowBox(g_EntitySurfacesBox, m_SurfacesBox);
    g_nMaxSurfacesRadius = std::max(g_nMaxSurfacesRadius, HorizontalReach(g_EntitySurfacesBox));
}

// Finds, for each inherited state, an own state that replaces it. It works on the m_StateMap that
// Finalize built, so it must run after it. A non-empty m_OverrideMap also marks the work as done.
void Entity::BuildStateMap()
{
    if (m_nParents <= 0 || !m_OverrideMap.empty())
        return;
    // Marks the entity while its parents build, so a parent chain that loops back stops here.
    m_OverrideMap.assign(size_t(std::max(m_nStateMapSize, 1)), -1);
    for (int p = 0; p < kMaxParents; ++p)
        if (m_Parents[p].m_pEntity)
            m_Parents[p].m_pEntity->BuildStateMap();
    for (size_t j = 0; j < m_StateMap.size(); ++j) {
        int32_t v = m_StateMap[j];
        if (v >= 0 || v < -kMaxParents)
            continue;
        Entity* pParent = m_Parents[-v - 1].m_pEntity;
        int32_t pv = 0;
        if (pParent && !pParent->m_StateMap.empty() && j < pParent->m_StateMap.size())
            pv = pParent->m_StateMap[j];
        else if (pParent && pParent->m_StateMap.empty() && int(j) == g_nDefaultState && !pParent->m_States.empty())
            pv = 1;
        if (pv <= 0) {
            m_StateMap[j] = 0;
            continue;
        }
        if (size_t(pv - 1) >= pParent->m_States.size())
            continue;
        TAV::StrID meshRef = pParent->m_States[size_t(pv - 1)].m_MeshRef;
        for (int k = 0; k < m_nOwnStates; ++k) {
            const State& own = m_States[size_t(k)];
            // An override is recognised by a leading underscore in its name and the same mesh
            // reference as the parent's state. The first match wins, and -1 stays where there is
            // none.
            if (own.m_Name.c_str()[0] == '_' && own.m_MeshRef == meshRef) {
                m_OverrideMap[j] = k + 1;
                break;
            }
        }
    }
}

// The reach of a state is the distance of its sphere's centre from the origin plus the radius:
// centre (30, 40, 0) with radius 10 gives 60. The shared maximum only grows here.
void Entity::ComputeMaxRadius()
{
    int32_t nMax = 0;
    for (int k = 0; k < m_nOwnStates; ++k) {
        const State& s = m_States[size_t(k)];
        int32_t n = int32_t(TAV::Point::Length(s.m_SphereCentre)) + s.m_nSphereRadius;
        nMax = std::max(nMax, n);
    }
    m_nMaxRadius = nMax;
    g_nMaxEntityRadius = std::max(g_nMaxEntityRadius, nMax);
}

// ---- Surfaces ----

// Adds a point to a surfaces box; an empty box becomes the point.
static void AddToSurfacesBox(TAV::Box& box, const TAV::Point& p)
{
    // Only the empty surface box starts over: a box holding one point so far is not empty.
    if (box == EmptySurfaceBox()) {
        box = TAV::Box(p, p);
        return;
    }
    box.min.x = std::min(box.min.x, p.x), box.min.y = std::min(box.min.y, p.y);
    box.max.x = std::max(box.max.x, p.x), box.max.y = std::max(box.max.y, p.y);
    // A flat point widens x and y but says nothing about height, so the z range is kept.
    if (p.z == INT_MAX)
        return;
    // The first point with a height replaces the INT_MAX marker; taking the maximum with it would
    // leave the top at INT_MAX for good.
    box.min.z = box.min.z == INT_MAX ? p.z : std::min(box.min.z, p.z);
    box.max.z = box.max.z == INT_MAX ? p.z : std::max(box.max.z, p.z);
}

// Derives the type mask, box and radius from the lists, boxes and spheres. Box and radius are only
// widened, so shapes taken out before a second call would still count.
void Entity::State::Surfaces::PostProcess()
{
    m_uTypeMask = 0;
    for (int t = 0; t < kSurfaceListCount; ++t)
        if (!m_Lists[t].empty())
            m_uTypeMask |= 1u << t;
    for (const CollisionBox& b : m_Boxes)
        for (int i = 0; i < 8; ++i) {
            // The three low bits of i choose the side on each axis, so 5 is plus, minus, plus. The
            // factor is one half because the axes span the full box: centre x 100 with a single
            // axis of x length 40 gives corners at 80 and 120.
            float s[3] = {i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f};
            float v[3];
            for (int c = 0; c < 3; ++c) {
                const TAV::Point& r0 = b.m_Axes[0];
                const TAV::Point& r1 = b.m_Axes[1];
                const TAV::Point& r2 = b.m_Axes[2];
                const int32_t a0 = c == 0 ? r0.x : c == 1 ? r0.y : r0.z;
                const int32_t a1 = c == 0 ? r1.x : c == 1 ? r1.y : r1.z;
                const int32_t a2 = c == 0 ? r2.x : c == 1 ? r2.y : r2.z;
                v[c] = s[0] * float(a0) + s[1] * float(a1) + s[2] * float(a2);
            }
            AddToSurfacesBox(m_Box, TAV::Point(int32_t(v[0] + float(b.m_Centre.x)), int32_t(v[1] + float(b.m_Centre.y)),
                                               int32_t(v[2] + float(b.m_Centre.z))));
        }
    for (const CollisionSphere& c : m_Spheres) {
        // A sphere whose z is INT_MAX has no height. Passing the marker on unchanged avoids adding
        // the radius to INT_MAX, which would overflow.
        bool b2D = c.z == INT_MAX;
        AddToSurfacesBox(m_Box, TAV::Point(c.x - c.nRadius, c.y - c.nRadius, b2D ? INT_MAX : c.z - c.nRadius));
        AddToSurfacesBox(m_Box, TAV::Point(c.x + c.nRadius, c.y + c.nRadius, b2D ? INT_MAX : c.z + c.nRadius));
    }
    // The radius is measured from the origin, not from the middle of the box, and covers the
    // farthest of its four corners in the plane.
    for (int i = 0; i < 4; ++i) {
        TAV::Point corner(i & 1 ? m_Box.max.x : m_Box.min.x, i & 2 ? m_Box.max.y : m_Box.min.y);
        m_nRadius = std::max(m_nRadius, int32_t(TAV::Point::Length2D(corner)));
    }
}

// ---- Global queries ----

int GetDefaultState()
{
    return g_nDefaultState;
}

int32_t GetOriginSpotType()
{
    return g_nOriginSpotType;
}

void GetEntitySurfacesBox(TAV::Box& out)
{
    out = g_EntitySurfacesBox;
}

int32_t GetMaxSurfacesRadius()
{
    return g_nMaxSurfacesRadius;
}

int GetEntityCount()
{
    return int(g_EntityNames.size());
}

TAV::StrID GetEntityName(int i)
{
    return i >= 0 && size_t(i) < g_EntityNames.size() ? g_EntityNames[size_t(i)] : TAV::StrID();
}

TAV::StrID GetSpotTypeName(int32_t nId)
{
    // Spot type ids given out by GetSpotTypeByName are offset by kSpotTypeBase. The subtraction is
    // done in 64 bits so that a very low id cannot overflow; it turns negative and yields an empty
    // name.
    int64_t n = int64_t(nId) - kSpotTypeBase;
    return n >= 0 && size_t(n) < g_SpotTypeNames.size() ? g_SpotTypeNames[size_t(n)] : TAV::StrID();
}

int32_t GetSpotTypeByName(TAV::StrID name)
{
    auto it = g_SpotTypes.find(name);
    return it == g_SpotTypes.end() ? -1 : it->second + kSpotTypeBase;
}

int32_t Entity::GetSpotTypeByName(TAV::StrID name)
{
    return ORB::GetSpotTypeByName(name);
}

// Returns null when no entity is registered under "error", so callers must check the result.
Entity* GetErrorEntity()
{
    static const TAV::StrID s_Error("error");
    return FindEntity(s_Error);
}

// Null covers two cases: the class has no record, or its record has no entity bound.
Entity* GetClassEntity(TAV::StrID classKey)
{
    ClassRecord* pRecord = FindClassRecord(classKey);
    return pRecord ? pRecord->m_pEntity : nullptr;
}

}  // namespace ORB
