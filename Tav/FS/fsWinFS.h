// The folder file system over the local disk, with the Windows naming rules that keep data portable.
#pragma once
#include <memory>
#include <string>

#include "Tav/FS/fsFileSystem.h"

namespace TAV {

// Naming-rule categories (each text exists once).
extern const char g_szErrReservedWinName[];   // "Reserved Win Name"
extern const char g_szErrEndsWithDot[];       // "Ends With Dot"
extern const char g_szErrBeginsWithSpace[];   // "Begins With Space"
extern const char g_szErrInvalidChar[];       // "Invalid Char"

// Files and folders under a root folder (empty: the process's current folder). Paths may use '/'
// or '\'; every name is checked against the Windows naming rules before the disk is touched. A
// path that does not exist as written is looked up again ignoring case, component by component;
// a new file or folder takes its name as given, inside the folder so found.
// Opens enforce the sharing bits (0x10, 0x20) among the engine's own opens of one file.
// Below a root, whatever changes the disk (an open that writes, creates or truncates, a delete, a
// move, a new folder) acts through the root's folder itself: no link, and no folder another
// process swaps for one meanwhile, takes the change out of the root.
class CWinFS : public IFileSystem {
public:
    explicit CWinFS(const char* szRoot);
    ~CWinFS() override;

    const char* Open(RefPtr<IBlock>& out, const char* szPath, uint32_t uMode) override;
    const char* FindFirst(RefPtr<FS::IEnum>& out, const char* szFolder) override;
    bool Exists(const char* szPath) override;
    uint32_t GetSize(const char* szPath) override;
    const char* Delete(const char* szPath) override;
    const char* Move(const char* szFrom, const char* szTo) override;
    const char* GetAttributes(uint32_t& uAttributes, const char* szPath) override;
    const char* SetAttributes(const char* szPath, uint32_t uSet, uint32_t uClear) override;
    const char* CreateFolder(const char* szPath) override;
    const char* GetMemoryView(const char* szPath, const void*& pData, uint32_t& uSize) override;
    const char* GetFullPath(const char* szPath, std::string& out) override;
    const char* GetCreationTimestamp(const char* szPath, uint32_t& uOut) override;
    const char* GetModificationTimestamp(const char* szPath, uint32_t& uOut) override;
    const char* SetModificationTimestamp(const char* szPath, uint32_t uTime) override;
    const char* Flush() override;
    void GetInnerFS(RefPtr<IFileSystem>& out) override;
    // 0 when the file cannot be found.
    virtual uint64_t GetSize64(const char* szPath);

    // The naming check and separator conversion ('\' → '/'); on a failure the result is empty and
    // szErr holds the category. Leading '//', 'X:', 'game:', 'update:', 'cache:', '/', './' and
    // '../' are exempt from the checks.
    static std::string ToNativePath(const char* szPath, const char*& szErr);

    // ToNativePath, the root, then the case-insensitive lookup; names that match nothing stay as
    // given. The error is the naming rule's.
    // pbMissing, when given, is set when some component of the path was found in no case (the
    // path then names nothing) and cleared otherwise.
    const char* Resolve(const char* szPath, std::string& out, bool* pbMissing = nullptr);

private:
    // True when the filesystem has a root and sNative (a resolved path) lies under it: sBelow is
    // then the rest, which the changes walk from the root.
    bool Beneath(const std::string& sNative, std::string& sBelow) const;
    int MakeFolder(const std::string& sNative) const;
    // The entry of a folder whose name equals sName ignoring case; empty when none does.
    std::string FindFolded(const std::string& sFolder, const std::string& sName);
    // True when a kept listing of the folder, still current, answers: sFound is then the entry
    // named sName, else the first equal to it ignoring case, else empty.
    bool FindKept(const std::string& sFolder, const std::string& sName, std::string& sFound);

    std::string m_sRoot;
    struct FoldedListings;
    std::unique_ptr<FoldedListings> m_pListings;
};

// Always succeeds; a null root means the current folder.
const char* CreateWinFS(const char* szRoot, RefPtr<IFileSystem>& out);

}  // namespace TAV
