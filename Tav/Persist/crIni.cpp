// The hashed INI store: reading lines through a 64 KB buffer, hash-table lookups, editing and writing back.
#include "Tav/Persist/crIni.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"

namespace TAV {

// Keeps an INI file in memory as sections and lines. Each node sits in a doubly linked list that
// holds file order and owns it, and keyed lines and sections also sit in hash chains for lookup by
// name. Loading pulls bytes through a buffer, splits them into lines and appends nodes; saving
// walks the lists and writes text. Typed getters and setters go through the stored string. Edits
// must keep lists and chains in step, so a node leaves its chain before it is deleted. Status
// strings are null on success.
const char g_szErrIni[] = "INI error";

// Folds ASCII case so that names differing only in case share a bucket. Each character ends up
// added once into each of the four bytes, so the result is the character sum times 0x01010101:
// "AB" is 65 + 66 = 0x83 and gives 0x83838383. Names with the same letters in another order
// therefore collide, and lookups must compare the text too.
uint32_t IniHash(const char* szText)
{
    uint32_t h = 0, uSum = 0;
    for (const char* p = szText; *p; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c -= 32;
        // The signed cast makes bytes above 127 count as negative, whatever the platform's plain
        // char is.
        h = h * 256 + uint32_t(int32_t(static_cast<signed char>(c)));
        uSum += h;
    }
    // Shifts the last characters out at the top, adding each step. This ends after at most four
    // rounds, when h has become zero.
    while (h != 0) {
        h *= 256;
        uSum += h;
    }
    return uSum;
}

struct IniLine;

// A section is linked twice: pNext and pPrev give file order, pNextHash the bucket chain. Deleting
// it does not free its lines, so callers walk pFirst first.
struct IniSection : MemObject {
    IniSection* pNextHash = nullptr;
    IniSection* pNext = nullptr;
    IniSection* pPrev = nullptr;
    IniLine* pFirst = nullptr;
    IniLine* pLast = nullptr;
    std::string sName;
    std::string sComment;
};

// An empty sKey marks a line that holds just a comment; such a line is in its section's list but
// in no hash chain.
struct IniLine : MemObject {
    IniLine* pNextHash = nullptr;
    IniLine* pNext = nullptr;
    IniLine* pPrev = nullptr;
    // Needed to find the line's bucket, which depends on the section name, and to tell equal keys
    // of different sections apart.
    IniSection* pSection = nullptr;
    std::string sKey;
    std::string sValue;
    std::string sComment;
};

namespace {

constexpr uint32_t kSectionBuckets = 32;
constexpr uint32_t kLineBuckets = 128;
constexpr uint32_t kReadBuffer = 65536;
// Longest line ReadLine takes in one piece, without its line break; what exceeds it comes back as
// a further line.
constexpr size_t kMaxLine = 16383;

bool EqualNoCase(const std::string& a, const char* b)
{
    return EqualNoCaseAscii(a.c_str(), b);
}

// A number as INI values hold them: optional sign, then "0x" and hex digits or decimal digits.
const char* ReadIniInt(const char* szText, int& nOut)
{
    nOut = 0;
    const char* p = szText;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool bNegative = false;
    if (*p == '-' || *p == '+')
        bNegative = *p++ == '-';
    // Unsigned arithmetic lets large values wrap instead of overflowing: "0xFFFFFFFF" becomes -1,
    // and "-2147483648" can be negated without leaving the range.
    uint32_t uValue = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        for (p += 2; *p; ++p) {
            int nDigit = (*p >= '0' && *p <= '9') ? *p - '0'
                         : (*p >= 'a' && *p <= 'f') ? *p - 'a' + 10
                         : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10
                                                    : -1;
            if (nDigit < 0)
                return FormatError(g_szErrInvalidFormat, "not a number: %s", szText);
            uValue = uValue * 16 + uint32_t(nDigit);
        }
    } else {
        for (; *p; ++p) {
            if (*p < '0' || *p > '9')
                return FormatError(g_szErrInvalidFormat, "not a number: %s", szText);
            uValue = uValue * 10 + uint32_t(*p - '0');
        }
    }
    nOut = int(bNegative ? 0u - uValue : uValue);
    return nullptr;
}

// Strips spaces and tabs from both ends; text made of nothing else becomes empty.
std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// True when Save writes "key=value" (followed by " ;comment" when uCommentLen is not npos) as a
// line that Load reads back as the same key and value: a line fits the reader, a key is no
// section header, and neither holds a comment start, a line break or outer blanks.
bool LineRoundTrips(const std::string& sKey, const std::string& sValue, size_t uCommentLen)
{
    auto plain = [](const std::string& s) {
        return s.find_first_of(";\r\n") == std::string::npos && Trim(s) == s;
    };
    // Counts the '=' and, with a comment, the " ;" that Save puts in front: key "Width", value
    // "640" and a four-character comment make 5 + 1 + 3 + 2 + 4 = 15.
    size_t uLength = sKey.size() + 1 + sValue.size() + (uCommentLen == std::string::npos ? 0 : 2 + uCommentLen);
    // An empty key would be saved as a comment line. A bracketed key is refused because LoadLines
    // tests the key alone, so "[a]=1" would open section "a".
    if (sKey.empty() || (sKey.size() >= 2 && sKey.front() == '[' && sKey.back() == ']'))
        return false;
    return plain(sKey) && plain(sValue) && sKey.find('=') == std::string::npos && uLength <= kMaxLine;
}

// True when "[name]" reads back as a header of the same name.
bool SectionRoundTrips(const std::string& sName)
{
    return sName.find_first_of(";=\r\n") == std::string::npos && sName.size() + 2 <= kMaxLine;
}

class CHashIni;

// Walks the sections in file order. Next must be called before the first GetName, as with a cursor
// that starts in front of the list. The owner reference keeps the store alive, but the section it
// stands on must not be removed or reloaded meanwhile.
class CSectionEnum : public IIni::IEnum {
public:
    CSectionEnum(RefPtr<IIni> pOwner, IniSection* pFirst) : m_pOwner(std::move(pOwner)), m_pCurrent(pFirst) {}
    bool Next() override
    {
        // The first call stays on the first node; later calls advance. At the end the pointer is
        // null and further calls keep returning false.
        if (m_bStarted && m_pCurrent)
            m_pCurrent = m_pCurrent->pNext;
        m_bStarted = true;
        return m_pCurrent != nullptr;
    }
    const char* GetName() override { return m_pCurrent ? m_pCurrent->sName.c_str() : nullptr; }

private:
    RefPtr<IIni> m_pOwner;
    IniSection* m_pCurrent;
    bool m_bStarted = false;
};

// Walks one section's lines like CSectionEnum, but passes over comment lines. Setting a key
// replaces its node, so the key it stands on must not be set or removed during the walk.
class CKeyEnum : public IIni::IEnum {
public:
    CKeyEnum(RefPtr<IIni> pOwner, IniLine* pFirst) : m_pOwner(std::move(pOwner)), m_pCurrent(pFirst) {}
    bool Next() override
    {
        if (m_bStarted && m_pCurrent)
            m_pCurrent = m_pCurrent->pNext;
        m_bStarted = true;
        while (m_pCurrent && m_pCurrent->sKey.empty())
            m_pCurrent = m_pCurrent->pNext;
        return m_pCurrent != nullptr;
    }
    const char* GetName() override { return m_pCurrent ? m_pCurrent->sKey.c_str() : nullptr; }

private:
    RefPtr<IIni> m_pOwner;
    IniLine* m_pCurrent;
    bool m_bStarted = false;
};

class CHashIni : public IIni {
public:
    ~CHashIni() override { Clear(); }

    // Null when the section or key is missing. The pointer leads into the stored line and lasts
    // until that key is set or removed, or the store is cleared.
    const char* GetString(const char* szSection, const char* szKey) override
    {
        IniLine* pLine = FindLine(szSection, szKey);
        return pLine ? pLine->sValue.c_str() : nullptr;
    }

    int GetInt(const char* szSection, const char* szKey) override
    {
        IniLine* pLine = FindLine(szSection, szKey);
        if (!pLine) {
            FormatError(g_szErrIni, "key not found %s - %s", szSection, szKey);
            return 0;
        }
        // Text that is no number also yields 0, because ReadIniInt clears the result before
        // parsing.
        int nValue = 0;
        ReadIniInt(pLine->sValue.c_str(), nValue);
        return nValue;
    }

    // Replaces an existing key in place or appends a new one, creating the section if needed. All
    // checks come before the first change, so a refused call leaves the store as it was.
    const char* SetString(const char* szSection, const char* szKey, const char* szValue) override
    {
        IniSection* pSection = FindSection(szSection);
        IniLine* pOld = pSection ? FindLineIn(pSection, szKey) : nullptr;
        // What Save + Load would not give back is refused rather than lost.
        size_t uCommentLen = pOld && !pOld->sComment.empty() ? std::min(pOld->sComment.size(), kMaxLine) : std::string::npos;
        if (!LineRoundTrips(szKey, szValue, uCommentLen) || (!pSection && !SectionRoundTrips(szSection)))
            return FormatError(g_szErrInvalidParameter, "cannot store %s - %s = %s", szSection, szKey, szValue);
        if (pOld) {
            // The new line takes the old one's place and comment, so the file keeps its order.
            IniLine* pLine = NewLine(pSection, szKey, szValue, pOld->sComment.substr(0, kMaxLine).c_str());
            // Hooks the new node between the old one's neighbours; where there is no neighbour,
            // the section's first or last pointer is redirected instead.
            pLine->pPrev = pOld->pPrev;
            pLine->pNext = pOld->pNext;
            (pOld->pPrev ? pOld->pPrev->pNext : pSection->pFirst) = pLine;
            (pOld->pNext ? pOld->pNext->pPrev : pSection->pLast) = pLine;
            // The old line goes last because its comment, and possibly szValue when it came from
            // GetString, is copied from it above. Unhashing reads its key, so it must precede the
            // delete.
            UnhashLine(pOld);
            delete pOld;
            HashLine(pLine);
            return nullptr;
        }
        if (!pSection)
            pSection = AddSection(szSection);
        AppendLine(pSection, szKey, szValue, "");
        return nullptr;
    }

    const char* SetInt(const char* szSection, const char* szKey, int nValue) override
    {
        char sz[16];
        snprintf(sz, sizeof(sz), "%d", nValue);
        return SetString(szSection, szKey, sz);
    }

    // Deletes the lines first, while the section still exists, since UnhashLine reads the section
    // name to find the bucket.
    const char* RemoveSection(const char* szSection) override
    {
        IniSection* pSection = FindSection(szSection);
        if (!pSection)
            return FormatError(g_szErrIni, "section not found");
        while (IniLine* pLine = pSection->pFirst) {
            pSection->pFirst = pLine->pNext;
            if (!pLine->sKey.empty())
                UnhashLine(pLine);
            delete pLine;
        }
        if (const char* szErr = UnhashSection(pSection))
            return szErr;
        (pSection->pPrev ? pSection->pPrev->pNext : m_pFirst) = pSection->pNext;
        (pSection->pNext ? pSection->pNext->pPrev : m_pLast) = pSection->pPrev;
        delete pSection;
        return nullptr;
    }

    const char* RemoveKey(const char* szSection, const char* szKey) override
    {
        IniSection* pSection = FindSection(szSection);
        IniLine* pLine = pSection ? FindLineIn(pSection, szKey) : nullptr;
        if (!pLine)
            return FormatError(g_szErrIni, "key not found %s - %s", szSection, szKey);
        // Unhashing comes before unlinking, so on an error the line stays in the list. If the
        // section holds the same key twice, the earlier line becomes visible again.
        if (const char* szErr = UnhashLine(pLine))
            return szErr;
        (pLine->pPrev ? pLine->pPrev->pNext : pSection->pFirst) = pLine->pNext;
        (pLine->pNext ? pLine->pNext->pPrev : pSection->pLast) = pLine->pPrev;
        delete pLine;
        return nullptr;
    }

    // Appends without looking for a section of that name; a second one hides the first from
    // lookups by name.
    IniSection* AddSection(const char* szName) override { return AppendSection(szName, ""); }

    // Leaves fOut untouched when the key is missing.
    bool GetFloat(const char* szSection, const char* szKey, float& fOut) override
    {
        return GetFloats(szSection, szKey, &fOut, 1);
    }

    float GetFloat(const char* szSection, const char* szKey) override
    {
        float f = 0;
        return GetFloats(szSection, szKey, &f, 1) ? f : 0.0f;
    }

    // Reads comma-separated numbers. It fails when the value has fewer than uCount fields, though
    // the fields found are already written to pOut; surplus fields are ignored. A field without a
    // number reads as 0, so "1,,3" gives 1, 0, 3.
    bool GetFloats(const char* szSection, const char* szKey, float* pOut, uint32_t uCount) override
    {
        const char* p = GetString(szSection, szKey);
        if (!p)
            return false;
        for (uint32_t i = 0; i < uCount; ++i) {
            if (!p)
                return false;
            pOut[i] = float(strtod(p, nullptr));
            p = strchr(p, ',');
            if (p)
                ++p;
        }
        return true;
    }

    const char* SetFloats(const char* szSection, const char* szKey, const float* pValues, uint32_t uCount) override
    {
        char szBuffer[800];
        size_t uUsed = 0;
        szBuffer[0] = 0;
        // snprintf returns the length it wanted to write, so uUsed can pass the buffer size; the
        // loop test then stops before the remaining size would wrap around. With 48 digits a float
        // reads back unchanged: 0.1f is written as 0.100000001490116119384765625.
        for (uint32_t i = 0; i < uCount && uUsed < sizeof(szBuffer); ++i)
            uUsed += size_t(snprintf(szBuffer + uUsed, sizeof(szBuffer) - uUsed, i ? ", %.*g" : "%.*g", 48,
                                     double(pValues[i])));
        return SetString(szSection, szKey, szBuffer);
    }

    // Reads "r,g,b,a" and packs it as 0xAARRGGBB. A missing alpha is 255 and other missing
    // channels are 0, so "255,128,0" gives 0xFFFF8000. A missing key gives 0, which has zero alpha
    // too.
    uint32_t GetColor(const char* szSection, const char* szKey) override
    {
        const char* p = GetString(szSection, szKey);
        if (!p)
            return 0;
        uint32_t aChannel[4] = {0, 0, 0, 255};
        for (int i = 0; i < 4 && p; ++i) {
            // Keeps the low byte rather than clamping: 256 becomes 0 and -1 becomes 255.
            aChannel[i] = uint32_t(strtol(p, nullptr, 10)) & 0xFF;
            p = strchr(p, ',');
            if (p)
                ++p;
        }
        return aChannel[3] << 24 | aChannel[0] << 16 | aChannel[1] << 8 | aChannel[2];
    }

    bool HasSection(const char* szSection) override { return FindSection(szSection) != nullptr; }
    bool HasKey(const char* szSection, const char* szKey) override { return FindLine(szSection, szKey) != nullptr; }

    void EnumSections(RefPtr<IEnum>& out) override { out = new CSectionEnum(this, m_pFirst); }

    // An unknown section yields an enumerator without entries, not a null one.
    void EnumKeys(RefPtr<IEnum>& out, const char* szSection) override
    {
        IniSection* pSection = FindSection(szSection);
        out = new CKeyEnum(this, pSection ? pSection->pFirst : nullptr);
    }

    // Writes sections and lines in list order, with a blank line after each section that ReadLine
    // skips on loading. Stops at the first error, leaving the block partly written.
    bool Save(RefPtr<IBlock> pBlock) override
    {
        uint32_t uOffset = 0;
        // Grows the block to hold the text, then writes it at the running offset.
        auto Put = [&](const std::string& s) -> const char* {
            if (const char* szErr = pBlock->SetSize(uOffset + uint32_t(s.size())))
                return szErr;
            if (const char* szErr = pBlock->Write(uOffset, s.data(), uint32_t(s.size())))
                return szErr;
            uOffset += uint32_t(s.size());
            return nullptr;
        };
        for (IniSection* pSection = m_pFirst; pSection; pSection = pSection->pNext) {
            std::string s = "[" + pSection->sName + "]";
            if (!pSection->sComment.empty())
                s += " ;" + pSection->sComment;
            if (Put(s + "\r\n"))
                return false;
            for (IniLine* pLine = pSection->pFirst; pLine; pLine = pLine->pNext) {
                if (pLine->sKey.empty())
                    s = ";" + pLine->sComment;
                else if (!pLine->sComment.empty())
                    s = pLine->sKey + "=" + pLine->sValue + " ;" + pLine->sComment;
                else
                    s = pLine->sKey + "=" + pLine->sValue;
                if (Put(s + "\r\n"))
                    return false;
            }
            if (Put("\r\n"))
                return false;
        }
        return true;
    }

    bool SaveFile(const char* szPath) override
    {
        RefPtr<IBlock> pBlock;
        if (FS::Open(pBlock, szPath, FS::omWrite | FS::omCreate | FS::omTruncate))
            return false;
        return Save(pBlock);
    }

    // Empties the store first, so contents are replaced, not merged. After a read error the lines
    // parsed so far remain.
    bool Load(RefPtr<IBlock> pBlock) override
    {
        Clear();
        m_pBlock = pBlock;
        m_uConsumed = 0;
        m_uFill = 0;
        m_uPos = 0;
        m_bReadError = false;
        bool bOk = LoadLines();
        m_pBlock.Reset();
        return bOk && !m_bReadError;
    }

    // Opens before loading, so a file that cannot be opened leaves the current contents in place.
    bool LoadFile(const char* szPath) override
    {
        RefPtr<IBlock> pBlock;
        if (FS::Open(pBlock, szPath, FS::omRead))
            return false;
        return Load(pBlock);
    }

private:
    bool LoadLines()
    {
        if (m_pBlock->GetSize() == 0)
            return true;
        std::string sKey, sValue, sComment;
        IniSection* pSection = nullptr;
        for (;;) {
            // A false result still comes with a valid last line, so the line is handled before the
            // loop ends. A read error is checked first, as the line may be cut short.
            bool bMore = ReadLine(sKey, sValue, sComment);
            if (m_bReadError)
                return false;
            // The size test protects front and back on an empty key; "[]" passes and gives a
            // section with an empty name.
            bool bHeader = sKey.size() >= 2 && sKey.front() == '[' && sKey.back() == ']';
            if (bHeader) {
                // A first header that ends the file without a line break loads nothing.
                if (!pSection && !bMore)
                    return true;
                pSection = AppendSection(sKey.substr(1, sKey.size() - 2).c_str(), sComment.c_str());
            } else if (pSection && !(sKey.empty() && sComment.empty())) {
                AppendLine(pSection, sKey.c_str(), sValue.c_str(), sComment.c_str());
            }
            if (!bMore)
                return true;
        }
    }

    // -1 at the end of the block.
    int NextChar()
    {
        if (m_uPos == m_uFill) {
            uint32_t uSize = m_pBlock->GetSize();
            if (m_uConsumed >= uSize)
                return -1;
            uint32_t uCount = std::min<uint32_t>(kReadBuffer, uSize - m_uConsumed);
            m_buffer.resize(kReadBuffer);
            if (m_pBlock->Read(m_uConsumed, m_buffer.data(), uCount)) {
                m_bReadError = true;
                return -1;
            }
            m_uConsumed += uCount;
            m_uFill = uCount;
            m_uPos = 0;
        }
        // The unsigned cast keeps byte 0xFF at 255, apart from the -1 that marks the end.
        return static_cast<unsigned char>(m_buffer[m_uPos++]);
    }

    int PeekChar()
    {
        int c = NextChar();
        // Stepping back is valid even just after a refill, because NextChar has moved the position
        // past at least one byte of the current buffer.
        if (c >= 0)
            --m_uPos;
        return c;
    }

    // One line split into key, value and comment; false when nothing of the block follows it.
    bool ReadLine(std::string& sKey, std::string& sValue, std::string& sComment)
    {
        sKey.clear();
        sValue.clear();
        sComment.clear();
        int c;
        // Consumes the break left by the previous line, so "\r\n", a lone "\n" and blank lines are
        // all treated alike.
        while ((c = PeekChar()) == '\r' || c == '\n')
            NextChar();
        if (c < 0)
            return false;
        std::string sLine;
        while (sLine.size() < kMaxLine && (c = PeekChar()) >= 0 && c != '\r' && c != '\n')
            sLine += char(NextChar());
        // The comment is cut off before '=' is sought, and the first of each counts: "a=b=c ;d=e"
        // gives key "a", value "b=c" and comment "d=e". Without '=' the whole text is the key and
        // the value is empty.
        size_t uSemicolon = sLine.find(';');
        if (uSemicolon != std::string::npos) {
            sComment = sLine.substr(uSemicolon + 1);
            sLine.resize(uSemicolon);
        }
        size_t uEquals = sLine.find('=');
        if (uEquals != std::string::npos) {
            sKey = Trim(sLine.substr(0, uEquals));
            sValue = Trim(sLine.substr(uEquals + 1));
        } else {
            sKey = Trim(sLine);
        }
        return PeekChar() >= 0;
    }

    // Chains run from newest to oldest, so of two sections with equal names the later one is
    // found.
    IniSection* FindSection(const char* szName)
    {
        for (IniSection* p = m_aSections[IniHash(szName) % kSectionBuckets]; p; p = p->pNextHash)
            if (EqualNoCase(p->sName, szName))
                return p;
        return nullptr;
    }

    // Mixes in the section name so that a key used in many sections spreads over the buckets: "AB"
    // and "C" give (131 + 67) % 128 = 70. A section's name must not change while its lines are
    // hashed.
    static uint32_t LineBucket(const std::string& sSection, const char* szKey)
    {
        return (IniHash(sSection.c_str()) + IniHash(szKey)) % kLineBuckets;
    }

    IniLine* FindLineIn(IniSection* pSection, const char* szKey)
    {
        if (!*szKey)
            return nullptr;
        // One bucket can hold lines of several sections, hence the owner test. Of duplicate keys,
        // the most recently hashed one wins.
        for (IniLine* p = m_aLines[LineBucket(pSection->sName, szKey)]; p; p = p->pNextHash)
            if (p->pSection == pSection && EqualNoCase(p->sKey, szKey))
                return p;
        return nullptr;
    }

    IniLine* FindLine(const char* szSection, const char* szKey)
    {
        IniSection* pSection = FindSection(szSection);
        return pSection ? FindLineIn(pSection, szKey) : nullptr;
    }

    // Links the section at the end of the file order and at the head of its bucket chain.
    IniSection* AppendSection(const char* szName, const char* szComment)
    {
        IniSection* pSection = new IniSection;
        pSection->sName = szName;
        pSection->sComment = szComment;
        pSection->pPrev = m_pLast;
        (m_pLast ? m_pLast->pNext : m_pFirst) = pSection;
        m_pLast = pSection;
        IniSection*& pHead = m_aSections[IniHash(szName) % kSectionBuckets];
        pSection->pNextHash = pHead;
        pHead = pSection;
        return pSection;
    }

    // Copies the strings into a node that is in no list or chain yet; the caller links and hashes
    // it.
    IniLine* NewLine(IniSection* pSection, const char* szKey, const char* szValue, const char* szComment)
    {
        IniLine* pLine = new IniLine;
        pLine->pSection = pSection;
        pLine->sKey = szKey;
        pLine->sValue = szValue;
        pLine->sComment = szComment;
        return pLine;
    }

    void AppendLine(IniSection* pSection, const char* szKey, const char* szValue, const char* szComment)
    {
        IniLine* pLine = NewLine(pSection, szKey, szValue, szComment);
        pLine->pPrev = pSection->pLast;
        (pSection->pLast ? pSection->pLast->pNext : pSection->pFirst) = pLine;
        pSection->pLast = pLine;
        if (!pLine->sKey.empty())
            HashLine(pLine);
    }

    void HashLine(IniLine* pLine)
    {
        IniLine*& pHead = m_aLines[LineBucket(pLine->pSection->sName, pLine->sKey.c_str())];
        pLine->pNextHash = pHead;
        pHead = pLine;
    }

    const char* UnhashLine(IniLine* pLine)
    {
        // Following the address of each link lets the head and later entries be removed the same
        // way. Matching by node, not by name, leaves a duplicate key in the chain. The key must be
        // unchanged since HashLine.
        for (IniLine** pp = &m_aLines[LineBucket(pLine->pSection->sName, pLine->sKey.c_str())]; *pp;
             pp = &(*pp)->pNextHash)
            if (*pp == pLine) {
                *pp = pLine->pNextHash;
                return nullptr;
            }
        return FormatError(g_szErrIni, "hash key not found");
    }

    const char* UnhashSection(IniSection* pSection)
    {
        for (IniSection** pp = &m_aSections[IniHash(pSection->sName.c_str()) % kSectionBuckets]; *pp;
             pp = &(*pp)->pNextHash)
            if (*pp == pSection) {
                *pp = pSection->pNextHash;
                return nullptr;
            }
        return FormatError(g_szErrIni, "hash key not found");
    }

    // Frees all nodes through the ordered lists, then zeroes the tables, whose entries would
    // otherwise point at freed nodes.
    void Clear()
    {
        while (IniSection* pSection = m_pFirst) {
            m_pFirst = pSection->pNext;
            while (IniLine* pLine = pSection->pFirst) {
                pSection->pFirst = pLine->pNext;
                delete pLine;
            }
            delete pSection;
        }
        m_pLast = nullptr;
        memset(m_aSections, 0, sizeof(m_aSections));
        memset(m_aLines, 0, sizeof(m_aLines));
    }

    IniSection* m_aSections[kSectionBuckets] = {};
    IniLine* m_aLines[kLineBuckets] = {};
    IniSection* m_pFirst = nullptr;
    IniSection* m_pLast = nullptr;
    // Loading state.
    std::string m_buffer;
    // Held just while Load runs.
    RefPtr<IBlock> m_pBlock;
    // Bytes of the block already read into the buffer, thus the offset of the next refill.
    uint32_t m_uConsumed = 0;
    // Valid bytes in the buffer; when m_uPos reaches this count, the next read refills it.
    uint32_t m_uFill = 0;
    uint32_t m_uPos = 0;
    bool m_bReadError = false;
};

}  // namespace

void CreateHashIni(RefPtr<IIni>& out)
{
    out = new CHashIni;
}

// Hands out the store after a successful load and otherwise clears out, so a null result tells the
// caller that loading failed.
void LoadBillboardIni(RefPtr<IIni>& out)
{
    RefPtr<IIni> pIni;
    CreateHashIni(pIni);
    if (pIni->LoadFile("Textures/Billboards/billboards.ini"))
        out = pIni;
    else
        out.Reset();
}

}  // namespace TAV
