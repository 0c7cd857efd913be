// The command line split into words, and the executable's name and folders.
#pragma once
#include <cstdint>

namespace TAV {

// Command line. A word is a maximal run of non-space characters: no quoting, no escapes.
// SplitCommandLine copies the line (the entry point passes its arguments joined by spaces) and
// replaces a previous split.
void SplitCommandLine(const char* szCommandLine);
// Index of the first word equal to "-luamem" in any case; -1 when there is none.
int FindLuaMemArg();
// The word at nIndex; null outside 0 .. count - 1.
const char* GetCommandLineWord(int nIndex);
int GetCommandLineWordCount();
// The whole line as given to SplitCommandLine ("" before).
const char* GetCommandLine();
void FreeCommandLine();

// Paths, each computed on first request and then returned as is; on failure the error text
// stands in the place of the path. Separators are "/".
const char* GetExecName();   // the executable's full path; "Couldn't get Exec filename"
const char* GetCurrentDir(); // "Couldn't get Current Working Directory"
const char* GetExecDir();    // with a trailing "/"; "Couldn't get Exec Directory"
// Turns each single backslash into "/" in place, leaving a doubled backslash as it is; returns
// the resulting length.
uint32_t ConvertBackslashes(char* szText);

}  // namespace TAV
