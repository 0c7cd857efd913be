// Saved games: the session record, the realm and the scripts' data in one compressed persistence stream.
#pragma once

#include "Tav/FS/fsBlock.h"

#include <cstdint>

namespace ORB {

struct Realm;

constexpr uint32_t kSaveGameVersion = 14;

// Writes the saved game at szPath: 'svgm' version 14 in a "ZLIB" page block (131072-byte pages,
// level 7) holding the session record, then the scripts' data on the same stream. A replacing
// write (TAV::FS::WriteReplacingFile): a failed save keeps the old file. An absolute path or one
// that climbs out with ".." is refused ("Invalid Parameter"). Script lock held. Returns the
// first error, null on success.
const char* SaveGame(const char* szPath);

// Reads a saved game into the session: resets the handle pool first, checks the tag and a version
// of at most 14 ("Invalid Format" otherwise), reads the session record and the scripts' data,
// then rebuilds the roads. A failed load keeps nothing of what it read: the realm and its
// objects are destroyed (no realm is current), the pool is reset and the session's clocks,
// flags and generator are as they were; the error is returned. Script lock held.
const char* LoadGame(const char* szPath);

// The stream of a saved game without the file and compression layers: SaveGame and LoadGame
// after their path steps (LoadGameFromBlock leaves the pool reset to its caller), for tools and
// tests that hold the decompressed bytes.
const char* SaveGameToBlock(const TAV::RefPtr<TAV::IBlock>& pBlock);
const char* LoadGameFromBlock(const TAV::RefPtr<TAV::IBlock>& pBlock);

}  // namespace ORB
