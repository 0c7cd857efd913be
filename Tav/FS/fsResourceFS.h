// A read-only file system over data blobs linked into the executable.
#pragma once
#include "Tav/FS/fsFileSystem.h"

namespace TAV {

// One raw-data resource: its name and bytes, which live as long as the program.
struct ResourceBlob {
    const char* szName;
    const void* pData;
    uint32_t uSize;
};

// The blobs the build links in; the table ends with an entry whose name is null.
extern const ResourceBlob g_aLinkedResources[];

// Files are the blobs of the table, found by name (ASCII case ignored, as resource names are);
// nothing can be written, listed or changed.
void CreateResourceFS(const ResourceBlob* pTable, RefPtr<IFileSystem>& out);

}  // namespace TAV
