// Grid files on the engine's file system: writing and reading the "ZLIB"-compressed stream of one grid, and files that replace their old content only when complete.
#pragma once
#include <memory>
#include <string>

#include "Orb/Grid/Grid.h"
#include "Tav/FS/fsBlock.h"

namespace ORB {

// A grid that is deleted unless it is handed on.
struct GridDeleter {
    void operator()(BaseGrid* p) const { delete p; }
};
using GridHolder = std::unique_ptr<BaseGrid, GridDeleter>;

// Null when a path that came from a script stays inside the engine's mounts (not absolute, no
// drive or device prefix, no ".." name); else "Invalid Parameter". A writer checks with
// TAV::CheckChangeablePath instead, which also follows the links on the disk.
const char* CheckScriptPath(const std::string& sPath);

// A file written as "<path>.tmp" and moved over the destination by Commit (TAV::FS::ReplaceFile),
// so that a failed write never destroys the file that was there. Without a successful Commit the
// temporary is deleted.
class CReplacingFile {
public:
    explicit CReplacingFile(const std::string& sPath) : m_sPath(sPath), m_sTemp(sPath + ".tmp") {}
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;
    // Opens the temporary for writing (mode 0x3F).
    const char* Open(TAV::RefPtr<TAV::IBlock>& out);
    // Every reference to the opened block must be released first.
    const char* Commit();

private:
    std::string m_sPath;
    std::string m_sTemp;
    bool m_bOpen = false;
};

// Writes the grid file: "ZLIB" pages of 1 MiB at level 9 around a persistence stream (the grid's
// class tag, version 1) holding the grid as an object. Null or the first error.
const char* WriteGridFile(BaseGrid* pGrid, const std::string& sPath);
// Reads a decoded grid file from pBlock, expecting the class tag of nBits. A file of another
// grid class, a null or foreign object and a damaged record are errors; on success pOut holds
// the grid.
const char* ReadGridBlock(const TAV::RefPtr<TAV::IBlock>& pBlock, int32_t nBits, GridHolder& pOut);
// Opens the file at sPath (decoding its page codec), refuses a decoded size larger than any grid
// file, and reads it with ReadGridBlock.
const char* ReadGridFile(const std::string& sPath, int32_t nBits, GridHolder& pOut);

}  // namespace ORB
