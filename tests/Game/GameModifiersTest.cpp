// Tests of the game's modifier functions _ApplyModifier and CreateApplyModifier.
#include <gtest/gtest.h>

#include <string>

#include "Game/GameModifiers.h"
#include "lauxlib.h"
#include "lua.h"
#include "support/EngineScriptTest.h"

namespace {

class GameModifiers : public TEST::EngineScriptTest {
protected:
    GameModifiers() : EngineScriptTest(kPlainState) {}
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        OpenModifierLib(L);
    }

    // Runs the chunk and gives its result as "type:text", or "error:<message>".
    std::string Eval(const std::string& sCode)
    {
        if (luaL_dostring(L, sCode.c_str()) != 0) {
            std::string s = std::string("error:") + lua_tostring(L, -1);
            lua_settop(L, 0);
            return s;
        }
        // The type first: lua_tostring turns a number into a text in place.
        std::string s = std::string(luaL_typename(L, -1)) + ":";
        s += lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return s;
    }
};

TEST_F(GameModifiers, ApplyModifier)
{
    struct Case {
        const char* szCode;
        const char* szResult;
    } cases[] = {
        // Percentages round half away from zero, then "add" follows.
        {"return _ApplyModifier({modifications = {hp = {mul = 150, add = 0}}}, 3, 'hp')", "number:5"},
        {"return _ApplyModifier({modifications = {hp = {mul = 150, add = 0}}}, -3, 'hp')", "number:-5"},
        {"return _ApplyModifier({modifications = {hp = {mul = 100, add = 7}}}, 10, 'hp')", "number:17"},
        // Numeric texts count as numbers; anything else counts as 0.
        {"return _ApplyModifier({modifications = {hp = {mul = '200', add = 'x'}}}, '4', 'hp')", "number:8"},
        // No modification: the value as given, even a text.
        {"return _ApplyModifier({modifications = {}}, 'abc', 'hp')", "string:abc"},
        {"return _ApplyModifier({modifications = {hp = false}}, 12, 'hp')", "number:12"},
        // Grouped modifiers.
        {"return _ApplyModifier({modifications = {hp = {g = {mul = 50, add = 1}}}}, 10, 'hp', 'g')", "number:6"},
        {"return _ApplyModifier({modifications = {}}, 10, 'hp', 'g')", "number:10"},
        // A false group key is no group key.
        {"return _ApplyModifier({modifications = {hp = {mul = 50, add = 0}}}, 10, 'hp', false)", "number:5"},
        // Ordinary indexing: no object, no table.
        {"return _ApplyModifier(nil, 10, 'hp')", "error:"},
        {"return _ApplyModifier({}, 10, 'hp')", "error:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szCode);
        std::string sResult = Eval(c.szCode);
        if (std::string(c.szResult) == "error:")
            EXPECT_EQ(sResult.rfind("error:", 0), 0u) << sResult;
        else
            EXPECT_EQ(sResult, c.szResult);
    }
}

TEST_F(GameModifiers, CreateApplyModifierOverEveryMode)
{
    // One object serves every mode: its own modifications, an owner's, a property table and
    // two property methods.
    ASSERT_EQ(Eval("obj = {\n"
                   "  value = 10, tbl = {a = 4}, owner = {modifications = {id = {mul = 150, add = 1}}},\n"
                   "  modifications = {id = {mul = 200, add = 0}, a = {mul = 50, add = 1}, [7] = {mul = 100, add = -1},\n"
                   "                   grp = {id = {mul = 300, add = 0}}},\n"
                   "}\n"
                   "function obj.method(self) return self.value + 2 end\n"
                   "function obj.method2(self, p) return p * 2 + self.value end\n"
                   "return true"),
        "boolean:");
    struct Case {
        const char* szArgs;  // the seven arguments of CreateApplyModifier
        const char* szParam;
        const char* szResult;
    } cases[] = {
        {"nil, nil, 'owner', 'value', nil, 'id', 1", "nil", "number:16"},     // 10 * 150% + 1
        {"nil, nil, 'owner', 'method', nil, 'id', 2", "nil", "number:19"},    // 12 * 150% + 1
        {"nil, nil, 'owner', 'value', nil, 'id', 3", "nil", "number:20"},     // 10 * 200%
        {"nil, nil, 'owner', 'method', nil, 'id', 4", "nil", "number:24"},    // 12 * 200%
        {"nil, nil, 'owner', 'tbl', nil, 'id', 5", "'a'", "number:3"},        // 4 * 50% + 1
        {"nil, nil, 'owner', 'method2', nil, 'id', 6", "7", "number:23"},     // 24 * 100% - 1
        {"nil, nil, 'owner', 'value', nil, 'id', 0", "5", "number:10"},       // the parameter: 5 * 200%
        {"nil, nil, 'owner', 'value', nil, 'id', 'x'", "5", "number:10"},     // a non-numeric mode is 0
        {"nil, nil, 'owner', 'value', 'grp', 'id', 3", "nil", "number:30"},   // grouped
        {"nil, nil, 'owner', 'value', 'none', 'id', 3", "nil", "number:10"},  // empty group: unchanged
        {"nil, nil, 'owner', 'value', nil, 'zz', 3", "nil", "number:10"},     // no modification
        {"nil, nil, 'owner', 'value', nil, 'zz', 0", "'abc'", "number:0"},    // a non-numeric base is 0
        {"25, 30, 'owner', 'value', nil, 'id', 3", "nil", "number:25"},       // below min
        {"5, 15, 'owner', 'value', nil, 'id', 3", "nil", "number:15"},        // above max
        {"5, nil, 'owner', 'value', nil, 'id', 3", "nil", "number:0"},        // max nil counts as 0
        {"nil, 1, 'owner', 'value', nil, 'id', 3", "nil", "number:20"},       // no min: no clamp
        {"nil, nil, 'nobody', 'value', nil, 'id', 1", "nil", "error:"},       // a nil source
    };
    for (const Case& c : cases) {
        std::string sCode = std::string("return CreateApplyModifier(") + c.szArgs + ")(obj, " + c.szParam + ")";
        SCOPED_TRACE(sCode);
        std::string sResult = Eval(sCode);
        if (std::string(c.szResult) == "error:")
            EXPECT_EQ(sResult.rfind("error:", 0), 0u) << sResult;
        else
            EXPECT_EQ(sResult, c.szResult);
    }
}

}  // namespace
