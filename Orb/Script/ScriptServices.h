// The lower part of the engine's services record: the links the script host, the script library and the grids call forward through, each with a default that does nothing.
#pragma once

#include "Tav/Core/crStrID.h"

#include <cstdint>

namespace TAV {
class IPersistStream;
}

namespace ORB {

struct Entity;
struct GridLentHeap;

// The world model as the layers below it ask it. The defaults stand for a process without a
// world: no entity is found and every point stands at height 0. Game thread, script lock.
class IWorldQueries {
public:
    virtual ~IWorldQueries() = default;
    // The entity of the name in the entity table, for the class records; null when none.
    virtual Entity* FindEntity(TAV::StrID name);
    // The surface height at (x, y) for a point's SetTerrainZ: the greater of the current realm's
    // terrain and walkable height; 0 without a realm.
    virtual int32_t GetSurfaceZ(int32_t x, int32_t y);
};

// The renderer's texture table as the base library's texture queries and the grids see it. The
// defaults stand for a process without one: no texture has an id (-1), a size or a format name,
// and there is no lent heap.
class ITextureTable {
public:
    virtual ~ITextureTable() = default;
    // The id for a file name, registering the name on first use (residency mode 0, whole).
    virtual int32_t GetTextureId(const char* szFile);
    // The size of texture nId (not -1), pixels; left as given when it has none.
    virtual void GetTextureSize(int32_t nId, int32_t& nWidth, int32_t& nHeight);
    // The pixel-format code of the texture's low-level record (not for -1), read under the
    // table's lock, and the name of a format code (null when unknown). The default knows no
    // format: 255 ("no format") and null.
    virtual int32_t GetTextureFormatCode(int32_t nId);
    virtual const char* GetFormatName(int32_t nCode);
    // The dynamic texture manager's lent heap; false when it lends none. Reclaiming a lent region
    // must first move the live grid buffers out of it: freeing a grid buffer only skips a block
    // outside the region, it cannot save its cells.
    virtual bool GetLentHeap(GridLentHeap& heap);
};

// The application as the base library and the session reach it. The default has no application:
// nothing happens.
class IApplication {
public:
    virtual ~IApplication() = default;
    // The application's check behind the script function CheckStartInSafeMode.
    virtual void CheckStartInSafeMode();
    // The application's own record in the session record, between the views layout and the
    // realm; an error category or null. The default holds nothing there.
    virtual const char* PersistAppState(TAV::IPersistStream* pStream);
};

// The slots the layers below the world model reach. The whole record (EngineServices,
// Orb/World/EngineServices.h) is this part and the rest; every slot is always callable: an empty
// slot answers with its default.
class ScriptServices {
public:
    IWorldQueries& WorldQueries() const { return *m_pWorldQueries; }
    ITextureTable& TextureTable() const { return *m_pTextureTable; }
    IApplication& Application() const { return *m_pApplication; }

    // Null puts the slot's default back. The installer and tests set them; the services must
    // outlive their installation.
    void SetWorldQueries(IWorldQueries* p);
    void SetTextureTable(ITextureTable* p);
    void SetApplication(IApplication* p);

    // Whether a slot holds something other than its default.
    bool HasWorldQueries() const;
    bool HasTextureTable() const;
    bool HasApplication() const;

protected:
    ScriptServices();
    // Every slot of this part back to its default.
    void ResetScriptSlots();

private:
    IWorldQueries* m_pWorldQueries = nullptr;
    ITextureTable* m_pTextureTable = nullptr;
    IApplication* m_pApplication = nullptr;
};

// The one record of the process, as the layers below the world model see it.
ScriptServices& GetScriptServices();

}  // namespace ORB
