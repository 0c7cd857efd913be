// Game objects in persistence streams: the object form, its handle field and the factory behind a reference.
#pragma once

#include "Orb/World/GameObject_Sound.h"

namespace ORB {

struct GameObjectPersist : GameObjectSound {
    // Writes or reads the persisted form. A reader is handed the object by CreateForLoad, which
    // has read the class name; reading here reads the name again and ignores it.
    const char* Persist(TAV::IPersistStream* pStream);
    // The factory behind a 'gobj' reference: reads the class name and builds the loading
    // construction of that class, or of "UnpersistedMissingClass" when the class is gone (an
    // error when that class is missing too). pObject is null when the pool is exhausted.
    static const char* CreateForLoad(TAV::IPersistStream* pStream, GameObject*& pObject);
    // Field 3 of the form: the handle, written as 0 when it no longer resolves to this object;
    // read and bound to its slot (0 when it cannot be). Only for streams holding the handle pool.
    const char* PersistHandle(TAV::IPersistStream* pStream);
    // The rest of the form after the class name. bUnshared: a reader's object that no other
    // thread can see yet (just made by CreateForLoad), whose shared fields are then set with
    // plain stores rather than locked read-modify-writes, which would wait for every store
    // before them to reach memory.
    const char* PersistFields(TAV::IPersistStream* pStream, bool bUnshared = false);
};

}  // namespace ORB
