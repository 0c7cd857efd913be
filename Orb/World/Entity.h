// Entities: the shared art and behaviour templates of game objects, their records, the registry and the shared spot tables.
#pragma once

#include "Orb/World/SurfaceKinds.h"
#include "Tav/Core/crGeomTypes.h"
#include "Tav/Persist/crPersist.h"
#include "Tav/Core/crStrID.h"
#include "Tav/Core/crVecMath.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ORB {

// Spot type id = spot type number + this; -1 is "no spot type".
constexpr int32_t kSpotTypeBase = 0x100000;
// A spot index of k * 6000 + i addresses spot i of parent k (1..3).
constexpr int32_t kParentSpotStride = 6000;
constexpr int kMaxParents = 3;
// Widths of the spot record's pool indices.
constexpr uint32_t kMaxBoneNames = 1u << 10;
constexpr uint32_t kMaxSpotNames = 1u << 11;
constexpr uint32_t kMaxSpotNotes = 1u << 11;
constexpr uint32_t kMaxSpotPositions = 1u << 16;
constexpr uint32_t kMaxSpotTransforms = 1u << 24;
constexpr uint32_t kNoTransform = 0xFFFFFF;

// One entry of a script moment table: a time in ms and the sound named there.
struct SoundMoment {
    int32_t m_nTime = 0;
    TAV::StrID m_Sound;
};

// The empty box of surfaces and entities: zero corners with z INT_MAX.
TAV::Box EmptySurfaceBox();

// An entity. Game objects and script class records hold plain pointers to entities; a reload
// (FreeAllEntities followed by a load) deletes every entity, so whoever holds one must re-point it
// afterwards (the reload functions of the object interface do so for objects and class records).
struct Entity : public TAV::IPersistent {
    // One triangle of a surface type in object space; the type byte is the terrain type number
    // for terrain surfaces, else 0.
    struct Surface : public TAV::IPersistent {
        uint8_t m_uType = 0;
        TAV::Point m_Corners[3];
        const char* Persist(TAV::IPersistStream* pStream) override;
        uint32_t GetClassTag() const override { return TAV::ClassTag("ntsf"); }
    };

    // A spot: four words of indices into the shared spot tables.
    struct Attach : public TAV::IPersistent {
        // Bone 0-9, name 10-20, note 21-31 | angle 0-15, position 16-31 | axis | scale 0-7, transform 8-31.
        // A new record: every index 0, scale 0, no transform. Whoever fills records first calls
        // EnsureSpotPoolDefaults so that index 0 means the empty name, (0, 0, 0) and (0, 0, 4096).
        uint32_t m_uWords[4] = {0, 0, 0, 0xFFFFFF00u};
        Attach();
        uint32_t BoneIndex() const { return m_uWords[0] & 0x3FF; }
        uint32_t NameIndex() const { return (m_uWords[0] >> 10) & 0x7FF; }
        uint32_t NoteIndex() const { return m_uWords[0] >> 21; }
        uint32_t Angle() const { return m_uWords[1] & 0xFFFF; }
        uint32_t PositionIndex() const { return m_uWords[1] >> 16; }
        uint32_t AxisIndex() const { return m_uWords[2]; }
        uint32_t Scale() const { return m_uWords[3] & 0xFF; }
        uint32_t TransformIndex() const { return m_uWords[3] >> 8; }
        void SetNames(uint32_t uBone, uint32_t uName, uint32_t uNote)
        {
            m_uWords[0] = (uBone & 0x3FF) | (uName & 0x7FF) << 10 | (uNote & 0x7FF) << 21;
        }
        void SetPlacement(uint32_t uAngle, uint32_t uPosition) { m_uWords[1] = (uAngle & 0xFFFF) | uPosition << 16; }
        void SetScaleTransform(uint32_t uScale, uint32_t uTransform)
        {
            m_uWords[3] = (uScale & 0xFF) | (uTransform & 0xFFFFFF) << 8;
        }
        TAV::StrID GetName() const;
        const char* Persist(TAV::IPersistStream* pStream) override;
        uint32_t GetClassTag() const override { return TAV::ClassTag("ntat"); }
    };

    struct AnimMask : public TAV::IPersistent {
        struct Bone {
            TAV::StrID m_Name;
            int32_t m_nBoneIndex = 0;  // filled by the renderer, never persisted
            int32_t m_nWeight = 0;
        };
        TAV::StrID m_Name;
        std::vector<Bone> m_Bones;
        const char* Persist(TAV::IPersistStream* pStream) override;
        uint32_t GetClassTag() const override { return TAV::ClassTag("ntam"); }
    };

    // Per-state data of the renderer; owned by the state.
    class StateRenderData {
    public:
        virtual ~StateRenderData() = default;
    };

    struct State : public TAV::IPersistent {
        struct TMtlPair : public TAV::IPersistent {
            TAV::StrID m_Id;
            std::string m_File;
            const char* Persist(TAV::IPersistStream* pStream) override;
            uint32_t GetClassTag() const override { return TAV::ClassTag("emtl"); }
        };
        struct LOD : public TAV::IPersistent {
            std::string m_MeshFile;
            std::vector<TMtlPair> m_Materials;
            uint32_t m_uDistance = 0;
            uint32_t m_uIndex = 0;
            const char* Persist(TAV::IPersistStream* pStream) override;
            uint32_t GetClassTag() const override { return TAV::ClassTag("elod"); }
        };
        struct CollisionSphere {
            int32_t x = 0, y = 0, z = 0, nRadius = 0;
        };
        // A unit cube scaled and turned by the three vectors, centred on m_Centre.
        struct CollisionBox {
            TAV::Point m_Centre;
            TAV::Point m_Axes[3];
        };
        struct Surfaces : public TAV::IPersistent {
            std::vector<Surface> m_Lists[kSurfaceListCount];
            uint32_t m_uHashes[kSurfaceListCount] = {};
            TAV::Box m_Box = EmptySurfaceBox();
            uint32_t m_uTypeMask = 0;
            int32_t m_nRadius = 0;
            std::vector<CollisionSphere> m_Spheres;
            std::vector<CollisionBox> m_Boxes;
            const char* Persist(TAV::IPersistStream* pStream) override;
            uint32_t GetClassTag() const override { return TAV::ClassTag("esst"); }
            // Kind mask from the lists, the box grown by the collision shapes, the radius raised.
            void PostProcess();
        };
        struct Moment {
            TAV::StrID m_Type;
            int32_t m_nTime = 0;
        };
        using SpotRange = std::pair<uint16_t, uint16_t>;

        uint32_t m_uFlags = 0;  // bit 0 no shadow, bit 1 occluder surfaces
        TAV::StrID m_Name;
        TAV::StrID m_MeshRef;
        std::vector<LOD> m_LODs;
        std::string m_AnimFile;
        std::unique_ptr<StateRenderData> m_pRenderData;
        std::unique_ptr<Surfaces> m_pSurfaces;
        int32_t m_nStepLength = -1;
        TAV::Point m_StepVector{0, 0, 0};
        // One (first, end) per spot type number; empty when the state has at most one spot.
        std::vector<SpotRange> m_SpotRanges;
        uint16_t m_uFirstSpot = 0;
        uint16_t m_uEndSpot = 0;
        int32_t m_nSingleSpotType = -1;  // spot type number, not id
        int32_t m_nSingleSpotIndex = -1;
        int32_t m_nDuration = 0;
        int32_t m_nActionMoment = 0;
        int32_t m_nSpeed = 100;
        TAV::StrID m_Reserved;
        TAV::Point m_SphereCentre{0, 0, 0};
        int32_t m_nSphereRadius = 0;
        TAV::Box m_Box{TAV::Point(0, 0, 0), TAV::Point(0, 0, 0)};
        int32_t m_nWidth = 0;
        int32_t m_nDepth = 0;
        int32_t m_nSortKey = 0;
        std::vector<Moment> m_Moments;
        int32_t m_nStepMode = 0;  // 0 none, 1 step length compensation, 2 "VDA"
        bool m_bTerrainDecal = false;
        bool m_bLooping = false;
        int32_t m_nStepScale = 100;  // runtime only

        State() = default;
        State(State&&) = default;
        State& operator=(State&&) = default;
        const char* Persist(TAV::IPersistStream* pStream) override;
        uint32_t GetClassTag() const override { return TAV::ClassTag("ntst"); }
    };

    struct Parent {
        Entity* m_pEntity = nullptr;
        State* m_pMeshState = nullptr;  // points into the states array
        std::string m_Name;
    };

    TAV::StrID m_Name;
    std::unique_ptr<State> m_pDefaultState;
    std::vector<State> m_States;  // own states, then one "_mesh" state per parent
    int32_t m_nOwnStates = 0;
    int32_t m_nValidStates = 0;
    int32_t m_nParents = 0;
    std::vector<int32_t> m_StateMap;  // empty: only the default state
    int32_t m_nStateMapSize = 0;
    std::vector<int32_t> m_OverrideMap;
    std::vector<Attach> m_Spots;
    std::vector<AnimMask> m_AnimMasks;
    TAV::Box m_SurfacesBox = EmptySurfaceBox();
    int32_t m_nMaxRadius = 0;
    int32_t m_nReserved1 = -1;
    bool m_bReserved2 = false;
    int32_t m_nReserved3 = 0;
    bool m_bFinalized = false;
    bool m_bHasOccluders = false;
    int32_t m_nReserved4 = -1;
    uint32_t m_uSurfaceTypeMask = 0;
    std::string m_DescriptionPath;
    bool m_bOnlyDefaultState = false;
    uint32_t m_uFadeIn = 0;
    uint32_t m_uFadeOut = 0;
    int32_t m_nReserved5 = 1000;
    Parent m_Parents[kMaxParents];
    // The billboard value the renderer's class pass writes (not stored): the state whose box
    // sizes the quad x 65536 + the sprite index in the atlas; -1 none.
    int32_t m_nBillboard = -1;

    Entity();
    ~Entity() override;
    const char* Persist(TAV::IPersistStream* pStream) override;
    uint32_t GetClassTag() const override { return TAV::ClassTag("entt"); }

    // ---- Model ----
    void Finalize();
    // The override map; builds the parents' first. Only for entities with parents.
    void BuildStateMap();
    // The state of a global state index, null when the entity has none.
    State* GetState(int nState, bool bUseOverrides = false);
    bool HasState(int nState) const;
    void GetValidStates(std::vector<int>& out) const;
    int GetNextState(int nState) const;
    bool HasOnlyDefaultState() const;
    // Null for a missing spot or an unnamed spot record.
    const Attach* GetAttachByIdx(int nSpot) const;
    void ComputeMaxRadius();
    // The number of the parent (1..3) through which a global state index is inherited, 0 when own
    // or absent.
    int GetInheritingParent(int nState) const;

    // ---- Queries ----
    int GetParentCount() const { return m_nParents; }
    Entity* GetParent(int i) const { return i >= 0 && i < kMaxParents ? m_Parents[i].m_pEntity : nullptr; }
    bool IsStateInherited(int nState) const;
    Entity* GetStateOwner(int nState) const;
    bool HasSurfaceType(uint32_t uMask) const { return (m_uSurfaceTypeMask & uMask) != 0; }
    int FindAnimMask(const char* szName) const;
    const AnimMask* GetAnimMask(int i) const;
    void GetFadeDistances(uint32_t& uIn, uint32_t& uOut) const { uIn = m_uFadeIn; uOut = m_uFadeOut; }
    void SetFadeDistances(uint32_t uIn, uint32_t uOut);
    void ComputeFadeDistances();

    uint32_t GetStateFlags(int nState);
    bool GetStateBBox(int nState, TAV::Point& min, TAV::Point& max);
    bool GetStateBSphere(int nState, TAV::Point& centre, int32_t& nRadius);
    void GetStateSize(int nState, int32_t& nWidth, int32_t& nDepth);
    const char* GetAnimFile(int nState);
    int32_t GetAnimDuration(int nState);
    int32_t GetAnimSpeed(int nState);
    void SetAnimSpeed(int nState, int32_t nPercent);
    bool IsAnimLooping(int nState);
    int32_t GetStepMode(int nState);
    int32_t GetStepLength(int nState);
    int32_t GetStepScale(int nState);
    void SetStepScale(int nState, int32_t nPercent);
    // The state's name, "default" for the unnamed default state; null without the state.
    const char* GetStateMaterial(int nState);
    int GetLODCount(int nState);
    const char* GetStateMeshFile(int nState, int nLod);
    uint32_t GetLODIndex(int nState, int nLod);
    uint32_t GetLODDistance(int nState, int nLod);
    int GetStateNumMaterials(int nState, int nLod);
    TAV::StrID GetLODMaterialId(int nState, int nLod, int nMaterial);
    const char* GetLODMaterialFile(int nState, int nLod, int nMaterial);
    StateRenderData* GetStateRenderData(int nState);
    void SetStateRenderData(int nState, StateRenderData* pData);
    int GetAnimMomentsTotal(int nState);
    bool GetAnimMomentByIndex(int nState, int i, TAV::StrID& type, int32_t& nTime);
    int GetAnimMomentsCount(int nState, TAV::StrID type);
    // {type, delay}; {empty, -1} when there is none.
    std::pair<TAV::StrID, int32_t> GetAnimMoment(int nState, int32_t nTime, bool bBackwards, int n, TAV::StrID type);
    TAV::StrID GetAnimMomentType(int nState, int32_t nTime, bool bBackwards, int n);
    int32_t GetAnimMomentTime(int nState, int32_t nTime, bool bBackwards, int n, TAV::StrID type);
    void GetSpotRange(int nState, int32_t nSpotTypeId, int& nFirst, int& nEnd);
    void GetAllSpotsRange(int nState, int& nFirst, int& nEnd);

    const std::vector<Surface>* GetSurfaces(int nState, int nType);
    int GetSurfacesCount(int nState, int nType);
    void GetSurface(int nState, int nType, int i, Surface& out);
    uint32_t GetSurfacesHash(int nState, int nType);
    int32_t GetSurfacesRadius(int nState);
    const std::vector<State::CollisionSphere>* GetCollisionSpheres(int nState);
    const std::vector<State::CollisionBox>* GetCollisionBoxes(int nState);
    uint32_t GetSurfacesBBox(int nState, uint32_t uMask, TAV::Box& box);
    void GetSurfacesConvexBounds(int nState, int nType, int32_t nMargin, std::vector<TAV::Point>& out);
    void GetSurfacesAsBoxes(int nState, int nType, std::vector<TAV::Point>& out);

    TAV::StrID GetAttachName(int nSpot) const;
    TAV::StrID GetAttachAnnotation(int nSpot) const;
    TAV::StrID GetAttachBone(int nSpot) const;
    TAV::Point GetAttachPos(int nSpot) const;
    TAV::Point GetAttachAxis(int nSpot) const;
    int32_t GetAttachAngle(int nSpot) const;
    int32_t GetAttachScale(int nSpot) const;
    TAV::Matrix44 GetAttachTransform(int nSpot) const;
    int32_t GetAttachSpotType(int nSpot) const;

    bool GetAnimatedAttachPos(int nState, int32_t nTime, const int* pSpots, int nCount, TAV::Point* pPositions,
                              TAV::Point* pAxes, int32_t* pAngles);
    TAV::Point GetStepVector(int nState, int32_t nAngle, int32_t nStart, int32_t nElapsed, int32_t nScale,
                             bool bMirror);

    static int GetStateIdx(TAV::StrID name);
    static TAV::StrID GetStateName(int nState);
    static int32_t GetSpotTypeByName(TAV::StrID name);
    // Reads the script table "AnimMoments.<entity>.<state>"; false (out untouched) when missing.
    static bool LoadAnimMoments(TAV::StrID entity, TAV::StrID state, std::vector<SoundMoment>& out);
    // LoadAnimMoments for every state of the entity, keeping the non-empty lists.
    static void LoadScriptMoments(Entity* pEntity);

    // The names the object records use for the same operations.
    void FinishLoad() { Finalize(); }
    int32_t GetAnimLength(int nState) { return GetAnimDuration(nState); }
    // The largest radius of any loaded entity state (g_nMaxEntityRadius).
    static int32_t& g_nMaxRadius;
};

// Interned-name pool of the spot tables: find-or-add by identity.
struct NamePool {
    std::vector<TAV::StrID> m_Items;
    std::unordered_map<TAV::StrID, uint32_t> m_Index;
    // Index of the name; -1 when it is new and the pool already holds uLimit names.
    int64_t FindOrAdd(TAV::StrID name, uint32_t uLimit);
    void Rebuild();
};

struct PointHash {
    size_t operator()(const TAV::Point& p) const noexcept
    {
        return size_t(uint32_t(p.x) * 73856093u ^ uint32_t(p.y) * 19349663u ^ uint32_t(p.z) * 83492791u);
    }
};
struct PointPool {
    std::vector<TAV::Point> m_Items;
    std::unordered_map<TAV::Point, uint32_t, PointHash> m_Index;
    int64_t FindOrAdd(const TAV::Point& p, uint32_t uLimit);
    void Rebuild();
};
// Matrices compare bit for bit.
struct MatrixPool {
    std::vector<TAV::Matrix44> m_Items;
    std::unordered_map<std::string, uint32_t> m_Index;
    int64_t FindOrAdd(const TAV::Matrix44& m, uint32_t uLimit);
    void Rebuild();
};

// Registry in insertion order with a name index.
struct EntityRegistry {
    std::vector<std::pair<TAV::StrID, Entity*>> m_Entries;
    std::unordered_map<TAV::StrID, size_t> m_Index;
    Entity* Find(TAV::StrID name) const;
    // Adds or replaces the entry's entity; returns the previous one.
    Entity* Set(TAV::StrID name, Entity* pEntity);
    // Deletes every entity.
    void Clear();
};

// Every table the binary entity cache carries, so that a read can fill a fresh set and swap it
// in only when the whole file was valid.
struct EntityTables {
    EntityRegistry m_Registry;
    std::vector<TAV::StrID> m_EntityNames;
    std::vector<TAV::StrID> m_StateNames;
    std::unordered_map<TAV::StrID, int32_t> m_SpotTypes;
    std::vector<TAV::StrID> m_SpotTypeNames;
    NamePool m_SpotNames, m_SpotNotes, m_BoneNames;
    PointPool m_SpotPositions;
    PointPool m_SpotAxes;
    MatrixPool m_SpotTransforms;
    int32_t m_nOriginSpotType = -1;
    TAV::Box m_EntitySurfacesBox = EmptySurfaceBox();
    int32_t m_nMaxSurfacesRadius = 0;
    int32_t m_nMaxEntityRadius = 0;
    int32_t m_nDefaultState = -1;

    EntityTables() = default;
    EntityTables(const EntityTables&) = delete;
    EntityTables& operator=(const EntityTables&) = delete;
    ~EntityTables() { m_Registry.Clear(); }
};

extern EntityTables g_EntityTables;
extern EntityRegistry& g_EntityRegistry;
extern std::vector<TAV::StrID>& g_EntityNames;
extern std::vector<TAV::StrID>& g_StateNames;
extern std::unordered_map<TAV::StrID, int32_t>& g_SpotTypes;
extern std::vector<TAV::StrID>& g_SpotTypeNames;
extern NamePool& g_SpotNames;
extern NamePool& g_SpotNotes;
extern NamePool& g_BoneNames;
extern PointPool& g_SpotPositions;
extern PointPool& g_SpotAxes;
extern MatrixPool& g_SpotTransforms;
extern int32_t& g_nOriginSpotType;
extern TAV::Box& g_EntitySurfacesBox;
extern int32_t& g_nMaxSurfacesRadius;
extern int32_t& g_nMaxEntityRadius;
extern int32_t& g_nDefaultState;
// Serves loading only; emptied after every load.
extern std::unordered_map<TAV::StrID, int32_t> g_StateNameIndex;

// Entry 0 of each spot pool (empty names, axis (0, 0, 4096), position (0, 0, 0)) when missing.
void EnsureSpotPoolDefaults();
// Null for the empty or an unknown name.
Entity* FindEntity(TAV::StrID name);
// Loads the description at szPath into a new entity and registers it under name, replacing (and
// re-pointing the children of) an entity of that name. bFailed is set when the description could
// not be loaded or a parent is not registered yet; the new entity is then discarded.
void RegisterEntity(TAV::StrID name, const char* szPath, bool& bFailed);
// Deletes every entity and empties the registry, the entity and state names and the spot types.
void FreeAllEntities();
void BuildAllStateMaps();
int LookupStateIdx(TAV::StrID name);
// The global state index of name, appended when new ("idle" becomes the default state).
int AddStateName(TAV::StrID name);
// The spot type number of name, added when new.
int32_t AddSpotType(TAV::StrID name);
// Every script class record takes the entity of its name again.
void RebindClassEntities();

// Global queries.
int GetDefaultState();
int32_t GetOriginSpotType();
void GetEntitySurfacesBox(TAV::Box& out);
int32_t GetMaxSurfacesRadius();
int GetEntityCount();
TAV::StrID GetEntityName(int i);
TAV::StrID GetSpotTypeName(int32_t nId);
int32_t GetSpotTypeByName(TAV::StrID name);
Entity* GetErrorEntity();
Entity* GetClassEntity(TAV::StrID classKey);

// The animation data the entity queries need from the renderer's animation services; the
// default provider has none.
class IEntityAnimProvider {
public:
    virtual ~IEntityAnimProvider() = default;
    // Whether the state has a LOD 0 mesh and an animation.
    virtual bool HasAnimation(Entity* pEntity, int nState) = 0;
    // The posed matrix of a bone of the state's skeleton at a time; false when it has no such bone.
    virtual bool GetBoneMatrix(Entity* pEntity, int nState, TAV::StrID bone, int32_t nTimeMs, TAV::Matrix44& out) = 0;
    // Root displacement of the state's animation at a time, in world units.
    virtual TAV::Point GetRootDisplacement(Entity* pEntity, int nState, int32_t nTimeMs) = 0;
};
// Never null; SetEntityAnimProvider(nullptr) restores the default.
IEntityAnimProvider* GetEntityAnimProvider();
void SetEntityAnimProvider(IEntityAnimProvider* pProvider);

}  // namespace ORB
