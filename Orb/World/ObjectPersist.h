// The persisted forms that records referring to game objects share: object references, channels, the attach block and look-at data's tag.
#pragma once

#include "Orb/World/GameObject.h"
#include "Tav/Persist/crPersist.h"

namespace ORB {

extern const char g_szErrObjectPoolAllocation[];  // "Failed ObjectPool allocation"
extern const char g_szInvalidStateName[];         // "--invalid state--"

// An object reference: 'inva' for none, 'esct' and the stream-table index of an object already
// in the stream, or 'gobj' and the object's form (each object is written once). A reader
// creates the object through GameObject::CreateForLoad. Saved data is untrusted: a back
// reference must name an object read before, an exhausted pool fails with
// "Failed ObjectPool allocation", and once the outermost reference is read every attach link of
// the objects it brought must agree ("Invalid Format" otherwise). After any failure the objects
// that reference brought are unlinked and destroyed again.
const char* PersistGameObjectRef(TAV::IPersistStream* pStream, GameObject*& pObject);

// While one lives, the objects read take their position without entering the current map: the
// map being read inserts each of them itself, and the current map may be the one being read or
// that of a realm a load is about to replace. Scopes nest; game thread only.
class MapReadScope {
public:
    MapReadScope();
    ~MapReadScope();
    MapReadScope(const MapReadScope&) = delete;
    MapReadScope& operator=(const MapReadScope&) = delete;
};

// A channel: its state by name, flags, start, weight and speed with their changes. The phase
// offset and the mask are not stored; a reader sets them to 0 and none.
const char* PersistAnimChannel(TAV::IPersistStream* pStream, AnimChannel& channel);

// The attach block: first child and next sibling (streams of version 10 and later; before
// that a counted child list), the parent, the spot by name and offset within its type's range,
// the offset record, and for version 13 only the resolved scale.
const char* PersistComponentAttach(TAV::IPersistStream* pStream, GameObject* pObject, ComponentAttach& attach);

// Eight channels in pool memory, each with state -1, speed and weight 100; null when exhausted.
AnimChannel* NewAnimChannels();

}  // namespace ORB
