// The mouse cursor cache: system cursors made from image files with a hot spot read from a companion ".hotspot" image, cached by path, and the application cursor set from them.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "Tav/Core/crStrID.h"

namespace TAV::Terminal {
struct Cursor;
}

namespace GX {

// One per render engine; cursors live as long as the cache.
struct CursorCache {
    std::unordered_map<TAV::StrID, TAV::Terminal::Cursor*> m_Cursors;
    TAV::Terminal::Cursor* m_pCurrent = nullptr;  // the cursor applied last
    TAV::StrID m_Key;                             // the path of the request running, else empty
};

// A new cache with the default cursor "CommonAssets/UI/cursor.tga" loaded and applied.
CursorCache* InitCursors();
// Makes the cursor of the file the application cursor, loading it on first use. A file that
// cannot be made into a cursor logs "Could not create cursor from file: %s" in "Debug" and keeps
// answering with the cursor that was current at its first request. An empty path applies no cursor.
void LoadCursorFromFile(CursorCache* pCache, const char* szPath);
// A system cursor of the image with its hot spot; null when the image cannot be read.
TAV::Terminal::Cursor* CreateCursorFromFile(const char* szPath);
// The hot spot: the mean position of the non-black pixels of the ".hotspot" image beside a ".tga"
// or ".dds" path (of the image itself for other endings); (0, 0) without such pixels or file.
void ReadCursorHotspot(const char* szPath, int32_t& nX, int32_t& nY);

}  // namespace GX
