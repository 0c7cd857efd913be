// Enumerators that walk a script table reached by a dotted path, stopping at tables or at plain values, and the value readers used with them.
#pragma once
#include <cstdint>
#include <string>

#include "Tav/Core/crRefCount.h"

struct lua_State;

namespace ORB {

// The one error of the enumerators and readers: "Lua Table Reader Error".
extern const char g_szErrLuaTableReader[];

// Walks a table of the main state in place. The enumerator owns the top of the stack from its
// creation to its destruction: the tables met along the path, the walked table, then the
// current key and value. Enumerators nest in stack order, and nothing may be left above one
// between its steps. The caller holds the script lock from creation to destruction.
// Destruction puts the stack back to the height it had before creation.
class CBaseTableEnum : public TAV::RefCounted {
public:
    ~CBaseTableEnum() override;

    // The current key as text (a number in decimal); empty for any other kind of key.
    const char* GetKey();
    bool IsValid() const { return m_bHasEntry; }
    // The unfiltered step: the next entry whatever its value.
    bool Next();

    // Pushes the table at szPath (or takes the table on top when null); null or the error.
    const char* Init(const char* szPath);

protected:
    bool NextOfKind(int nType1, int nType2);

    int32_t m_nSavedHeight = -1;
    int32_t m_nTableIndex = 0;
    bool m_bHasEntry = false;
    // Set once the traversal has run out (its key is gone from the stack).
    bool m_bExhausted = false;
    std::string m_strKey;
};

// Stops at entries whose value is a table.
class CTableEnum : public virtual CBaseTableEnum {
public:
    bool Next();
};

// Stops at entries whose value is a number or a string.
class CValueEnum : public virtual CBaseTableEnum {
public:
    bool Next();
};

// The path is formatted printf-style (at most 255 characters) and split at '.': the first
// component is a raw global lookup by name, later ones raw lookups in the previous table, by
// the integer a component begins with ("%d") or else by its text. Components hold at most 255
// characters. On success the enumerator sits on its first entry of the wanted kind (or has
// none); on failure rOut is null and g_szErrLuaTableReader comes back, the stack unchanged.
const char* EnumLuaValues(TAV::RefPtr<CValueEnum>& rOut, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
const char* EnumLuaTables(TAV::RefPtr<CTableEnum>& rOut, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
// Over the table on top of the stack.
const char* EnumLuaValuesOnTop(TAV::RefPtr<CValueEnum>& rOut);

// Copies the component of szPath before the next '.' into szOut (256 bytes) and returns the
// text after that '.', or null when this was the last component; "" is returned (and szOut
// cut) when the component does not fit.
const char* SplitLuaPathComponent(const char* szPath, char (&szOut)[256], bool& bTooLong);
// Pushes the tables along szPath on L; false (stack left with what was pushed) on failure.
bool PushLuaPath(lua_State* L, const char* szPath);

// The top value of the main state as an integer (a number; a string by "%x" after "0x", else
// "%d"), then the stack height set to nHeight. Otherwise 0 and the error, height still set.
const char* LuaPopInt(int32_t& nOut, int nHeight);
const char* LuaPeekInt(int32_t& nOut);
// The top value as an owned text from the current allocator (free with TAV::MemFree): a string
// unchanged, a number converted in its slot, anything else empty. Then the height is set.
char* LuaPopString(int nHeight);
char* LuaPeekString();

}  // namespace ORB
