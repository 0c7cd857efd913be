// Operations on a version-control working copy through the installed command-line client.
#include "Tav/FS/fsWorkingCopy.h"

#include <cstdlib>
#include <cstring>

#include "Platform/PlatformSystem.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/crProcess.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsWinFS.h"

namespace TAV {

namespace {

// Runs the svn command-line client and turns its exit code and printed text into an error category
// or a map. Each operation except the line-list writer and the commit builds an argument list that
// ends up in RunClient, which collects standard output and standard error into one string. Status
// answers go through ParseStatus, and info answers are split into name and value pairs. Operations
// on many paths first write these to a list file in the temporary folder, which must be complete
// before the client starts, and pass its name with --targets.
const char kClient[] = "svn";
const char kListFileName[] = "__tav_svn_temp_add.txt";

// Null and empty also become ".", so the client always receives an explicit path operand.
const char* PathArg(const char* szPath)
{
    if (!szPath || !*szPath || strcmp(szPath, "./") == 0)
        return ".";
    return szPath;
}

// A failed read gives the same empty string as an empty block, so callers can't tell the two
// apart.
std::string BlockText(IBlock* pBlock)
{
    std::string s(pBlock->GetSize(), '\0');
    if (!s.empty() && pBlock->Read(0, s.data(), uint32_t(s.size())))
        s.clear();
    return s;
}

// Runs the client with args (without the program name); sAnswer receives standard output
// followed by standard error. A "--" in front of the paths keeps a path that begins with '-'
// from being taken for an option.
const char* RunClient(const std::vector<const char*>& args, std::string& sAnswer, int& nExit)
{
    // Holds borrowed pointers only: the strings behind args must stay alive until RunProcess
    // returns. The closing null marks the end of the list.
    std::vector<const char*> argv;
    argv.push_back(kClient);
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    RefPtr<IBlock> pOut = new CMemBlock(4096), pErr = new CMemBlock(4096);
    ProcessRequest req;
    req.m_ppArgv = argv.data();
    req.m_pOut = pOut;
    req.m_pErr = pErr;
    req.m_pExitCode = &nExit;
    if (const char* szErr = RunProcess(req))
        return szErr;
    sAnswer = BlockText(pOut.Get()) + BlockText(pErr.Get());
    return nullptr;
}

const char* ExitError(const char* szWhat, int nExit, const std::string& sAnswer)
{
    return FormatError(g_szErrFileSystem, "svn %s ended with exit code %d: %s", szWhat, nExit, sAnswer.c_str());
}

// Runs the client and fails on a non-zero exit code.
const char* RunChecked(const char* szWhat, const std::vector<const char*>& args, std::string& sAnswer)
{
    int nExit = 0;
    // A client that could not be run returns here, so nExit is judged only after a real run.
    if (const char* szErr = RunClient(args, sAnswer, nExit))
        return szErr;
    return nExit ? ExitError(szWhat, nExit, sAnswer) : nullptr;
}

// Both line endings are tried because the client's text arrives unconverted.
bool NotAWorkingCopy(const std::string& sAnswer)
{
    return sAnswer.find("is not a working copy\r\n") != std::string::npos ||
           sAnswer.find("is not a working copy\n") != std::string::npos;
}

// For example "M 12 10 joe Src\Main.cpp" gives the key "src/main.cpp" with the value "M": the last
// field is the path and the first the status. Paths that differ only in case share one key, and
// the later line wins.
void ParseStatus(const std::string& sAnswer, std::map<std::string, std::string>& out)
{
    std::vector<std::string> lines, fields;
    SplitString(sAnswer.c_str(), "\r\n", lines);
    for (const std::string& line : lines) {
        // The client's own messages start with "svn:" and can be in the answer because standard
        // error is appended to it; they are not status entries.
        if (line.rfind("svn:", 0) == 0)
            continue;
        fields.clear();
        SplitString(line.c_str(), " ", fields);
        if (fields.empty())
            continue;
        std::string sPath = fields.back();
        for (char& c : sPath)
            if (c == '\\')
                c = '/';
        out[ToLower(sPath.c_str())] = fields.front();
    }
}

const char* Status(const std::vector<const char*>& args, std::map<std::string, std::string>& out)
{
    out.clear();
    std::string sAnswer;
    if (const char* szErr = RunChecked("status", args, sAnswer))
        return szErr;
    ParseStatus(sAnswer, out);
    return nullptr;
}

// A null pFS selects the global facade. The lines "a" and "b" become "a\r\nb\r\n", so the size is
// set to 6 before 6 bytes are written at offset 0; no lines give an empty file.
const char* WriteLines(IFileSystem* pFS, const char* szPath, const std::vector<std::string>& lines)
{
    std::string sText;
    for (const std::string& s : lines)
        sText += s + "\r\n";
    RefPtr<IBlock> pFile;
    const char* szErr = pFS ? pFS->Open(pFile, szPath, FS::omWrite | FS::omCreate | FS::omTruncate)
                            : FS::Open(pFile, szPath, FS::omWrite | FS::omCreate | FS::omTruncate);
    if (szErr)
        return szErr;
    if ((szErr = pFile->SetSize(uint32_t(sText.size()))) || (szErr = pFile->Write(0, sText.data(), uint32_t(sText.size()))))
        return szErr;
    return pFile->Flush();
}

// Writes the paths to the list file in the temporary folder; sListPath receives its full path.
// The temporary folder is written directly: the global file system need not reach it.
const char* WriteListFile(const std::vector<std::string>& paths, std::string& sListPath)
{
    std::string sFolder = PLAT::GetUserFolder(PLAT::UserFolder::Temp);
    RefPtr<IFileSystem> pTemp;
    if (const char* szErr = CreateWinFS(sFolder.c_str(), pTemp))
        return szErr;
    // The folder and name are joined without adding a separator, so sFolder has to end in one. The
    // name is fixed, so each list replaces the previous one.
    sListPath = sFolder + kListFileName;
    return WriteLines(pTemp.Get(), kListFileName, paths);
}

// Takes args by value because it extends them: SvnDelete ends up as "svn delete --force --targets
// <list> -q". sList must outlive the run, since args keeps a pointer into it.
const char* RunWithList(const char* szWhat, std::vector<const char*> args, const std::vector<std::string>& paths,
                        const char* szTail)
{
    std::string sList, sAnswer;
    if (const char* szErr = WriteListFile(paths, sList))
        return szErr;
    args.push_back("--targets");
    args.push_back(sList.c_str());
    if (szTail)
        args.push_back(szTail);
    return RunChecked(szWhat, args, sAnswer);
}

}  // namespace

const char* SvnWriteLineList(const char* szPath, const std::vector<std::string>& lines)
{
    return WriteLines(nullptr, szPath, lines);
}

const char* SvnStatus(const char* szPath, std::map<std::string, std::string>& out)
{
    return Status({"status", "-v", "--", PathArg(szPath)}, out);
}

const char* SvnFolderStatus(const char* szPath, std::map<std::string, std::string>& out)
{
    return Status({"status", "--depth=files", "-v", "--", PathArg(szPath)}, out);
}

const char* SvnCheck(const char* szPath)
{
    std::string sAnswer;
    int nExit = 0;
    // Uses RunClient instead of RunChecked so that the answer can be examined before the exit
    // code; a missing working copy is then reported with the client's own text.
    if (const char* szErr = RunClient({"status", "-v", "--", PathArg(szPath)}, sAnswer, nExit))
        return szErr;
    if (NotAWorkingCopy(sAnswer))
        return FormatError(g_szErrFileSystem, "%s", sAnswer.c_str());
    if (sAnswer.empty())
        return FormatError(g_szErrFileSystem, "-v option ALWAYS produces output");
    return nExit ? ExitError("status", nExit, sAnswer) : nullptr;
}

// Clears out first, so a failure leaves it empty and not with facts from an earlier call.
const char* SvnInfo(const char* szPath, const char* szRevision, std::map<std::string, std::string>& out)
{
    out.clear();
    std::vector<const char*> args = {"info"};
    if (szRevision && *szRevision) {
        args.push_back("--revision");
        args.push_back(szRevision);
    }
    args.push_back("--");
    args.push_back(PathArg(szPath));
    std::string sAnswer;
    int nExit = 0;
    if (const char* szErr = RunClient(args, sAnswer, nExit))
        return szErr;
    if (NotAWorkingCopy(sAnswer))
        return FormatError(g_szErrFileSystem, "%s", sAnswer.c_str());
    if (sAnswer.empty())
        return FormatError(g_szErrFileSystem, "no output!");
    if (nExit)
        return ExitError("info", nExit, sAnswer);
    std::vector<std::string> lines;
    SplitString(sAnswer.c_str(), "\r\n", lines);
    for (const std::string& line : lines) {
        // Cuts at the first ": " only, so "Name: a: b" gives "Name" and "a: b". Lines without that
        // separator are skipped.
        size_t uAt = line.find(": ");
        if (uAt != std::string::npos)
            out[line.substr(0, uAt)] = line.substr(uAt + 2);
    }
    return nullptr;
}

const char* SvnAdd(const std::vector<std::string>& paths)
{
    return RunWithList("add", {"add"}, paths, "-q");
}

const char* SvnDelete(const std::vector<std::string>& paths)
{
    return RunWithList("delete", {"delete", "--force"}, paths, "-q");
}

const char* SvnAddToChangeList(const char* szName, const std::vector<std::string>& paths)
{
    // The name goes last, after "--", so that a name beginning with '-' stays a name.
    std::string sList, sAnswer;
    if (const char* szErr = WriteListFile(paths, sList))
        return szErr;
    return RunChecked("changelist", {"changelist", "--targets", sList.c_str(), "--", szName ? szName : ""}, sAnswer);
}

// A null name is passed as an empty argument, which keeps the words after --changelist in their
// places. With -R the removal also covers what lies below the path.
const char* SvnRemoveFromChangeList(const char* szName, const char* szPath)
{
    std::string sAnswer;
    return RunChecked("changelist",
                      {"changelist", "--remove", "--changelist", szName ? szName : "", "-R", "--", PathArg(szPath)},
                      sAnswer);
}

// Starts no process and only reports the failure.
const char* SvnCommit(const char* szPath)
{
    return FormatError(g_szErrFailed, "no graphical commit client for %s", PathArg(szPath));
}

}  // namespace TAV
