// The statistics file system: a wrapper that counts, times and records the accesses made through it.
#pragma once
#include <string>

#include "Tav/FS/fsFileSystem.h"

namespace TAV {

// A file system that forwards everything to the one it wraps and keeps figures about it.
class IStatFS : public IFileSystem {
public:
    // The summary of calls, reads, read sizes and read times, one "\n"-ended line per figure.
    virtual void GetReport(std::string& out) = 0;
    // Writes the recorded opens and reads of this file system and of every statistics file
    // system found along its chain of inner file systems, in the order they began, to szPath
    // through the facade (the file is replaced).
    virtual const char* WriteRecords(const char* szPath) = 0;
    // The distinct paths that were read, each followed by "\n", pack files ("qpk") left out.
    virtual void GetReadFiles(std::string& out) = 0;
    // Forgets every record and counter.
    virtual void Reset() = 0;
};

// A statistics file system over pInner (which must not be empty).
void CreateStatFS(RefPtr<IFileSystem> pInner, RefPtr<IStatFS>& out);

}  // namespace TAV
