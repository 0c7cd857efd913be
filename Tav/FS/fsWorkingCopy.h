// Operations on a version-control working copy through the installed command-line client.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace TAV {

// Each operation runs the client "svn" (looked up along PATH) with its arguments as separate
// words, never through a shell, and returns an error category (null on success). A client that
// cannot be started gives "Error running proccess"; one that ends with a non-zero exit code
// gives "File System Error" with its messages. A path given as "./" stands for ".".

// Writes each string followed by "\r\n" to szPath through the facade (the file is replaced).
const char* SvnWriteLineList(const char* szPath, const std::vector<std::string>& lines);
// Status of everything below szPath: path (forward slashes, lower case) → status letters.
const char* SvnStatus(const char* szPath, std::map<std::string, std::string>& out);
// The same for the files directly inside szPath.
const char* SvnFolderStatus(const char* szPath, std::map<std::string, std::string>& out);
// Whether szPath lies in a working copy: "File System Error" when it does not.
const char* SvnCheck(const char* szPath);
// The client's facts about szPath (at szRevision unless null or empty): name → value.
const char* SvnInfo(const char* szPath, const char* szRevision, std::map<std::string, std::string>& out);
// Schedule files for addition or (forced) deletion; the paths go through a list file in the
// temporary folder ($TEMP, else $TMPDIR, else /tmp).
const char* SvnAdd(const std::vector<std::string>& paths);
const char* SvnDelete(const std::vector<std::string>& paths);
const char* SvnAddToChangeList(const char* szName, const std::vector<std::string>& paths);
const char* SvnRemoveFromChangeList(const char* szName, const char* szPath);
// Commits go through a graphical client, which this platform does not have: always "Failed".
const char* SvnCommit(const char* szPath);

}  // namespace TAV
