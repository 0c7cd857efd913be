// The registry stand-in: a locked, atomically rewritten text file of keys and string values.
#include "Platform/PlatformRegistryStore.h"

#include "Platform/PlatformFile.h"
#include "Platform/PlatformSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace PLAT {
namespace {
// File layout, one entry a line:
//   [<key path>]          starts a key
//   <name>=<value>        a string value of the key above
// In key paths, names and values a backslash, a line break and a carriage return are written
// "\\", "\n" and "\r"; in names "=" is written "\=" and a leading "[" "\[" (so that no value
// line reads back as a key), and in key paths "]" is written "\]".
// Lines that match neither form (hand edits) are kept as they are.
struct Entry {
    bool m_bRaw = false;
    std::string m_sName;   // or the whole line when raw
    std::string m_sValue;
};
struct Key {
    std::string m_sPath;
    std::vector<Entry> m_entries;
};
struct Store {
    std::vector<std::string> m_preamble;  // lines before the first key
    std::vector<Key> m_keys;
};

std::mutex g_StoreLock;  // the flock covers other processes, this one covers our threads

std::string Escape(const std::string& s, char cExtra)
{
    std::string r;
    for (char c : s) {
        if (c == '\\')
            r += "\\\\";
        else if (c == '\n')
            r += "\\n";
        else if (c == '\r')
            r += "\\r";
        else if (c == cExtra && cExtra) {
            r += '\\';
            r += c;
        } else
            r += c;
    }
    return r;
}

std::string EscapeName(const std::string& sName)
{
    std::string r = Escape(sName, '=');
    if (!r.empty() && r[0] == '[')
        r.insert(0, 1, '\\');
    return r;
}

// Unescapes s up to the first unescaped cStop; returns the position after it (npos when
// cStop was not found, then the whole text is taken).
size_t Unescape(const std::string& s, size_t uPos, char cStop, std::string& out)
{
    out.clear();
    for (size_t i = uPos; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else if (cStop && c == cStop) {
            return i + 1;
        } else {
            out += c;
        }
    }
    return std::string::npos;
}

bool SameKey(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

Store Parse(const std::string& sText)
{
    Store store;
    size_t uPos = 0;
    while (uPos < sText.size()) {
        size_t uEnd = sText.find('\n', uPos);
        if (uEnd == std::string::npos)
            uEnd = sText.size();
        std::string sLine = sText.substr(uPos, uEnd - uPos);
        uPos = uEnd + 1;
        std::string sPart;
        if (!sLine.empty() && sLine[0] == '[') {
            size_t uAfter = Unescape(sLine, 1, ']', sPart);
            if (uAfter == sLine.size()) {
                store.m_keys.push_back(Key{sPart, {}});
                continue;
            }
        }
        Entry e;
        size_t uAfter = std::string::npos;
        if (!store.m_keys.empty() && !sLine.empty())
            uAfter = Unescape(sLine, 0, '=', e.m_sName);
        if (uAfter != std::string::npos) {
            Unescape(sLine, uAfter, 0, e.m_sValue);
        } else {
            e.m_bRaw = true;
            e.m_sName = sLine;
        }
        if (store.m_keys.empty())
            store.m_preamble.push_back(sLine);
        else
            store.m_keys.back().m_entries.push_back(e);
    }
    return store;
}

std::string Format(const Store& store)
{
    std::string s;
    for (const std::string& sLine : store.m_preamble)
        s += sLine + "\n";
    for (const Key& key : store.m_keys) {
        s += "[" + Escape(key.m_sPath, ']') + "]\n";
        for (const Entry& e : key.m_entries) {
            if (e.m_bRaw)
                s += e.m_sName + "\n";
            else
                s += EscapeName(e.m_sName) + "=" + Escape(e.m_sValue, 0) + "\n";
        }
    }
    return s;
}

Key* FindKey(Store& store, const std::string& sPath)
{
    for (Key& key : store.m_keys) {
        if (SameKey(key.m_sPath, sPath))
            return &key;
    }
    return nullptr;
}

// Holds the store's lock file; the store is read after the lock is taken.
class LockedStore
{
public:
    LockedStore() : m_guard(g_StoreLock) {}
    ~LockedStore()
    {
        if (m_fdLock >= 0)
            close(m_fdLock);
    }

    // False with errno when the folder or the lock cannot be made.
    bool Open(bool bCreateFolder)
    {
        m_sPath = GetRegistryStorePath();
        std::string sDir = m_sPath.substr(0, m_sPath.rfind('/'));
        if (bCreateFolder && !MakeFolders(sDir))
            return false;
        m_fdLock = open((m_sPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fdLock < 0)
            return !bCreateFolder && errno == ENOENT;  // nothing stored yet: an empty store
        while (flock(m_fdLock, LOCK_EX) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }

    Store Read()
    {
        std::string sText;
        if (FILE* pFile = fopen(m_sPath.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof(buf), pFile)) > 0)
                sText.append(buf, n);
            fclose(pFile);
        }
        return Parse(sText);
    }

    bool Write(const Store& store)
    {
        std::string sTemp = m_sPath + ".tmp";
        int fd = open(sTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        std::string sText = Format(store);
        size_t uDone = 0;
        if (int nErr = WriteFully(fd, sText.data(), sText.size(), -1, uDone)) {
            close(fd);
            unlink(sTemp.c_str());
            errno = nErr;
            return false;
        }
        if (fsync(fd) != 0 || close(fd) != 0) {
            int nErr = errno;
            unlink(sTemp.c_str());
            errno = nErr;
            return false;
        }
        return rename(sTemp.c_str(), m_sPath.c_str()) == 0;
    }

private:
    static bool MakeFolders(const std::string& sDir)
    {
        for (size_t i = 1; i <= sDir.size(); ++i) {
            if (i == sDir.size() || sDir[i] == '/') {
                std::string sPart = sDir.substr(0, i);
                if (mkdir(sPart.c_str(), 0700) != 0 && errno != EEXIST)
                    return false;
            }
        }
        return true;
    }

    std::lock_guard<std::mutex> m_guard;
    std::string m_sPath;
    int m_fdLock = -1;
};
}  // namespace

std::string GetRegistryStorePath()
{
    return GetUserFolder(UserFolder::Config) + "CityEngine/registry.txt";
}

bool RegistryOpenKey(const std::string& sKey, bool bCreate, int& nErr)
{
    LockedStore locked;
    if (!locked.Open(bCreate)) {
        nErr = errno;
        return false;
    }
    Store store = locked.Read();
    if (FindKey(store, sKey))
        return true;
    if (!bCreate) {
        nErr = ENOENT;
        return false;
    }
    store.m_keys.push_back(Key{sKey, {}});
    if (!locked.Write(store)) {
        nErr = errno;
        return false;
    }
    return true;
}

bool RegistryWriteValue(const std::string& sKey, const std::string& sName, const std::string& sValue)
{
    LockedStore locked;
    if (!locked.Open(true))
        return false;
    Store store = locked.Read();
    Key* pKey = FindKey(store, sKey);
    if (!pKey) {
        store.m_keys.push_back(Key{sKey, {}});
        pKey = &store.m_keys.back();
    }
    bool bFound = false;
    for (Entry& e : pKey->m_entries) {
        if (!e.m_bRaw && e.m_sName == sName) {
            e.m_sValue = sValue;
            bFound = true;
            break;
        }
    }
    if (!bFound)
        pKey->m_entries.push_back(Entry{false, sName, sValue});
    return locked.Write(store);
}

bool RegistryReadValue(const std::string& sKey, const std::string& sName, std::string& sValue)
{
    LockedStore locked;
    if (!locked.Open(false))
        return false;
    Store store = locked.Read();
    Key* pKey = FindKey(store, sKey);
    if (!pKey)
        return false;
    for (const Entry& e : pKey->m_entries) {
        if (!e.m_bRaw && e.m_sName == sName) {
            sValue = e.m_sValue;
            return true;
        }
    }
    return false;
}
}  // namespace PLAT
