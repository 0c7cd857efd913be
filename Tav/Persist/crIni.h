// INI files held in memory with their comments and order, looked up through hash tables ignoring case.
#pragma once
#include <cstdint>

#include "Tav/FS/fsBlock.h"

namespace TAV {

// "INI error": a missing section or key where one was required.
extern const char g_szErrIni[];

// The case-insensitive hash of section and key names (letters a-z count as A-Z; bytes are signed).
uint32_t IniHash(const char* szText);

struct IniSection;

// One INI store: sections in file order, each with its lines (comment-only lines included) in
// file order. Where names repeat, the section or key read last answers lookups. One thread at a
// time; enumerators must not outlive changes to the store.
class IIni : public RefCounted {
public:
    class IEnum : public RefCounted {
    public:
        // The first call stays on the first entry; true while there is a current entry.
        virtual bool Next() = 0;
        // Null when there is no current entry.
        virtual const char* GetName() = 0;
    };

    // Null when the section or the key is missing.
    virtual const char* GetString(const char* szSection, const char* szKey) = 0;
    // Decimal or "0x" hexadecimal with an optional sign; 0 when missing or not a number.
    virtual int GetInt(const char* szSection, const char* szKey) = 0;
    // Replaces the value in place (keeping the line's comment) or appends the key, creating the
    // section at the end when needed. What Save + Load could not give back is refused with
    // "Invalid Parameter" and nothing is stored: an empty key, a key with "=" or in brackets,
    // a key or value with ";", CR, LF or outer blanks, a line past the reader's length, and a
    // new section name with ";", "=", CR or LF.
    virtual const char* SetString(const char* szSection, const char* szKey, const char* szValue) = 0;
    virtual const char* SetInt(const char* szSection, const char* szKey, int nValue) = 0;
    virtual const char* RemoveSection(const char* szSection) = 0;
    virtual const char* RemoveKey(const char* szSection, const char* szKey) = 0;
    // Appends an empty section even when one of that name exists.
    virtual IniSection* AddSection(const char* szName) = 0;
    virtual bool GetFloat(const char* szSection, const char* szKey, float& fOut) = 0;
    // 0 when the value cannot be read.
    virtual float GetFloat(const char* szSection, const char* szKey) = 0;
    // Comma-separated values; false when fewer than uCount are there (those read are stored).
    virtual bool GetFloats(const char* szSection, const char* szKey, float* pOut, uint32_t uCount) = 0;
    // At most 14 values.
    virtual const char* SetFloats(const char* szSection, const char* szKey, const float* pValues, uint32_t uCount) = 0;
    // "r,g,b[,a]" packed as 0xAARRGGBB; alpha defaults to 255, the others to 0; 0 when missing.
    virtual uint32_t GetColor(const char* szSection, const char* szKey) = 0;
    virtual bool HasSection(const char* szSection) = 0;
    virtual bool HasKey(const char* szSection, const char* szKey) = 0;
    virtual void EnumSections(RefPtr<IEnum>& out) = 0;
    // For a missing section, an enumerator without entries.
    virtual void EnumKeys(RefPtr<IEnum>& out, const char* szSection) = 0;
    // Writes the whole INI into an empty block.
    virtual bool Save(RefPtr<IBlock> pBlock) = 0;
    // Writes a new file through the global file system.
    virtual bool SaveFile(const char* szPath) = 0;
    // Replaces the contents; a failed load keeps what was read so far.
    virtual bool Load(RefPtr<IBlock> pBlock) = 0;
    virtual bool LoadFile(const char* szPath) = 0;
};

// An empty INI store.
void CreateHashIni(RefPtr<IIni>& out);

// "Textures/Billboards/billboards.ini" through the global file system; out is empty on failure.
void LoadBillboardIni(RefPtr<IIni>& out);

}  // namespace TAV
