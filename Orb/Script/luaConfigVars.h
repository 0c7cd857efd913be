// Typed configuration variables, their process-wide registry by name, and the script functions SetVar, GetVar, Touch and EnumVars.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

struct lua_State;

namespace ORB {

// A named setting read by engine code as a static object and by scripts by its full name
// ("config.LuaDebugger"). Declaring one at file scope registers it before main runs; the
// registry is created on first use, so the order of static initialisers does not matter:
//   static ORB::LuaFloat g_fFogStart("gx.FogStart", nullptr, 50.0f, false);
// Values change on the thread that holds the script lock (scripts) or on the engine thread that
// owns the setting; the variables themselves carry no lock.
class LuaVar {
public:
    // Called after every change of value and by Touch, with the variable.
    using OnChange = void (*)(LuaVar& var);

    // szName is not copied: it must outlive the variable (a literal).
    LuaVar(const char* szName, OnChange fnOnChange, bool bReadOnly);
    LuaVar(const LuaVar&) = delete;
    LuaVar& operator=(const LuaVar&) = delete;
    // Unregisters the variable when the registry still exists and holds this variable.
    virtual ~LuaVar();

    // Sets the value from the script value at nIndex; false when the value is not acceptable
    // (value and changed flag then stay). An equal value is accepted and changes nothing.
    virtual bool Set(lua_State* L, int nIndex) = 0;
    virtual void Push(lua_State* L) const = 0;
    virtual const char* TypeName() const = 0;

    // Sets the changed flag and calls the callback, whether or not the value changed.
    void Touch();

    const char* m_szName;
    OnChange m_fnOnChange;
    // Set by every change and by Touch; the engine code that consumes a change clears it.
    uint8_t m_bChanged = 0;
    uint8_t m_bReadOnly = 0;
};

class LuaInt : public LuaVar {
public:
    LuaInt(const char* szName, OnChange fnOnChange, int32_t nValue, bool bReadOnly);
    // Accepts a number, a string read with "%d" (or "%x" after "0x"/"0X"; trailing characters
    // ignored), or a boolean as 1 or 0.
    bool Set(lua_State* L, int nIndex) override;
    void Push(lua_State* L) const override;
    const char* TypeName() const override { return "int"; }
    // The engine-side setter, with the same change rule as the script one.
    void Set(int32_t nValue);
    operator int32_t() const { return m_nValue; }

    int32_t m_nValue;
};

// A number, a string read with "%d" (or "%x" after "0x"/"0X"; trailing characters ignored), or a
// boolean as 1 or 0; false for other values (nOut then untouched).
bool LuaParseInt(lua_State* L, int nIndex, int32_t& nOut);
// The value as a boolean: nil and false are false, a number or a string that reads as one (as
// LuaParseInt) is true when not 0, anything else is true. Stored in bOut unless the value is nil
// (bOut then untouched); returns it (false for nil).
bool LuaParseBool(lua_State* L, int nIndex, bool& bOut);

class LuaFloat : public LuaVar {
public:
    LuaFloat(const char* szName, OnChange fnOnChange, float fValue, bool bReadOnly);
    // Accepts a number or a string read with "%f". Pushes the text "%.5f" of the value.
    bool Set(lua_State* L, int nIndex) override;
    void Push(lua_State* L) const override;
    const char* TypeName() const override { return "float"; }
    void Set(float fValue);
    operator float() const { return m_fValue; }

    float m_fValue;
};

class LuaBool : public LuaVar {
public:
    LuaBool(const char* szName, OnChange fnOnChange, bool bValue, bool bReadOnly);
    // Accepts anything: a number is true when non-zero, a boolean by its value, nil false, any
    // other value (a string included, so "0" is true) and an absent value true.
    bool Set(lua_State* L, int nIndex) override;
    void Push(lua_State* L) const override;
    const char* TypeName() const override { return "bool"; }
    void Set(bool bValue);
    operator bool() const { return m_bValue; }

    bool m_bValue;
};

// Never read-only.
class LuaStr : public LuaVar {
public:
    LuaStr(const char* szDefault, const char* szName, OnChange fnOnChange);
    // Accepts a string only, up to its first zero byte.
    bool Set(lua_State* L, int nIndex) override;
    void Push(lua_State* L) const override;
    const char* TypeName() const override { return "str"; }
    void Set(const char* szValue);
    // The text for the thread that sets it (the game thread): no lock.
    const char* c_str() const { return m_strValue.c_str(); }
    // A copy taken under the variable's own lock: how code on other threads (the renderer's)
    // reads the text, which a script may replace at that moment.
    std::string Get() const;

    // Written only under m_lock.
    std::string m_strValue;

private:
    mutable std::mutex m_lock;
};

// Reads an integer from the beginning of sz: "%x" when it begins with "0x" or "0X", else "%d"
// (white space and a sign first, characters after the digits ignored). False when nothing is read.
bool ScanIntText(const char* sz, int32_t& nOut);

// Creates the registry's lock and map through the current allocator unless the lock exists.
// Every registration and lookup calls it.
void InitLuaVarRegistry();
// Shut-down: deletes the lock and frees the map; variables destroyed later find no registry.
void DoneLuaVarRegistry();
// The variable of that full name, or null. Takes the registry lock.
LuaVar* FindLuaVar(const char* szName);
// How often a declaration replaced an earlier variable of the same name (a name declared twice:
// the later one wins and the first is lost to the scripts); null counts every name.
uint32_t GetLuaVarReplacements(const char* szName);

// Registers the globals SetVar, GetVar, Touch and EnumVars.
void OpenLuaVarLib(lua_State* L);

int l_SetVar(lua_State* L);
int l_GetVar(lua_State* L);
int l_Touch(lua_State* L);
int l_EnumVars(lua_State* L, const char* szLabel);

// The script host's own variables that other units read.
extern LuaBool g_bLuaDebugger;
extern LuaBool g_bInDebugger;
extern LuaBool g_bORBUpdateHash;
extern LuaBool g_bPlatformDeveloper;
extern LuaBool g_bRunUnpacked;
extern LuaBool g_bLuaDebugInfoVar;
// The worker counts of the "CPU Task", "IO Task" and "Audio Task" queues: a change starts that
// many workers for the queue in place of its current ones.
extern LuaInt g_nCPUTaskThreads;
extern LuaInt g_nIOTaskThreads;
extern LuaInt g_nAudioTaskThreads;
extern LuaInt g_nWriteToRegistry;

}  // namespace ORB
