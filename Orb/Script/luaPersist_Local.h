// Internals shared by the script-value writer and reader.
#pragma once

#include <cstdint>

struct lua_State;

namespace TAV {
class IPersistStream;
}

namespace ORB {

// Registry key of the table that numbers objects while a save or load runs.
inline constexpr char kRefTableKey[] = "pluto_reftbl";
// Room for this many hash entries is made in the reference table before a save or load.
inline constexpr int kRefTableSize = 0x3FFFF;

// Kinds in the high four bits of a tag byte.
enum PersistKind : uint8_t {
    pkFixed = 0,
    pkNumber = 1,
    pkString = 2,
    pkReference = 3,
    pkLightUserdata = 4,
    pkTable = 5,
    pkUpvalue = 6,
    pkUserdataBytes = 7,
    pkFunction = 8,
    pkThread = 9,
    pkProto = 10,
    pkPermNumber = 11,
    pkPermString = 12,
    pkTablePersist = 13,
    pkUserdataPersist = 14,
    pkUserdataCustom = 15,
};

inline constexpr uint8_t kByteNil = 0x01;
inline constexpr uint8_t kByteTrue = 0x02;
inline constexpr uint8_t kByteFalse = 0x03;
inline constexpr uint8_t kBytePlaceholder = 0x04;
inline constexpr uint8_t kByteUpvalue = 0x60;
inline constexpr uint8_t kByteCustom = 0xF0;

// A thread's error-handler position is stored as a byte offset into a stack of 8-byte slots,
// whatever the size of a slot in memory.
inline constexpr uint32_t kStoredSlotSize = 8;

// Takes the reference table (from the registry, or a new one), empties it, gives it the weak
// metatable and inserts it at stack index 2.
void TakeRefTable(lua_State* L);
// Empties the table at stack index nIndex.
void ClearTable(lua_State* L, int nIndex);

// Reads one value with the permanents at index 1 and the reference table at index 2 and pushes
// it; on failure pushes nothing and returns the error category (details in the thread's error
// text). The collector must be stopped by the caller.
const char* ReadPersistedValue(TAV::IPersistStream* pStream, lua_State* L);

} // namespace ORB
