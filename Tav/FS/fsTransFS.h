// The path-translating file system: a folder of another file system presented as a file system of its own.
#pragma once
#include "Tav/FS/fsFileSystem.h"

namespace TAV {

// Puts szRoot in front of every path (plain concatenation: a folder root ends with '/') and forwards
// to pInner. Paths that could leave the root - absolute ones, drive or device prefixes, ".." names -
// are refused with "Invalid Parameter" before the inner file system sees them.
void CreateTransFS(const char* szRoot, RefPtr<IFileSystem> pInner, RefPtr<IFileSystem>& out);

// True when szPath stays below the folder it is relative to: not absolute, no 'X:' or device
// prefix, no ".." name (either separator).
bool IsConfinedPath(const char* szPath);

}  // namespace TAV
