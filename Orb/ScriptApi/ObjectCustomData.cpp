// The custom-data and user-data methods of game objects, and the texts that custom-data slots hold.
#include "Orb/ScriptApi/ObjectCustomData.h"

#include "Orb/ScriptApi/ObjectFunctions_Local.h"

#include <unordered_map>
#include <variant>
#include <vector>

namespace ORB {

namespace {

// The flag word of the block: bit 0 the custom string changed, bit 1 + i slot i changed, bit
// 11 + i slot i holds a text.
uint32_t ChangedBit(int i)
{
    return 1u << (1 + i);
}

uint32_t TextBit(int i)
{
    return 1u << (11 + i);
}

bool IsSlot(int32_t i)
{
    return i >= 0 && i < CustomDataCount;
}

// A slot is 32 bits, too narrow for an address: a slot holding a text holds the text's index
// in this table of interned texts, which lives as long as the process (as interned texts do).
// Game thread, script lock.
class SlotTexts {
public:
    int32_t IndexOf(TAV::StrID text)
    {
        auto [it, bNew] = m_Indices.try_emplace(text, int32_t(m_Texts.size()));
        if (bNew)
            m_Texts.push_back(text);
        return it->second;
    }
    // "" for an index the table never gave (a slot whose bits were written by other means).
    const char* TextAt(int32_t nIndex) const
    {
        return nIndex >= 0 && size_t(nIndex) < m_Texts.size() ? m_Texts[size_t(nIndex)].c_str() : "";
    }

private:
    std::unordered_map<TAV::StrID, int32_t> m_Indices;
    std::vector<TAV::StrID> m_Texts;
};

SlotTexts& Texts()
{
    static SlotTexts s_texts;
    return s_texts;
}

}  // namespace

const char* GetCustomDataText(const ComponentCustomData* pData, int32_t i)
{
    if (!pData || !IsSlot(i) || !(pData->m_changed & TextBit(i)))
        return nullptr;
    return Texts().TextAt(pData->m_custom[i]);
}

void SetCustomDataText(ComponentCustomData* pData, int32_t i, const char* szText)
{
    if (!pData || !IsSlot(i))
        return;
    pData->m_custom[i] = Texts().IndexOf(TAV::StrID(szText ? szText : ""));
    pData->m_changed |= ChangedBit(i) | TextBit(i);
}

namespace {

int32_t GetCustomData(ObjArg obj, int32_t i)
{
    const ComponentCustomData* c = obj->GetComponentCustomData();
    if (!c || !IsSlot(i) || (c->m_changed & TextBit(i)))
        return 0;
    return c->m_custom[i];
}

void SetCustomData(ObjArg obj, int32_t i, int32_t nValue)
{
    obj->SetCustomData(i, nValue);
}

// The number 0 for an object without the block, a text otherwise.
std::variant<int32_t, const char*> GetCustomDataString(ObjArg obj, int32_t i)
{
    const ComponentCustomData* c = obj->GetComponentCustomData();
    if (!c)
        return 0;
    if (!IsSlot(i) || !(c->m_changed & TextBit(i)))
        return "";
    return Texts().TextAt(c->m_custom[i]);
}

void SetCustomDataString(ObjArg obj, int32_t i, ClassNameArg text)
{
    SetCustomDataText(obj->GetComponentCustomData(), i, text.m_id.c_str());
}

const char* GetCustomString(ObjArg obj)
{
    const ComponentCustomData* c = obj->GetComponentCustomData();
    return c ? c->m_id.c_str() : "";
}

void SetCustomString(ObjArg obj, ClassNameArg text)
{
    if (ComponentCustomData* c = obj->GetComponentCustomData()) {
        c->m_id = text.m_id;
        c->m_changed |= 1;
    }
}

int32_t GetUserData(ObjArg obj)
{
    return obj->m_userData;
}

void SetUserData(ObjArg obj, int32_t nValue)
{
    obj->m_userData = uint16_t(nValue);
}

}  // namespace

template <>
struct LuaResultTraits<std::variant<int32_t, const char*>> {
    static int Push(lua_State* L, const std::variant<int32_t, const char*>& v)
    {
        return std::visit([L](auto x) { return LuaPushResult(L, x); }, v);
    }
};

const luaL_Reg g_ObjectCustomDataMethods[] = {
    LuaFn<"GetUserData", GetUserData, LuaNeutral::Nil>,
    LuaFn<"SetUserData", SetUserData, LuaNeutral::Nil>,
    LuaFn<"GetCustomData", GetCustomData, LuaNeutral::Nil>,
    LuaFn<"SetCustomData", SetCustomData, LuaNeutral::Nil>,
    LuaFn<"GetCustomDataString", GetCustomDataString, LuaNeutral::Nil>,
    LuaFn<"SetCustomDataString", SetCustomDataString, LuaNeutral::Nil>,
    LuaFn<"GetCustomString", GetCustomString, LuaNeutral::Nil>,
    LuaFn<"SetCustomString", SetCustomString, LuaNeutral::Nil>,
    {nullptr, nullptr}};

}  // namespace ORB
