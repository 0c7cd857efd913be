// Entity description files: the ".ent.xml" element reader, the folder scan and building an entity from a description.
#include "Orb/World/EntityPersist.h"

#include "Orb/Script/luaState.h"
#include "Orb/World/EngineServices.h"
#include "Orb/World/EntityQueries.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crHash.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/FS/fsFileSystem.h"
#include "lua.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ORB {

// Turns an entity description file into a filled Entity. ReadFile parses the XML through the
// OnElement and OnElementEnd callbacks, which collect plain records in an EntityPersist, with
// nesting flags tracking which element encloses the current one. LoadEntity then checks the
// parents, adds states to the records and has BuildState merge each state with the mesh
// description it names. Spots, state names and spot types go into tables shared between entities,
// so building one entity also changes global data. ReadEntityXmlFiles supplies the names and paths
// to load.
const char g_szErrorEntityPath[] = "CommonAssets/System/erroranimatedmesh/error_gx.ent.xml";

TAV::LogCategory g_LogEntity("ORB_Entity", 0xFFFFFFF);

namespace {

// The element and attribute keys, interned once.
struct Keys {
    TAV::StrID entity{"entity"}, path{"path"}, inherit{"inherit"}, mesh_ref{"mesh_ref"}, state{"state"},
        id{"id"}, mesh_description{"mesh_description"}, lod{"lod"}, idx{"idx"}, distance{"distance"},
        mesh{"mesh"}, file{"file"}, ref{"ref"}, material{"material"}, anim_mask{"anim_mask"}, bone{"bone"},
        weight{"weight"}, sortkey{"sortkey"}, value{"value"}, anim{"anim"}, duration{"duration"},
        action_moment{"action_moment"}, looping{"looping"}, compensate{"compensate"}, attach{"attach"},
        name{"name"}, spot_note{"spot_note"}, spot_scale{"spot_scale"}, spot_pos{"spot_pos"},
        spot_rot{"spot_rot"}, flags{"flags"}, noshadow{"noshadow"}, terraindecal{"terraindecal"},
        step{"step"}, length{"length"}, vector{"vector"}, surf{"surf"}, type{"type"}, points{"points"},
        bsphere{"bsphere"}, collision_sphere{"collision_sphere"}, collision_box{"collision_box"}, box{"box"},
        min{"min"}, max{"max"}, surf_hash{"surf_hash"}, moment{"moment"}, time{"time"}, is_entity{"is_entity"};
};
const Keys& K()
{
    // A function-local static is built on the first call, so the keys do not depend on the order
    // in which globals of different files are constructed.
    static const Keys s_Keys;
    return s_Keys;
}

// The position in the array is the bit number that ParseSurfaceFlags returns, so words cannot be
// reordered: "walk" is 5 and "blockpass" is 11. The empty slot at 10 keeps the later numbers in
// place.
const char* const s_SurfaceWords[kSurfaceTypeCount] = {
    "collision", "occluder", "build", "buildinwater", "terrain", "walk", "road", "flat", "scafheight", "selection",
    "", "blockpass", "sail", "clear_road", "height", "gate", "service", "minheight", "maxheight"};

std::set<std::string> s_ExcludedEntities;

std::string Text(TAV::IXmlElement* p, TAV::StrID key)
{
    return p->GetAttributeString(key);
}

// Spot names: lower-cased, then the first character upper-cased.
std::string SpotName(const std::string& s)
{
    // "HAND_left" becomes "Hand_left". BuildState compares spot names exactly when it merges two
    // lists, so it relies on this one spelling.
    std::string out = TAV::ToLower(s.c_str());
    if (!out.empty())
        out[0] = char(toupper(uint8_t(out[0])));
    return out;
}

}  // namespace

bool ParseSurfaceFlags(const char* szWord, int& nBit)
{
    // The first test skips the unnamed slot, so an empty word matches nothing. Without a match
    // nBit keeps the caller's value.
    for (int i = 0; i < kSurfaceTypeCount; ++i)
        if (s_SurfaceWords[i][0] && TAV::EqualNoCaseAscii(szWord, s_SurfaceWords[i])) {
            nBit = i;
            return true;
        }
    return false;
}

TAV::StrID GetSurfaceFlagName(int nBit)
{
    return nBit >= 0 && nBit < kSurfaceTypeCount ? TAV::StrID(s_SurfaceWords[nBit]) : TAV::StrID();
}

void SetExcludedEntities(const std::vector<std::string>& names)
{
    s_ExcludedEntities = std::set<std::string>(names.begin(), names.end());
}

const std::set<std::string>& GetExcludedEntities()
{
    return s_ExcludedEntities;
}

void ParseSurfacePoints(const char* szText, std::vector<TAV::Point>& out)
{
    out.clear();
    // Points are separated by ';' and a missing height stays INT_MAX: "100,200;300,400,50" gives
    // (100,200,INT_MAX) and (300,400,50). A piece with no leading number, such as the one after a
    // trailing ';', adds no point. A null text gives an empty list.
    for (const char* p = szText; p && *p;) {
        const char* pEnd = strchr(p, ';');
        std::string piece(p, pEnd ? size_t(pEnd - p) : strlen(p));
        TAV::Point pt(0, 0, INT_MAX);
        if (sscanf(piece.c_str(), "%d,%d", &pt.x, &pt.y) >= 1) {
            size_t uComma = piece.find(',');
            if (uComma != std::string::npos) {
                size_t uSecond = piece.find(',', uComma + 1);
                if (uSecond != std::string::npos)
                    pt.z = atoi(piece.c_str() + uSecond + 1);
            }
            out.push_back(pt);
        }
        p = pEnd ? pEnd + 1 : nullptr;
    }
}

// ---- Element reader ----

// Each element the reader knows has its own reader; the others are skipped.
const char* EntityPersist::OnElement(TAV::IXmlElement* e)
{
    using Reader = void (EntityPersist::*)(TAV::IXmlElement*);
    // Holds pointers to members of Keys instead of key values, so each lookup goes through K(). A
    // new element needs a key there and a row here.
    static const struct {
        TAV::StrID Keys::*m_Tag;
        Reader m_Read;
    } s_Readers[] = {
        {&Keys::entity, &EntityPersist::OnEntity},
        {&Keys::inherit, &EntityPersist::OnInherit},
        {&Keys::state, &EntityPersist::OnState},
        {&Keys::mesh_description, &EntityPersist::OnMeshDescription},
        {&Keys::lod, &EntityPersist::OnLod},
        {&Keys::mesh, &EntityPersist::OnMesh},
        {&Keys::mesh_ref, &EntityPersist::OnMeshRef},
        {&Keys::material, &EntityPersist::OnMaterial},
        {&Keys::anim_mask, &EntityPersist::OnAnimMask},
        {&Keys::bone, &EntityPersist::OnBone},
        {&Keys::sortkey, &EntityPersist::OnSortkey},
        {&Keys::anim, &EntityPersist::OnAnim},
        {&Keys::attach, &EntityPersist::OnAttach},
        {&Keys::flags, &EntityPersist::OnFlags},
        {&Keys::step, &EntityPersist::OnStep},
        {&Keys::surf, &EntityPersist::OnSurf},
        {&Keys::bsphere, &EntityPersist::OnBsphere},
        {&Keys::collision_sphere, &EntityPersist::OnCollisionSphere},
        {&Keys::collision_box, &EntityPersist::OnCollisionBox},
        {&Keys::box, &EntityPersist::OnBox},
        {&Keys::surf_hash, &EntityPersist::OnSurfHash},
        {&Keys::moment, &EntityPersist::OnMoment},
    };
    const Keys& k = K();
    const TAV::StrID tag = e->GetNameID();
    for (const auto& r : s_Readers)
        if (tag == k.*r.m_Tag) {
            (this->*r.m_Read)(e);
            break;
        }
    return nullptr;
}

void EntityPersist::OnEntity(TAV::IXmlElement* e)
{
    const Keys& k = K();
    m_Path = Text(e, k.path);
}

void EntityPersist::OnInherit(TAV::IXmlElement* e)
{
    const Keys& k = K();
    m_Inherits.push_back({Text(e, k.entity), Text(e, k.mesh_ref)});
}

void EntityPersist::OnState(TAV::IXmlElement* e)
{
    const Keys& k = K();
    StateDesc s;
    s.m_Id = Text(e, k.id);
    // Only the first character is folded, so "Idle" and "idle" become the same id while the rest
    // stays case-sensitive in the exact id comparisons made later.
    if (!s.m_Id.empty())
        s.m_Id[0] = TAV::FoldAscii(s.m_Id[0]);
    m_States.push_back(std::move(s));
    m_bInState = true;
}

void EntityPersist::OnMeshDescription(TAV::IXmlElement* e)
{
    const Keys& k = K();
    MeshDesc m;
    m.m_Id = Text(e, k.id);
    m_Meshes.push_back(std::move(m));
    m_bInMesh = true;
}

void EntityPersist::OnLod(TAV::IXmlElement* e)
{
    const Keys& k = K();
    MeshDesc* pMesh = CurrentMesh();
    Lod lod;
    lod.m_nIdx = e->GetAttributeInt(k.idx);
    lod.m_nDistance = e->GetAttributeInt(k.distance);
    // Inside a mesh description the LOD belongs to that mesh, otherwise to the last state read.
    // With neither, the record is dropped and m_pLod stays null.
    std::vector<Lod>* pList = pMesh ? &pMesh->m_Lods : (!m_States.empty() ? &m_States.back().m_Lods : nullptr);
    m_pLod = nullptr;
    if (pList) {
        pList->push_back(std::move(lod));
        // Taken after push_back because growing the list can move its elements. The pointer holds
        // only until the same list grows again, and OnElementEnd clears it when the element
        // closes.
        m_pLod = &pList->back();
    }
    m_bInLod = true;
}

void EntityPersist::OnMesh(TAV::IXmlElement* e)
{
    const Keys& k = K();
    MeshDesc* pMesh = CurrentMesh();
    StateDesc& t = Target();
    std::string file = Text(e, k.file);
    if (pMesh) {
        // Comparing with the address of the mesh's last LOD makes sure m_pLod belongs to this mesh
        // before anything is written through it. Outside a LOD the file becomes the mesh
        // description's base file.
        if (m_bInLod && m_pLod && !pMesh->m_Lods.empty() && m_pLod == &pMesh->m_Lods.back())
            m_pLod->m_MeshFile = file;
        else
            pMesh->m_MeshFile = file;
    } else {
        t.m_MeshFile = file;
        // Lets the state's own file win over the file of the mesh description it references. The
        // other kGave flags for the sphere, box, shadow flag and spots steer BuildState in the
        // same way.
        t.m_uFlags |= kGaveMesh;
    }
}

void EntityPersist::OnMeshRef(TAV::IXmlElement* e)
{
    const Keys& k = K();
    StateDesc& t = Target();
    t.m_MeshRef = Text(e, k.ref);
}

void EntityPersist::OnMaterial(TAV::IXmlElement* e)
{
    const Keys& k = K();
    MeshDesc* pMesh = CurrentMesh();
    StateDesc& t = Target();
    Material m{Text(e, k.id), Text(e, k.file)};
    // Same choice as in OnMesh: the open LOD of this mesh first, then the mesh description, then
    // the state.
    if (pMesh && m_bInLod && m_pLod && !pMesh->m_Lods.empty() && m_pLod == &pMesh->m_Lods.back())
        m_pLod->m_Materials.push_back(m);
    else if (pMesh)
        pMesh->m_Materials.push_back(m);
    else {
        t.m_Materials.push_back(m);
        t.m_uFlags |= kGaveMaterial;
    }
}

void EntityPersist::OnAnimMask(TAV::IXmlElement* e)
{
    const Keys& k = K();
    m_Masks.push_back({Text(e, k.id), {}});
    m_bInMask = true;
}

void EntityPersist::OnBone(TAV::IXmlElement* e)
{
    const Keys& k = K();
    // A bone outside an anim_mask element has no owner and is ignored.
    if (m_bInMask && !m_Masks.empty())
        m_Masks.back().m_Bones.emplace_back(Text(e, k.id), e->GetAttributeInt(k.weight));
}

void EntityPersist::OnSortkey(TAV::IXmlElement* e)
{
    const Keys& k = K();
    MeshDesc* pMesh = CurrentMesh();
    StateDesc& t = Target();
    // A sort key inside a mesh description is ignored; BuildState takes it from the state alone.
    if (!pMesh)
        t.m_nSortKey = e->GetAttributeInt(k.value);
}

void EntityPersist::OnAnim(TAV::IXmlElement* e)
{
    const Keys& k = K();
    StateDesc& t = Target();
    // Without the attribute an earlier file name stays, whereas the values below are overwritten
    // by each anim element.
    if (e->GetAttribute(k.file))
        t.m_AnimFile = Text(e, k.file);
    t.m_nDuration = e->GetAttributeInt(k.duration);
    t.m_nActionMoment = e->GetAttribute(k.action_moment) ? e->GetAttributeInt(k.action_moment) : -1;
    t.m_bLooping = e->GetAttributeInt(k.looping) != 0;
    t.m_Compensate = Text(e, k.compensate);
}

void EntityPersist::OnAttach(TAV::IXmlElement* e)
{
    const Keys& k = K();
    MeshDesc* pMesh = CurrentMesh();
    StateDesc& t = Target();
    Spot s;
    s.m_Name = SpotName(Text(e, k.name));
    s.m_Bone = Text(e, k.bone);
    s.m_Note = Text(e, k.spot_note);
    if (const char* szScale = e->GetAttribute(k.spot_scale)) {
        // Scales are stored in percent. A text with a decimal point is a factor, so "1.5" becomes
        // 150, while "150" is already a percentage. A negative factor becomes 0; MakeSpot limits
        // the upper end.
        if (strchr(szScale, '.')) {
            int32_t n = int32_t(e->GetAttributeFloat(k.spot_scale) * 100.0f);
            s.m_nScale = n <= 0 ? 0 : n;
        } else {
            s.m_nScale = e->GetAttributeInt(k.spot_scale);
        }
    }
    // sscanf stops at the first number it cannot read, so the components after it keep the
    // defaults of Spot.
    if (const char* szPos = e->GetAttribute(k.spot_pos))
        sscanf(szPos, "%d,%d,%d", &s.m_Pos.x, &s.m_Pos.y, &s.m_Pos.z);
    // The order is the rotation axis x, y, z and then the angle in degrees, as MakeSpot reads it.
    if (const char* szRot = e->GetAttribute(k.spot_rot))
        sscanf(szRot, "%f,%f,%f,%f", &s.m_fRot[0], &s.m_fRot[1], &s.m_fRot[2], &s.m_fRot[3]);
    if (pMesh)
        pMesh->m_Spots.push_back(std::move(s));
    else {
        t.m_Spots.push_back(std::move(s));
        t.m_uFlags |= kGaveAttach;
    }
}

void EntityPersist::OnFlags(TAV::IXmlElement* e)
{
    const Keys& k = K();
    MeshDesc* pMesh = CurrentMesh();
    StateDesc& t = Target();
    // Any value other than 1 sets neither the field nor the flag, so "0" in a state does not
    // override a mesh description that has the shadow switched off.
    if (e->GetAttributeInt(k.noshadow) == 1) {
        if (pMesh)
            pMesh->m_bNoShadow = true;
        else {
            t.m_bNoShadow = true;
            t.m_uFlags |= kGaveFlags;
        }
    }
    // Written to the state description even when the element stands inside a mesh description.
    if (e->GetAttributeInt(k.terraindecal) == 1)
        t.m_bTerrainDecal = true;
}

void EntityPersist::OnStep(TAV::IXmlElement* e)
{
    const Keys& k = K();
    StateDesc& t = Target();
    int32_t n = e->GetAttributeInt(k.length);
    // A length of 0 or a missing one keeps the previous value. A positive length later selects
    // step mode 1 in BuildState.
    if (n != 0)
        t.m_nStepLength = n;
    std::string v = Text(e, k.vector);
    if (!v.empty())
        sscanf(v.c_str(), "%d,%d,%d", &t.m_StepVector.x, &t.m_StepVector.y, &t.m_StepVector.z);
}

void EntityPersist::OnSurf(TAV::IXmlElement* e)
{
    const Keys& k = K();
    // The surface is gathered in m_Surf and stored by OnElementEnd. Resetting it here keeps points
    // and names of the previous surface out of the new one.
    m_Surf = Surf();
    m_bSurfValid = false;
    std::string type = Text(e, k.type);
    int nBit = 0;
    // An empty or unknown word collects nothing: the element is ignored.
    if (!type.empty() && ParseSurfaceFlags(type.c_str(), nBit)) {
        m_Surf.m_nType = nBit;
        m_bSurfValid = true;
    }
    ParseSurfacePoints(e->GetAttribute(k.points), m_Surf.m_Points);
    m_Surf.m_Name = Text(e, k.name);
    m_bInSurf = true;
}

void EntityPersist::OnBsphere(TAV::IXmlElement* e)
{
    const Keys& k = K();
    MeshDesc* pMesh = CurrentMesh();
    StateDesc& t = Target();
    if (const char* sz = e->GetAttribute(k.value)) {
        // The same four numbers, centre x, y, z and radius, fill whichever record is open. The
        // cast is needed because the two branches have different types with Common as their shared
        // base.
        Common& c = pMesh ? static_cast<Common&>(*pMesh) : t;
        sscanf(sz, "%d,%d,%d,%d", &c.m_SphereCentre.x, &c.m_SphereCentre.y, &c.m_SphereCentre.z,
               &c.m_nSphereRadius);
        if (!pMesh)
            t.m_uFlags |= kGaveSphere;
    }
}

void EntityPersist::OnCollisionSphere(TAV::IXmlElement* e)
{
    const Keys& k = K();
    MeshDesc* pMesh = CurrentMesh();
    // Collision spheres and boxes are collected for mesh descriptions alone; inside a plain state
    // they are ignored.
    if (pMesh)
        if (const char* sz = e->GetAttribute(k.value)) {
            Entity::State::CollisionSphere s;
            s.z = INT_MAX;
            sscanf(sz, "%d,%d,%d,%d", &s.x, &s.y, &s.z, &s.nRadius);
            pMesh->m_Spheres.push_back(s);
        }
}

void EntityPersist::OnCollisionBox(TAV::IXmlElement* e)
{
    const Keys& k = K();
    MeshDesc* pMesh = CurrentMesh();
    if (pMesh)
        if (const char* sz = e->GetAttribute(k.value)) {
            // Three numbers for the centre and then three for each of the three axes, so axis 1
            // takes v[6] to v[8]. The array starts at zero, which leaves numbers missing from the
            // text at 0.
            int32_t v[12] = {};
            sscanf(sz, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                   &v[7], &v[8], &v[9], &v[10], &v[11]);
            Entity::State::CollisionBox b;
            b.m_Centre = TAV::Point(v[0], v[1], v[2]);
            for (int i = 0; i < 3; ++i)
                b.m_Axes[i] = TAV::Point(v[3 + 3 * i], v[4 + 3 * i], v[5 + 3 * i]);
            pMesh->m_Boxes.push_back(b);
        }
}

void EntityPersist::OnBox(TAV::IXmlElement* e)
{
    const Keys& k = K();
    MeshDesc* pMesh = CurrentMesh();
    StateDesc& t = Target();
    Common& c = pMesh ? static_cast<Common&>(*pMesh) : t;
    // Each corner is read on its own, but either one sets kGaveBox. BuildState then takes both
    // corners from the state, including the one the element left out.
    if (const char* sz = e->GetAttribute(k.min)) {
        sscanf(sz, "%d,%d,%d", &c.m_BoxMin.x, &c.m_BoxMin.y, &c.m_BoxMin.z);
        if (!pMesh)
            t.m_uFlags |= kGaveBox;
    }
    if (const char* sz = e->GetAttribute(k.max)) {
        sscanf(sz, "%d,%d,%d", &c.m_BoxMax.x, &c.m_BoxMax.y, &c.m_BoxMax.z);
        if (!pMesh)
            t.m_uFlags |= kGaveBox;
    }
}

void EntityPersist::OnSurfHash(TAV::IXmlElement* e)
{
    const Keys& k = K();
    MeshDesc* pMesh = CurrentMesh();
    StateDesc& t = Target();
    std::string type = Text(e, k.type);
    int nBit = kBlockPassKind;
    // A missing or unknown type counts as kBlockPassKind instead of dropping the hash.
    if (!ParseSurfaceFlags(type.c_str(), nBit))
        nBit = kBlockPassKind;
    // A hash given for the road kind is discarded.
    if (nBit != kRoadKind) {
        Common& c = pMesh ? static_cast<Common&>(*pMesh) : t;
        // The conversion to unsigned keeps the bit pattern, so a hash written as a negative
        // number, such as -1, is stored as 0xFFFFFFFF.
        c.m_uHashes[nBit] = uint32_t(e->GetAttributeInt(k.value));
        if (!pMesh)
            t.m_uFlags |= kGaveSurfHash;
    }
}

void EntityPersist::OnMoment(TAV::IXmlElement* e)
{
    const Keys& k = K();
    StateDesc& t = Target();
    t.m_Moments.emplace_back(Text(e, k.id), e->GetAttributeInt(k.time));
}

const char* EntityPersist::OnElementEnd(TAV::IXmlElement* e)
{
    const Keys& k = K();
    TAV::StrID tag = e->GetNameID();
    // Closing an element clears its nesting flag, so the elements that follow are no longer
    // assigned to it.
    if (tag == k.state) {
        m_bInState = false;
    } else if (tag == k.anim_mask) {
        m_bInMask = false;
    } else if (tag == k.mesh_description) {
        m_bInMesh = false;
    } else if (tag == k.lod) {
        m_bInLod = false;
        m_pLod = nullptr;
    } else if (tag == k.surf) {
        // A surface is stored only now, and only if OnSurf recognised its type. It goes to the
        // open mesh description, or else to the state, where kGaveSurf is set as well.
        if (m_bInSurf && m_bSurfValid) {
            if (MeshDesc* pMesh = CurrentMesh())
                pMesh->m_Surfs.push_back(m_Surf);
            else {
                Target().m_Surfs.push_back(m_Surf);
                Target().m_uFlags |= kGaveSurf;
            }
        }
        m_bInSurf = false;
        m_bSurfValid = false;
    }
    return nullptr;
}

bool EntityPersist::ReadFile(const char* szPath)
{
    if (!szPath || !TAV::FS::Exists(szPath))
        return false;
    TAV::RefPtr<TAV::IBlock> pBlock;
    // Open returns a nonzero value on failure, so the branch is the error case.
    if (TAV::FS::Open(pBlock, szPath, 0x11))
        return false;
    // A parse that stopped early may have left elements open; without the reset the next file
    // would start inside them.
    m_bInState = m_bInMesh = m_bInMask = m_bInSurf = false;
    m_bInLod = false;
    m_pLod = nullptr;
    TAV::RefPtr<TAV::IXmlParser> pParser;
    TAV::CreateXmlParser(pParser);
    // Parse calls back into OnElement and OnElementEnd. Both return null throughout, so an error
    // text can come only from the parser itself.
    return pParser->Parse(pBlock, this) == nullptr;
}

bool EntityLoadOrder::operator()(const std::string& a, const std::string& b) const
{
    // The size test comes first so that shorter names are never compared over six characters.
    // Names starting with "common" in any case sort ahead of the rest, so "CommonHouse" comes
    // before "Abbey".
    auto common = [](const std::string& s) { return s.size() >= 6 && TAV::EqualNoCaseAscii(s.c_str(), 6, "common", 6); };
    bool bA = common(a), bB = common(b);
    if (bA != bB)
        return bA;
    return a < b;  // std::string compares as unsigned characters
}

void ReadEntityXmlFiles(const char* szFolder, bool bRecursive, EntityLoadSet& out)
{
    (void)bRecursive;  // always recursive
    // The recursion below takes the lock again while it is still held here, so the lock has to be
    // re-entrant.
    TAV::FS::LockGuard lock;
    TAV::RefPtr<TAV::FS::IEnum> pEnum;
    if (TAV::FS::FindFirst(pEnum, szFolder) || !pEnum)
        return;
    static const char s_Ext[] = ".ent.xml";
    const size_t uExt = sizeof(s_Ext) - 1;
    std::vector<std::string> folders;
    for (; pEnum->IsValid(); pEnum->Next()) {
        const char* szName = pEnum->GetName();
        size_t uLen = strlen(szName);
        if (pEnum->GetAttributes() & TAV::FS::faDirectory) {
            // Leaves out "." and "..", which would make the recursion endless, and with them every
            // folder whose name starts with a dot.
            if (szName[0] != '.')
                folders.push_back(pEnum->GetPath());
            continue;
        }
        // The key is the file name without ".ent.xml", so "knight.ent.xml" is stored as "knight".
        // A file named just ".ent.xml" has no name left and is skipped. With equal names the later
        // file replaces the path, and subfolders are read after the files of their parent folder.
        if (uLen > uExt && TAV::EqualNoCaseAscii(szName + uLen - uExt, s_Ext))
            out[std::string(szName, uLen - uExt)] = pEnum->GetPath();
    }
    // Releases the enumerator before descending, so deep folder trees do not keep one open per
    // level.
    pEnum = nullptr;
    for (const std::string& folder : folders)
        ReadEntityXmlFiles(folder.c_str(), true, out);
}

// ---- Building the entity ----

namespace {

using Desc = EntityPersist;

// Adds a default spot under the spelling SpotName produces, so the exact name comparison in
// BuildState recognises it. A spot already called "origin" in any case is left alone.
void AddOriginIfMissing(std::vector<Desc::Spot>& spots)
{
    for (const Desc::Spot& s : spots)
        if (TAV::EqualNoCaseAscii(s.m_Name.c_str(), "origin"))
            return;
    Desc::Spot origin;
    origin.m_Name = "Origin";
    spots.push_back(origin);
}

// One spot record; false when a pool would outgrow its index width.
bool MakeSpot(const Desc::Spot& s, Entity::Attach& a, const char* szEntity)
{
    EnsureSpotPoolDefaults();
    // Each FindOrAdd returns the index of an equal entry or adds one, and gives a negative number
    // when the limit is reached. The results are tested together further down.
    int64_t nName = g_SpotNames.FindOrAdd(TAV::StrID(s.m_Name.c_str()), kMaxSpotNames);
    int64_t nNote = g_SpotNotes.FindOrAdd(TAV::StrID(TAV::ToLower(s.m_Note.c_str()).c_str()), kMaxSpotNotes);
    int64_t nBone = g_BoneNames.FindOrAdd(TAV::StrID(TAV::ToLower(s.m_Bone.c_str()).c_str()), kMaxBoneNames);
    int32_t nScale = s.m_nScale;
    // The stored scale is limited to 0 to 255 percent; only the upper limit is logged, because it
    // changes what the description asked for.
    if (nScale > 255) {
        g_LogEntity.Printf("%s: spot %s scale %d clamped to 255", szEntity, s.m_Name.c_str(), nScale);
        nScale = 255;
    }
    nScale = std::max(nScale, 0);
    TAV::Vec3f axis{s.m_fRot[0], s.m_fRot[1], s.m_fRot[2]};
    const float fPi = 3.14159265358979f;
    // The matrix holds rotation and scale with lengths divided by 100: a scale of 150 multiplies
    // the axes by 1.5 and a position of 250 becomes 2.5.
    TAV::Matrix44 m = TAV::Matrix44::RotationAxis(axis, s.m_fRot[3] * fPi / 180.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m(r, c) *= float(nScale) / 100.0f;
    TAV::Matrix44::SetTranslation(m, float(s.m_Pos.x) / 100.0f, float(s.m_Pos.y) / 100.0f, float(s.m_Pos.z) / 100.0f);
    int64_t nTransform = g_SpotTransforms.FindOrAdd(m, kMaxSpotTransforms);
    int64_t nPos = 0, nAxis = 0;
    int32_t nAngle = 0;
    // Position, axis and angle are stored separately only for spots without a bone. A spot on a
    // bone keeps 0 in those fields and is described by its transform alone.
    if (s.m_Bone.empty()) {
        nPos = g_SpotPositions.FindOrAdd(s.m_Pos, kMaxSpotPositions);
        double x = s.m_fRot[0], y = s.m_fRot[1], z = s.m_fRot[2], deg = s.m_fRot[3];
        double len = std::sqrt(x * x + y * y + z * z);
        TAV::Point ax(0, 0, 4096);
        if (len > 0) {
            // Turning the axis around and negating the angle is the same rotation, so axes are
            // brought to a z of at least 0 and opposite ones share an entry. The axis (0,0,-1)
            // with 90 degrees becomes (0,0,4096) with -90 degrees.
            if (z < 0) {
                x = -x, y = -y, z = -z;
                deg = -deg;
            }
            ax = TAV::Point(int32_t(x / len * 4096.0), int32_t(y / len * 4096.0), int32_t(z / len * 4096.0));
        }
        nAxis = g_SpotAxes.FindOrAdd(ax, UINT32_MAX);
        // The angle is kept in sixtieths of a degree, 21600 for a full turn. In C++ the remainder
        // keeps the sign, hence the correction: -90 degrees give -5400 and then 16200.
        nAngle = int32_t(deg * 60.0) % 21600;
        if (nAngle < 0)
            nAngle += 21600;
    }
    // Has to stand before the casts to unsigned below, which would turn a negative result into a
    // huge index.
    if (nName < 0 || nNote < 0 || nBone < 0 || nTransform < 0 || nPos < 0 || nAxis < 0) {
        g_LogEntity.Printf("%s: spot %s does not fit the shared spot tables, entity refused", szEntity,
                           s.m_Name.c_str());
        return false;
    }
    a.SetNames(uint32_t(nBone), uint32_t(nName), uint32_t(nNote));
    a.SetPlacement(uint32_t(nAngle), uint32_t(nPos));
    a.m_uWords[2] = uint32_t(nAxis);
    a.SetScaleTransform(s.m_Bone.empty() ? uint32_t(nScale) : 0u, uint32_t(nTransform));
    return true;
}

// Takes its own copy because it reorders corners and triangles, which must stay as they are in the
// surface lists. An empty list hashes to 0.
uint32_t HashTriangles(std::vector<Entity::Surface> tris)
{
    if (tris.empty())
        return 0;
    auto less = [](const TAV::Point& a, const TAV::Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
    for (Entity::Surface& s : tris)
        std::sort(std::begin(s.m_Corners), std::end(s.m_Corners), less);
    // The swapped arguments sort the triangles downwards by their first corner. Together with the
    // sorted corners this makes the hash largely independent of the order in the file. Heights are
    // not compared, and triangles with equal first corners keep their file order.
    std::stable_sort(tris.begin(), tris.end(), [&](const Entity::Surface& a, const Entity::Surface& b) {
        return less(b.m_Corners[0], a.m_Corners[0]);
    });
    std::vector<int32_t> words;
    words.reserve(tris.size() * 9);
    // Every triangle adds nine integers, three per corner. Changing this order or the seed changes
    // all hashes.
    for (const Entity::Surface& s : tris)
        for (const TAV::Point& p : s.m_Corners) {
            words.push_back(p.x);
            words.push_back(p.y);
            words.push_back(p.z);
        }
    return TAV::HashXX32(words.data(), words.size() * sizeof(int32_t), 0x12345678);
}

void BuildSurfaces(Entity& entity, Entity::State& st, const std::vector<Desc::Surf>& surfs,
                   const Desc::MeshDesc* pMD)
{
    // Spheres or boxes alone are enough to create the record; with no surfaces either, m_pSurfaces
    // is not set.
    bool bShapes = pMD && (!pMD->m_Spheres.empty() || !pMD->m_Boxes.empty());
    if (surfs.empty() && !bShapes)
        return;
    auto pS = std::make_unique<Entity::State::Surfaces>();
    TAV::Point mn(999999999, 999999999, 999999999), mx(-999999999, -999999999, -999999999);
    bool bAny = false, bZ = false;
    for (const Desc::Surf& s : surfs) {
        // Set before the checks below, so the mask also reports kinds that have no triangle list
        // and surfaces that are not triangles.
        entity.m_uSurfaceTypeMask |= 1u << s.m_nType;
        if (s.m_nType >= kSurfaceListCount || s.m_Points.size() != 3)
            continue;
        Entity::Surface tri;
        // Only terrain triangles use the surface name, which is looked up as a terrain type; the
        // other kinds store 0.
        tri.m_uType = s.m_nType == kTerrainKind
                          ? GetEngineServices().Terrain().GetTerrainTypeIndex(TAV::StrID(s.m_Name.c_str()))
                          : 0;
        for (int i = 0; i < 3; ++i) {
            const TAV::Point& p = s.m_Points[size_t(i)];
            tri.m_Corners[i] = p;
            mn.x = std::min(mn.x, p.x), mn.y = std::min(mn.y, p.y);
            mx.x = std::max(mx.x, p.x), mx.y = std::max(mx.y, p.y);
            // INT_MAX marks a corner without a height. Counting it would stretch the box to the
            // largest integer, so such corners widen the box in x and y only.
            if (p.z != INT_MAX) {
                mn.z = std::min(mn.z, p.z), mx.z = std::max(mx.z, p.z);
                bZ = true;
            }
        }
        pS->m_Lists[s.m_nType].push_back(tri);
        bAny = true;
    }
    if (!bAny) {
        pS->m_Box = TAV::Box(TAV::Point(0, 0, 0), TAV::Point(0, 0, 0));
    } else {
        // No corner had a height, so the box carries the same INT_MAX mark instead of the start
        // values used for the search.
        if (!bZ)
            mn.z = mx.z = INT_MAX;
        pS->m_Box = TAV::Box(mn, mx);
        for (int t = 0; t < kSurfaceListCount; ++t)
            pS->m_uHashes[t] = HashTriangles(pS->m_Lists[t]);
    }
    if (pMD) {
        pS->m_Spheres = pMD->m_Spheres;
        pS->m_Boxes = pMD->m_Boxes;
    }
    // Called after the lists, box, hashes and shapes are filled in.
    pS->PostProcess();
    st.m_pSurfaces = std::move(pS);
}

// Fills one state from its description and the mesh description it references.
bool BuildState(Entity& entity, Entity::State& st, const Desc::StateDesc& sd, const Desc::MeshDesc* pMD,
                bool bNamed)
{
    // The default state of an entity is built with false: it gets no name and is not entered in
    // the shared state names.
    if (bNamed) {
        st.m_Name = TAV::StrID(sd.m_Id.c_str());
        AddStateName(st.m_Name);
    }
    st.m_MeshRef = TAV::StrID(sd.m_MeshRef.c_str());
    Entity::State::LOD lod0;
    // The state's own file wins if it gave one. Materials and LODs are chosen differently: they
    // come entirely from the mesh description whenever one is referenced.
    lod0.m_MeshFile = (pMD && !(sd.m_uFlags & Desc::kGaveMesh)) ? pMD->m_MeshFile : sd.m_MeshFile;
    const Desc::Common& src = pMD ? static_cast<const Desc::Common&>(*pMD) : sd;
    lod0.m_Materials.resize(src.m_Materials.size());
    for (size_t i = 0; i < src.m_Materials.size(); ++i) {
        lod0.m_Materials[i].m_Id = TAV::StrID(src.m_Materials[i].m_Id.c_str());
        lod0.m_Materials[i].m_File = src.m_Materials[i].m_File;
    }
    st.m_LODs.clear();
    st.m_LODs.push_back(std::move(lod0));
    std::vector<Desc::Lod> lods = src.m_Lods;
    // LOD 0 is already in place, and the others follow by rising distance whatever their order in
    // the file. Equal distances keep the file order.
    std::stable_sort(lods.begin(), lods.end(),
                     [](const Desc::Lod& a, const Desc::Lod& b) { return a.m_nDistance < b.m_nDistance; });
    for (const Desc::Lod& l : lods) {
        Entity::State::LOD lod;
        lod.m_MeshFile = l.m_MeshFile;
        lod.m_uDistance = uint32_t(l.m_nDistance);
        lod.m_uIndex = uint32_t(l.m_nIdx);
        for (const Desc::Material& m : l.m_Materials) {
            lod.m_Materials.push_back({});
            lod.m_Materials.back().m_Id = TAV::StrID(m.m_Id.c_str());
            lod.m_Materials.back().m_File = m.m_File;
        }
        st.m_LODs.push_back(std::move(lod));
    }
    bool bNoShadow = (pMD && !(sd.m_uFlags & Desc::kGaveFlags)) ? pMD->m_bNoShadow : sd.m_bNoShadow;
    // Sphere and box are chosen independently, so a state can replace one and keep the other from
    // the mesh description.
    const Desc::Common& sphere = (pMD && !(sd.m_uFlags & Desc::kGaveSphere)) ? static_cast<const Desc::Common&>(*pMD) : sd;
    const Desc::Common& box = (pMD && !(sd.m_uFlags & Desc::kGaveBox)) ? static_cast<const Desc::Common&>(*pMD) : sd;
    st.m_SphereCentre = sphere.m_SphereCentre;
    st.m_nSphereRadius = sphere.m_nSphereRadius;
    st.m_Box = TAV::Box(box.m_BoxMin, box.m_BoxMax);
    TAV::Box& b = st.m_Box;
    // A centre outside the box in x is replaced by the middle of the box, with half the diagonal
    // as radius. For a box from (-100,-100,0) to (300,100,200) and a centre x of 500 this gives
    // the centre (100,0,100) and a radius of 244.
    if (st.m_SphereCentre.x < b.min.x || st.m_SphereCentre.x > b.max.x) {
        bool bNoZ = b.min.z == INT_MAX || b.max.z == INT_MAX;
        // Halving before adding keeps the sum of two large coordinates from overflowing.
        st.m_SphereCentre = TAV::Point(b.min.x / 2 + b.max.x / 2, b.min.y / 2 + b.max.y / 2,
                                       bNoZ ? INT_MAX : b.min.z / 2 + b.max.z / 2);
        TAV::Point diag(b.max.x - b.min.x, b.max.y - b.min.y, bNoZ ? INT_MAX : b.max.z - b.min.z);
        st.m_nSphereRadius = int32_t(TAV::Point::Length(diag) / 2);
    }
    st.m_bTerrainDecal = sd.m_bTerrainDecal;
    // A terrain decal gets its radius from the flat diagonal, so the height of the box does not
    // count.
    if (st.m_bTerrainDecal)
        st.m_nSphereRadius = int32_t(TAV::Point::Length2D(TAV::Point(b.max.x - b.min.x, b.max.y - b.min.y)) / 2);
    // A box without extent is rebuilt around the sphere, so this has to follow the radius steps
    // above and precede width and depth. A zero box with centre (0,20,30) and radius 50 becomes
    // (-50,-30,-20) to (50,70,80), which makes the width 100.
    if (b.min == b.max && st.m_nSphereRadius > 0) {
        const TAV::Point& c = st.m_SphereCentre;
        int32_t r = st.m_nSphereRadius;
        b.min = TAV::Point(c.x - r, c.y - r, c.z == INT_MAX ? INT_MAX : c.z - r);
        b.max = TAV::Point(c.x + r, c.y + r, c.z == INT_MAX ? INT_MAX : c.z + r);
    }
    st.m_nWidth = b.max.x - b.min.x;
    st.m_nDepth = b.max.y - b.min.y;
    st.m_uFlags = bNoShadow ? 1 : 0;
    st.m_nSortKey = sd.m_nSortKey;
    st.m_nStepLength = sd.m_nStepLength;
    st.m_StepVector = sd.m_StepVector;
    st.m_nDuration = sd.m_nDuration;
    st.m_AnimFile = sd.m_AnimFile;
    // The "VDA" compensation takes precedence over the step length: it gives 2 even when the
    // length is positive.
    st.m_nStepMode = sd.m_Compensate == "VDA" ? 2 : (sd.m_nStepLength > 0 ? 1 : 0);
    // A state without an animation file counts as looping whatever its description says.
    st.m_bLooping = sd.m_bLooping || sd.m_AnimFile.empty();
    st.m_Moments.clear();
    // Without moments the value is 0. With moments it is the time of the one named "a" or "A", or
    // -1 if there is none: "hit" at 300 and "a" at 450 give 450.
    st.m_nActionMoment = sd.m_Moments.empty() ? 0 : -1;
    for (const auto& m : sd.m_Moments) {
        st.m_Moments.push_back({TAV::StrID(m.first.c_str()), m.second});
        if (st.m_nActionMoment == -1 && (m.first == "a" || m.first == "A"))
            st.m_nActionMoment = m.second;
    }

    std::vector<Desc::Spot> spots;
    // A state that attached spots itself keeps them and adds those of the mesh description whose
    // names it lacks. A state that attached none takes the mesh description's list as it is.
    if (!pMD || (sd.m_uFlags & Desc::kGaveAttach)) {
        spots = sd.m_Spots;
        if (pMD)
            for (const Desc::Spot& s : pMD->m_Spots) {
                bool bHave = false;
                for (const Desc::Spot& own : sd.m_Spots)
                    bHave = bHave || own.m_Name == s.m_Name;
                if (!bHave)
                    spots.push_back(s);
            }
    } else {
        spots = pMD->m_Spots;
    }
    std::stable_sort(spots.begin(), spots.end(), [](const Desc::Spot& a, const Desc::Spot& b) {
        return TAV::CompareNoCaseAscii(a.m_Name.c_str(), b.m_Name.c_str()) < 0;
    });
    // Spot positions are stored as 16-bit numbers, so the total for the entity must not pass 65535
    // or the casts below would wrap.
    if (entity.m_Spots.size() + spots.size() > 0xFFFF) {
        g_LogEntity.Printf("%s: too many spots, entity refused", entity.m_Name.c_str());
        return false;
    }
    // The states share one spot list. Each owns the range from m_uFirstSpot up to but not
    // including m_uEndSpot, so its spots must be appended without a break.
    st.m_uFirstSpot = uint16_t(entity.m_Spots.size());
    for (const Desc::Spot& s : spots) {
        Entity::Attach a;
        if (!MakeSpot(s, a, entity.m_Name.c_str()))
            return false;
        entity.m_Spots.push_back(a);
        AddSpotType(TAV::StrID(s.m_Name.c_str()));
    }
    st.m_uEndSpot = uint16_t(entity.m_Spots.size());

    std::vector<Desc::Surf> surfs = sd.m_Surfs;
    // Surfaces are added together, unlike the sphere and box, where the state replaces the mesh
    // description.
    if (pMD)
        surfs.insert(surfs.end(), pMD->m_Surfs.begin(), pMD->m_Surfs.end());
    BuildSurfaces(entity, st, surfs, pMD);
    return true;
}

// Tells three cases apart: null for no reference, which makes the state use its own data; the
// matching description; and the caller's empty one for an unknown id. The result can point to that
// empty object, which must live as long as the pointer is used.
const Desc::MeshDesc* FindMesh(const Desc& d, const std::string& id, const Desc::MeshDesc& empty)
{
    if (id.empty())
        return nullptr;
    for (const Desc::MeshDesc& m : d.m_Meshes)
        if (m.m_Id == id)
            return &m;
    return &empty;
}

// States that scripts give moments for but only a parent describes become own states.
bool CopyMomentOnlyStates(Desc& d, const std::string& name)
{
    lua_State* L = g_pLuaState;
    if (!L)
        return true;
    std::vector<std::string> keys;
    ListAnimMomentStates(TAV::StrID(name.c_str()), keys);
    for (const std::string& key : keys) {
        std::string id = key;
        bool bOwn = false;
        // States copied in earlier rounds are already in the list, so a repeated key adds nothing.
        for (const Desc::StateDesc& s : d.m_States)
            bOwn = bOwn || s.m_Id == id;
        if (bOwn)
            continue;
        for (const Desc::Inherit& inh : d.m_Inherits) {
            // An unregistered parent fails the whole call. A parent whose file cannot be read, or
            // which lacks the state, only passes the search on to the next parent.
            Entity* pParent = FindEntity(TAV::StrID(inh.m_Entity.c_str()));
            if (!pParent)
                return false;
            // Reads the parent's description file again, so a state that the parent itself only
            // inherits is not found here.
            Desc parent;
            if (!parent.ReadFile(pParent->m_DescriptionPath.c_str()))
                continue;
            auto it = std::find_if(parent.m_States.begin(), parent.m_States.end(),
                                   [&](const Desc::StateDesc& s) { return s.m_Id == id; });
            if (it == parent.m_States.end())
                continue;
            Desc::StateDesc copy = *it;
            // The copy must use a mesh reference valid for this entity, so the one given in the
            // inherit element replaces the parent's.
            copy.m_MeshRef = inh.m_MeshRef;
            d.m_States.push_back(std::move(copy));
            break;
        }
    }
    return true;
}

}  // namespace

// On failure bFailed is set and the entity is left partly filled, so it must not be used. bFailed
// is not cleared on success; the caller has to start it at false.
bool LoadEntity(Entity* pEntity, const char* szPath, bool& bFailed)
{
    Entity& e = *pEntity;
    e.m_pDefaultState = std::make_unique<Entity::State>();
    Desc d;
    // If the description cannot be read, the error entity's file provides the content, while name
    // and path still come from szPath. The load fails here only if neither file can be read.
    if (!d.ReadFile(szPath) && !d.ReadFile(g_szErrorEntityPath)) {
        bFailed = true;
        return false;
    }
    std::string file = szPath ? szPath : "";
    size_t uSlash = file.find_last_of("/\\");
    std::string name = file.substr(uSlash == std::string::npos ? 0 : uSlash + 1).substr(0, 400);
    // Cuts at the first dot, so "Units/knight.ent.xml" gives "knight".
    name = name.substr(0, name.find('.'));
    e.m_Name = TAV::StrID(name.c_str());
    e.m_DescriptionPath = file;

    // Also keeps the index within s_MeshStates and e.m_Parents, both of which are filled once per
    // parent below.
    if (d.m_Inherits.size() > size_t(kMaxParents)) {
        g_LogEntity.Printf("%s: more than %d parents, entity refused", name.c_str(), kMaxParents);
        bFailed = true;
        return false;
    }
    for (const Desc::Inherit& inh : d.m_Inherits)
        if (inh.m_Entity.empty() || !FindEntity(TAV::StrID(inh.m_Entity.c_str()))) {
            bFailed = true;
            return false;
        }
    // Runs before the mesh states are appended, so the copied states stand among the own states
    // and are counted with them.
    if (!CopyMomentOnlyStates(d, name)) {
        bFailed = true;
        return false;
    }

    static const char* const s_MeshStates[kMaxParents] = {"_mesh", "_mesh2", "_mesh3"};
    // Every parent gets one state that does nothing but carry the mesh reference of its inherit
    // element. These states always come last in the list.
    for (size_t i = 0; i < d.m_Inherits.size(); ++i) {
        Desc::StateDesc s;
        s.m_Id = s_MeshStates[i];
        s.m_MeshRef = d.m_Inherits[i].m_MeshRef;
        d.m_States.push_back(std::move(s));
    }
    e.m_nParents = int32_t(d.m_Inherits.size());
    // Five states from the file, one copied and two parents make eight entries: six own states,
    // then two mesh states.
    e.m_nOwnStates = int32_t(d.m_States.size()) - e.m_nParents;
    // Must precede BuildState, which copies the spots into the entity. The entity's default
    // description is not included.
    for (Desc::StateDesc& s : d.m_States)
        AddOriginIfMissing(s.m_Spots);
    for (Desc::MeshDesc& m : d.m_Meshes)
        AddOriginIfMissing(m.m_Spots);

    const Desc::MeshDesc empty;
    // The default state is built first, so its spots come before those of the named states in the
    // shared list.
    if (!BuildState(e, *e.m_pDefaultState, d.m_Entity, FindMesh(d, d.m_Entity.m_MeshRef, empty), false)) {
        bFailed = true;
        return false;
    }
    // Sized once here because the parents keep pointers to these elements further down; letting
    // the vector grow after that would leave them dangling.
    e.m_States.resize(d.m_States.size());
    for (size_t i = 0; i < d.m_States.size(); ++i)
        if (!BuildState(e, e.m_States[i], d.m_States[i], FindMesh(d, d.m_States[i].m_MeshRef, empty), true)) {
            bFailed = true;
            return false;
        }
    e.ComputeMaxRadius();

    for (size_t i = 0; i < d.m_Inherits.size(); ++i) {
        Entity::Parent& p = e.m_Parents[i];
        p.m_Name = d.m_Inherits[i].m_Entity;
        // Takes the first state whose name starts with '_' and whose mesh reference matches in any
        // case. Parents with the same reference therefore share one state.
        for (Entity::State& s : e.m_States)
            if (s.m_Name.c_str()[0] == '_' && TAV::EqualNoCaseAscii(s.m_MeshRef.c_str(), d.m_Inherits[i].m_MeshRef.c_str())) {
                p.m_pMeshState = &s;
                break;
            }
    }
    for (const Desc::Mask& m : d.m_Masks) {
        Entity::AnimMask mask;
        mask.m_Name = TAV::StrID(m.m_Id.c_str());
        for (const auto& b : m.m_Bones) {
            Entity::AnimMask::Bone bone;
            bone.m_Name = TAV::StrID(b.first.c_str());
            bone.m_nWeight = b.second;
            mask.m_Bones.push_back(bone);
        }
        e.m_AnimMasks.push_back(std::move(mask));
    }
    // Comes after the states, parents and masks are complete, since it is handed the whole entity.
    Entity::LoadScriptMoments(&e);
    e.ComputeFadeDistances();
    return true;
}

}  // namespace ORB
