// The Windows test build's stand-in for configuration variables: plain values with change callbacks and the registry by name, without the script VM.
#pragma once
#include <cstdint>
#include <string>

namespace ORB {

// The constructor files the variable's address in a registry by name and the destructor removes
// it, so copying is deleted. Each subclass holds the value and calls Changed from Set only when it
// differs.
class LuaVar {
public:
    using OnChange = void (*)(LuaVar& var);
    LuaVar(const char* szName, OnChange fnOnChange, bool bReadOnly);
    LuaVar(const LuaVar&) = delete;
    LuaVar& operator=(const LuaVar&) = delete;
    virtual ~LuaVar();
    virtual const char* TypeName() const = 0;
    // Sets the changed flag and calls the callback, whether or not the value changed.
    void Touch();

    // The pointer is kept, not the text, and the destructor erases by it, so the string must
    // outlive the variable.
    const char* m_szName;
    OnChange m_fnOnChange;
    // Set to 1 by Changed; no method here puts it back to 0.
    uint8_t m_bChanged = 0;
    uint8_t m_bReadOnly = 0;

protected:
    // Raises the flag before running the callback, which may be null.
    void Changed();
};

class LuaInt : public LuaVar {
public:
    LuaInt(const char* szName, OnChange fnOnChange, int32_t nValue, bool bReadOnly)
        : LuaVar(szName, fnOnChange, bReadOnly), m_nValue(nValue)
    {
    }
    const char* TypeName() const override { return "int"; }
    void Set(int32_t nValue)
    {
        // The new value is stored before Changed, so the callback reads it. Setting 3 over 3 does
        // nothing; setting 1 over 3 notifies once.
        if (nValue != m_nValue) {
            m_nValue = nValue;
            Changed();
        }
    }
    operator int32_t() const { return m_nValue; }
    int32_t m_nValue;
};

class LuaFloat : public LuaVar {
public:
    LuaFloat(const char* szName, OnChange fnOnChange, float fValue, bool bReadOnly)
        : LuaVar(szName, fnOnChange, bReadOnly), m_fValue(fValue)
    {
    }
    const char* TypeName() const override { return "float"; }
    void Set(float fValue)
    {
        // NaN differs from itself, so setting it notifies every time.
        if (fValue != m_fValue) {
            m_fValue = fValue;
            Changed();
        }
    }
    operator float() const { return m_fValue; }
    float m_fValue;
};

class LuaBool : public LuaVar {
public:
    LuaBool(const char* szName, OnChange fnOnChange, bool bValue, bool bReadOnly)
        : LuaVar(szName, fnOnChange, bReadOnly), m_bValue(bValue)
    {
    }
    const char* TypeName() const override { return "bool"; }
    void Set(bool bValue)
    {
        if (bValue != m_bValue) {
            m_bValue = bValue;
            Changed();
        }
    }
    operator bool() const { return m_bValue; }
    bool m_bValue;
};

class LuaStr : public LuaVar {
public:
    // Unlike the other types, the default comes first and there is no read-only argument.
    // Construction does not run the callback.
    LuaStr(const char* szDefault, const char* szName, OnChange fnOnChange)
        : LuaVar(szName, fnOnChange, false), m_strValue(szDefault ? szDefault : "")
    {
    }
    const char* TypeName() const override { return "str"; }
    void Set(const char* szValue)
    {
        // Null counts as the empty string, so setting null over an empty value does nothing.
        if (m_strValue != (szValue ? szValue : "")) {
            m_strValue = szValue ? szValue : "";
            Changed();
        }
    }
    // The pointer holds only until the string next changes.
    const char* c_str() const { return m_strValue.c_str(); }
    std::string m_strValue;
};

// The variable of that full name, or null.
LuaVar* FindLuaVar(const char* szName);

}  // namespace ORB
