// The dispatch file system: routes each path to the file system mounted under its first part.
#pragma once
#include "Tav/FS/fsFileSystem.h"

namespace TAV {

// A mount table. A path goes to the longest mount name that equals its start (ignoring ASCII
// case) and is followed by '/' or the path's end; the empty name catches every path. Mount points
// themselves look like folders. Table changes take the facade lock; lookups run under the caller's.
class IDispatchFS : public IFileSystem {
public:
    // A name already mounted keeps answering until it is unregistered.
    virtual void Register(RefPtr<IFileSystem> pFS, const char* szName) = 0;
    virtual const char* UnregisterFS(RefPtr<IFileSystem> pFS) = 0;
    virtual const char* Unregister(const char* szName) = 0;
};

void CreateDispatchFS(RefPtr<IDispatchFS>& out);

}  // namespace TAV
