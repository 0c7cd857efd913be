// Saving and loading script values (with everything reachable from them) in saved games.
#pragma once

#include <cstdint>

struct lua_State;

namespace TAV {
class IPersistStream;
}

namespace ORB {

// The script part of a save, written after the game session's own data: the tag "LUA" 0 and
// the root value that the script function GetLuaSaveGameData returns (with its permanents
// table). Returns the stream's first error, "Failed" when a script callback fails, else null.
const char* SaveLuaGameData(TAV::IPersistStream* pStream);

// The script part of a load: checks the tag ("Invalid Format" when it differs), asks
// GetLuaLoadGamePermanents for the permanents table, reads the value and hands it to
// LuaLoadGameData. A save that cannot be read is refused before any value reaches the scripts:
// the stream's error, "Invalid Format" for data that breaks the format or its limits (details in
// the thread's error text), or "Failed" for a failing script callback.
const char* LoadLuaGameData(TAV::IPersistStream* pStream);

// Writes the value at stack index 2 with the permanents table at index 1; the stack is the same
// afterwards. False only when the stream failed. Script errors ("A permanent key is not a string
// or number", errors inside __persist and __write) are raised after the collector has been
// restarted and the reference table removed from the registry.
bool LuaPersist(TAV::IPersistStream* pStream, lua_State* L);

// Reads one value with the permanents table at index 1 into index 2. False when the data could
// not be read; index 2 then holds nil, never a partly built value. Errors of __read functions are
// raised after the same clean-up as in LuaPersist.
bool LuaUnpersist(TAV::IPersistStream* pStream, lua_State* L);

// True while p is the stream that LuaPersist or LuaUnpersist is running with: the light userdata
// handed to __write and __read functions. Those accept no other pointer as a stream.
bool IsScriptPersistStream(const void* p);

// Registers __indexSavePermanents and __indexLoadPermanents in the globals table.
void OpenPermanentsLib(lua_State* L);

// The packed integer of the format: one tag byte (kind in the high four bits, size code in the
// low four) and 0, 1, 2 or 4 little-endian bytes. Writes at most 5 bytes; returns the count.
uint32_t PackInteger(uint8_t* pOut, uint8_t uKind, int32_t nValue);

} // namespace ORB
