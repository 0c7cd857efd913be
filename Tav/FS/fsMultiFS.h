// The multi file system: layers searched from the most recently added, with one layer for writing.
#pragma once
#include "Tav/FS/fsFileSystem.h"

namespace TAV {

// A path is served by the last-added layer that has it; creating, deleting and moving go to the
// write layer ("Access Denied" without one). Listings merge all layers, each name once (ignoring
// case), taken from the highest layer holding it. Layer changes take the facade lock.
class IMultiFS : public IFileSystem {
public:
    // A writable layer replaces the previous write layer.
    virtual void Add(RefPtr<IFileSystem> pFS, bool bWritable) = 0;
    virtual const char* Remove(RefPtr<IFileSystem> pFS) = 0;
    // Removes every layer that has the path.
    virtual const char* RemoveByPath(const char* szPath) = 0;
};

void CreateMultiFS(RefPtr<IMultiFS>& out);

}  // namespace TAV
