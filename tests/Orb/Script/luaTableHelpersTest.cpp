// Tests of sorting script tables by a path of fields and of the Morton order of points.
#include <gtest/gtest.h>

#include "support/CapturedOutput.h"

#include <string>

#include "support/EngineScriptTest.h"
#include "Orb/Script/luaTableHelpers.h"

namespace {

class luaTableHelpers : public TEST::EngineScriptTest {
protected:
    luaTableHelpers() : EngineScriptTest(kPlainState) {}
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        ORB::OpenSortByFieldLib(L);
    }

    // The chunk's one result as text, or "error: <message>".
    std::string Run(const char* szChunk)
    {
        TEST::CaptureStderr();
        std::string strOut;
        if (luaL_dostring(L, szChunk) != 0)
            strOut = std::string("error: ") + lua_tostring(L, -1);
        else if (lua_gettop(L) == 0)
            strOut = "none";
        else
            strOut = lua_isnil(L, -1) ? "nil" : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : lua_tostring(L, -1);
        lua_settop(L, 0);
        m_strReported = TEST::GetCapturedStderr();
        return strOut;
    }

    std::string m_strReported;
};

// Joins the n fields of the items, after sorting with the call given.
const char* kJoin = "local function join(t, f) local s = {} for i, e in ipairs(t) do s[i] = tostring(f(e)) end "
                    "return table.concat(s, ' ') end ";

TEST_F(luaTableHelpers, SortsByFieldPath)
{
    struct Case {
        const char* szChunk;
        const char* szResult;
    } cases[] = {
        {"local t = {{n=3}, {n=1}, {n=2}} table.sortby_field(t, 'n') return join(t, function(e) return e.n end)", "1 2 3"},
        {"local t = {{n=3}, {n=1}, {n=2}} table.sortby_field_descending(t, 'n') return join(t, function(e) return e.n end)", "3 2 1"},
        {"local t = {{a={b=2}}, {a={b=9}}, {a={b=-1}}, {a={b=4}}} table.sortby_field(t, 'a', 'b') "
         "return join(t, function(e) return e.a.b end)", "-1 2 4 9"},
        {"local t = {{s='b'}, {s='c'}, {s='a'}} table.sortby_field_descending(t, 's') return join(t, function(e) return e.s end)", "c b a"},
        {"local t = {} for i = 1, 200 do t[i] = {v = (i * 37) % 101} end table.sortby_field(t, 'v') "
         "for i = 2, 200 do if t[i - 1].v > t[i].v then return 'unsorted' end end return 'sorted'", "sorted"},
        {"local t = {{n=1}} table.sortby_field(t, 'n') return join(t, function(e) return e.n end)", "1"},
        {"local t = {} table.sortby_field(t, 'n') return #t", "0"},
        {"local t = {5, 1, 3} table.sortby_field_descending(t) return join(t, function(e) return e end)", "5 3 1"},
        {"local t = {{n=1}, {n='x'}, {n=3}} table.sortby_field(t, 'n') return 'sorted'", "error: attempt to compare "},
        {"local t = {{a={b=1}}, {}, {a={b=3}}} table.sortby_field(t, 'a', 'b') return 'sorted'", "error: attempt to index a nil value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szChunk);
        std::string strResult = Run((std::string(kJoin) + c.szChunk).c_str());
        if (std::string(c.szResult).rfind("error: ", 0) == 0) {
            // The VM's own message (which operand order it names depends on the pivot).
            EXPECT_EQ(strResult.rfind(c.szResult, 0), 0u) << strResult;
        } else {
            EXPECT_EQ(strResult, c.szResult);
        }
    }
}

TEST_F(luaTableHelpers, BindingsReportBadArguments)
{
    struct Case {
        const char* szChunk;
        const char* szReported;
    } cases[] = {
        {"return table.sortby_field(5, 'n')", "ORB::l_sortby: lua_type(L, 1) == LUA_TTABLE"},
        {"return table.sortby_field({}, nil)", "ORB::l_sortby: lua_type(L, 2) != LUA_TNIL"},
        {"return table.sortby_field_descending('t', 'n')", "ORB::l_sortby_descending: lua_type(L, 1) == LUA_TTABLE"},
        {"return table.sortby_field_descending({}, nil, 'x')", "ORB::l_sortby_descending: lua_type(L, 2) != LUA_TNIL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szChunk);
        EXPECT_EQ(Run(c.szChunk), "false");
        EXPECT_NE(m_strReported.find(c.szReported), std::string::npos) << m_strReported;
    }
}

// The Morton order of two points {x, y} as a less-than metamethod.
int l_MortonLess(lua_State* L)
{
    auto read = [L](int n) {
        lua_rawgeti(L, n, 1);
        lua_rawgeti(L, n, 2);
        TAV::Point p(int32_t(lua_tointeger(L, -2)), int32_t(lua_tointeger(L, -1)));
        lua_pop(L, 2);
        return p;
    };
    lua_pushboolean(L, ORB::PointMortonLess(read(1), read(2)));
    return 1;
}

// Values whose less-than is no strict order make the sort stop with its usual error instead of
// walking past the range. "<=" in place of "<" is the classic mistake: on these inputs a
// partition scan reaches the element just beyond its sub-range and still finds it "less".
TEST_F(luaTableHelpers, InconsistentOrderRaisesSortError)
{
    lua_register(L, "mortonless", l_MortonLess);
    const char* kLessOrEqual = "local mt = {__lt = function(a, b) return a[1] <= b[1] end} "
                               "local function items(...) local t = {} for i, v in ipairs({...}) do "
                               "t[i] = {p = setmetatable({v}, mt)} end return t end ";
    struct Case {
        const char* szChunk;
        const char* szResult;
    } cases[] = {
        {"return select(2, pcall(table.sortby_field, items(1, 2, 1, 1, 1, 0), 'p'))", "invalid order function for sorting"},
        {"return select(2, pcall(table.sortby_field_descending, items(2, 0, 1, 1, 1, 0), 'p'))",
            "invalid order function for sorting"},
        // Morton order on negative coordinates is no strict weak order either; on this input the
        // sort still finishes.
        {"local mt = {__lt = mortonless} local t = {} for i = 1, 300 do "
         "t[i] = {p = setmetatable({(i * 7919) % 23 - 11, (i * 104729) % 19 - 9}, mt)} end "
         "local ok, err = pcall(table.sortby_field, t, 'p') return ok and 'sorted' or err", "sorted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szChunk);
        EXPECT_EQ(Run((std::string(kLessOrEqual) + c.szChunk).c_str()), c.szResult);
    }
}

TEST(luaTableHelpersMorton, Orders)
{
    struct Case {
        TAV::Point a, b;
        bool bLess;
    } cases[] = {
        {{0, 1}, {1, 0}, true},
        {{1, 0}, {0, 1}, false},
        {{1, 1}, {2, 0}, true},
        {{2, 0}, {1, 1}, false},
        {{5, 5, 1}, {5, 5, 2}, true},
        {{5, 5, 2}, {5, 5, 1}, false},
        {{5, 5}, {5, 5}, false},
        {{0, 0}, {-2147483646, 1}, true},
        {{-2147483646, 1}, {0, 0}, false},
        // The three answers that make it no strict weak order; kept because scripts see them.
        {{4, 3}, {-1, 4}, true},
        {{-1, 4}, {0, -4}, true},
        {{4, 3}, {0, -4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.a.x << "," << c.a.y << "," << c.a.z << ") < (" << c.b.x << "," << c.b.y << "," << c.b.z << ")");
        EXPECT_EQ(ORB::PointMortonLess(c.a, c.b), c.bLess);
    }
}

}  // namespace
