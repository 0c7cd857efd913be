// Object mutations: position, rotation, scale, mirroring, enum flags, entity, attachment and leaving the map.
#pragma once

#include "Orb/World/GameObject_Follow.h"

namespace ORB {

struct Entity;

struct GameObjectMutate : GameObjectFollow {
    // Mutations. Each reports the surfaces before and after inside one deferral of the realm's
    // change reports, keeps the map and the transition data, and sends the "NetUpdateHash"
    // report of synchronised objects while config.ORBUpdateHash is set. Times are ms on the
    // object's clock; a negative duration counts as 0.
    void SetPos(const TAV::Point& pt, int32_t nStart, int32_t nDuration);
    void SetPosImmediate(const TAV::Point& pt) { SetPos(pt, GetTime(), 0); }
    // Angles in arc-minutes, normalised into 0..21599.
    void SetAngle(int32_t nAngle, int32_t nStart, int32_t nDuration);
    // The zero vector becomes (0, 0, 4096); any other is scaled to length 4096.
    void SetAxis(const TAV::Point& axis, int32_t nStart, int32_t nDuration);
    void SetScale(int32_t nScale);
    void SetMirrored(bool bMirrored);
    // Attaches this object to pParent at nSpot: "Invalid Parameter" without a child, "Failed"
    // when either lacks the attach component or pParent is this object or one of its
    // descendants; null otherwise (also when already attached there).
    static const char* Attach(GameObject* pChild, GameObject* pParent, int32_t nSpot);
    // Detaches this object from pParent, keeping its world position and orientation.
    void Detach(GameObject* pParent);
    // Clears every transition record of the extension.
    void ClearTransitionData();
    // Adds the rotation (axis, angle) after the current one, set as SetAxis and SetAngle do.
    void Rotate(const TAV::Point& axis, int32_t nAngle, int32_t nTime, int32_t nDuration);
    // Stands the object on a surface normal (unset z: a horizontal normal) turned by nAngle about
    // it, from the object's clock over the duration.
    void SetOrientation(const TAV::Point& normal, int32_t nAngle, int32_t nDuration);
    // Turns the object towards a point: the heading at once, the pitch over the duration.
    // Nothing when the point is where the object is.
    void Face3D(const TAV::Point& target, int32_t nDuration);
    // The rotation of a {w, x, y, z} quaternion, set without transition at nTime.
    void SetRotationQuat(const TAV::Quat& q, int32_t nTime);
    // Enum flags. Gaining or losing efVisible, efWalkable or efBlockPass reports and re-applies
    // the surfaces; a newly set efResting or efDestlock is sent to "NetUpdateHash" (whatever the
    // class). The hierarchy forms do the same down the attached children in one deferral.
    void SetEnumFlags(uint32_t uFlags);
    void ClearEnumFlags(uint32_t uFlags);
    void SetHierarchyEnumFlags(uint32_t uFlags);
    void ClearHierarchyEnumFlags(uint32_t uFlags);
    // Sets the entity (null: none) and lets the attached children find their spots again.
    void SetEntity(Entity* pEntity);
    // The registered entity of the name, else the one named "error", else none; the empty name
    // sets none.
    void ChangeEntity(TAV::StrID name);
    // Detaches from whatever parent the object has.
    void DetachFromParent();
    // Takes the object and its attached children out of their map places to the no-position
    // slot, dropping their transition data. Reports no surfaces.
    void DetachFromMap();
    // Paints the terrain type (0..255) under the object's surface triangles of the mask's kinds,
    // or restores the terrain's own types there for -1. Returns the triangles' world box.
    TAV::Box SetSurfacesTerrainType(uint32_t uMask, int32_t nTerrainType);
};

}  // namespace ORB
