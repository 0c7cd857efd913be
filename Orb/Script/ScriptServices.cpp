// The defaults of the services record's lower part and its slots.
#include "Orb/Script/ScriptServices.h"

namespace ORB {

Entity* IWorldQueries::FindEntity(TAV::StrID)
{
    return nullptr;
}
int32_t IWorldQueries::GetSurfaceZ(int32_t, int32_t)
{
    return 0;
}

int32_t ITextureTable::GetTextureId(const char*)
{
    return -1;
}
// Neither reference is written, so a caller must give width and height starting values before the
// call.
void ITextureTable::GetTextureSize(int32_t, int32_t&, int32_t&) {}
int32_t ITextureTable::GetTextureFormatCode(int32_t)
{
    return 255;
}
const char* ITextureTable::GetFormatName(int32_t)
{
    return nullptr;
}
// The heap argument stays untouched, so its contents mean something only after a true result.
bool ITextureTable::GetLentHeap(GridLentHeap&)
{
    return false;
}

void IApplication::CheckStartInSafeMode() {}
const char* IApplication::PersistAppState(TAV::IPersistStream*)
{
    return nullptr;
}

namespace {

// These shared objects hold no state; their addresses also mark an empty slot.
IWorldQueries s_NoWorldQueries;
ITextureTable s_NoTextureTable;
IApplication s_NoApplication;

}  // namespace

ScriptServices::ScriptServices()
{
    // The slot pointers start null and the accessors dereference them unchecked, so the defaults
    // must go in before first use.
    ResetScriptSlots();
}

void ScriptServices::SetWorldQueries(IWorldQueries* p)
{
    // Only the pointer is kept, and null is replaced here, so the accessor has an object to call.
    m_pWorldQueries = p ? p : &s_NoWorldQueries;
}

void ScriptServices::SetTextureTable(ITextureTable* p)
{
    m_pTextureTable = p ? p : &s_NoTextureTable;
}

void ScriptServices::SetApplication(IApplication* p)
{
    m_pApplication = p ? p : &s_NoApplication;
}

bool ScriptServices::HasWorldQueries() const
{
    // This compares addresses, not types: a separate plain IWorldQueries object would count as
    // installed.
    return m_pWorldQueries != &s_NoWorldQueries;
}

bool ScriptServices::HasTextureTable() const
{
    return m_pTextureTable != &s_NoTextureTable;
}

bool ScriptServices::HasApplication() const
{
    return m_pApplication != &s_NoApplication;
}

void ScriptServices::ResetScriptSlots()
{
    SetWorldQueries(nullptr);
    SetTextureTable(nullptr);
    SetApplication(nullptr);
}

}  // namespace ORB
