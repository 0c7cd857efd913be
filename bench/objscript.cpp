// Benchmark of the object script interface on 100k objects of a 153600 x 153600 map: GetPos, SetPos and
// GetObjects (one class within 2000 units) from a script against the same work on plain tables under Debian's
// stock lua5.1 (the queries over a uniform grid of the records, as a script writer would keep them), and the map
// dump against a plain sort and format of the same records; engine and peer take turns at going first.
#include <algorithm>
#include <cstdio>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "Orb/Movement/ObjectQueriesLua.h"
#include "Orb/Script/luaClassManager.h"
#include "Orb/Script/luaMarshal.h"
#include "Orb/Script/luaState.h"
#include "Orb/ScriptApi/ObjectDump.h"
#include "Orb/ScriptApi/ObjectFunctions.h"
#include "Orb/ScriptLib/luaPoint.h"
#include "Orb/World/GameObject.h"
#include "Orb/World/GameSession.h"
#include "Orb/World/HandlePool.h"
#include "Orb/World/Map.h"
#include "Orb/World/ObjectBridge.h"
#include "Orb/World/Realm.h"
#include "Platform/PlatformProcess.h"
#include "RatioReporter.h"
#include "StockLua.h"
#include "Tav/Core/crCommandLine.h"
#include "lauxlib.h"
#include "lua.h"

namespace {

constexpr int kObjects = 100000;
// In the stock grid, 153600 / 4000 gives cells 0 to 38 along a side, fewer than the 64 keys kept
// for a row, so no two cells share a key.
constexpr int32_t kMapSize = 153600;
// Each of the 100,000 objects is asked 20 times in a round, and moved 10 times by the SetPos calls
// below.
constexpr int kGetPosCalls = 2000000;
constexpr int kSetPosCalls = 1000000;
constexpr int kGetObjectsCalls = 50000;
// The ratio in main is taken per call, so this count may be set apart from the engine's.
constexpr int kStockGetObjectsCalls = 50000;
// Half the stock grid's cell of 4000, so a query touches at most two cells along each axis: a
// centre at x 5000 spans 3000 to 7000, which is cells 0 and 1.
constexpr int32_t kQueryRadius = 2000;
constexpr int kQueryCentres = 64;
constexpr int kRounds = 5;
// The class script, the stock script and query_loop spell out these names themselves, so a change
// here has to be made there too.
const char* const kClasses[] = {"House", "Tree", "Rock", "Lamp"};

// An instance is a table that holds its engine object under [true], and __cobjectToCObject leads
// back from that object to the table. Method lookup goes from the instance to its class, then to
// CObject, then to g_CObjectFuncs, which is read while this text runs and so must exist by then.
// ClassDescendants('CObject') yields the four classes but not CObject, whose own ancestor list is
// empty.
const char s_szClasses[] =
    "__cobjectToCObject = {}\n"
    "CObject = setmetatable({}, {__index = g_CObjectFuncs})\n"
    "CObject.__index = CObject\n"
    "function CObject:new(unused, obj)\n"
    "  local o = setmetatable({[true] = obj}, self)\n"
    "  __cobjectToCObject[obj] = o\n"
    "  return o\n"
    "end\n"
    "CObject.__parents, CObject.__ancestors = {}, {}\n"
    "g_Classes = {CObject = CObject}\n"
    "__enumflags, __gameflags, __classflags = {}, {}, {}\n"
    "for _, name in ipairs({'House', 'Tree', 'Rock', 'Lamp'}) do\n"
    "  _G[name] = setmetatable({__parents = {'CObject'}, __ancestors = {CObject = true}}, {__index = CObject})\n"
    "  _G[name].__index = _G[name]\n"
    "  g_Classes[name] = _G[name]\n"
    "end\n"
    "function ClassDescendants(root)\n"
    "  local r = {}\n"
    "  for name, class in pairs(g_Classes) do if class.__ancestors[root] then r[name] = class end end\n"
    "  return r\n"
    "end\n"
    "objs = {}\n";

// The loops, the same text for both interpreters: only GetPos and SetPos differ. Each pass over the
// objects moves every one to the other of its two places, so no SetPos finds it already there.
const char s_szLoops[] =
    "local objs, M = objs, #objs\n"
    "function get_loop(N)\n"
    "  local acc = 0\n"
    "  for i = 1, N do\n"
    "    local p = objs[i % M + 1]:GetPos()\n"
    "    acc = acc + 1\n"
    "  end\n"
    "  return acc\n"
    "end\n"
    "function set_loop(N, a, b)\n"
    "  for i = 1, N do\n"
    "    local k = i % M + 1\n"
    "    objs[k]:SetPos((i - i % M) / M % 2 == 0 and b[k] or a[k])\n"
    "  end\n"
    "end\n"
    "function query_loop(N, centres, R)\n"
    "  local acc, K = 0, #centres\n"
    "  for i = 1, N do\n"
    "    acc = acc + #GetObjects{class = 'House', area = centres[i % K + 1], arearadius = R}\n"
    "  end\n"
    "  return acc\n"
    "end\n";

// The peer's objects: {x=, y=, z=} records whose GetPos copies the record and SetPos writes it, and
// a GetObjects over a uniform grid of 4000-unit cells (the records listed per cell, 64 cells to a
// row key) that tests the records of the cells the circle's bounds cover by class and distance.
const char s_szStockObjects[] =
    "local Obj = {}\n"
    "Obj.__index = Obj\n"
    "function Obj:GetPos() return {x = self.x, y = self.y, z = self.z} end\n"
    "function Obj:SetPos(p) self.x, self.y, self.z = p.x, p.y, p.z end\n"
    "objs = {}\n"
    "math.randomseed(7)\n"
    "local classes = {'House', 'Tree', 'Rock', 'Lamp'}\n"
    "for i = 1, %d do objs[i] = setmetatable({x = math.random(0, %d), y = math.random(0, %d),\n"
    "  class = classes[math.random(1, 4)]}, Obj) end\n"
    "local CELL, floor, grid = 4000, math.floor, {}\n"
    "for i = 1, #objs do\n"
    "  local o = objs[i]\n"
    "  local k = floor(o.x / CELL) + floor(o.y / CELL) * 64\n"
    "  local c = grid[k]\n"
    "  if not c then c = {} grid[k] = c end\n"
    "  c[#c + 1] = o\n"
    "end\n"
    "function GetObjects(q)\n"
    "  local cls, cx, cy, R = q.class, q.area.x, q.area.y, q.arearadius\n"
    "  local r2, res, n = R * R, {}, 0\n"
    "  for gy = floor((cy - R) / CELL), floor((cy + R) / CELL) do\n"
    "    for gx = floor((cx - R) / CELL), floor((cx + R) / CELL) do\n"
    "      local c = grid[gx + gy * 64]\n"
    "      if c then\n"
    "        for i = 1, #c do\n"
    "          local o = c[i]\n"
    "          if o.class == cls then\n"
    "            local dx, dy = o.x - cx, o.y - cy\n"
    "            if dx * dx + dy * dy <= r2 then n = n + 1 res[n] = o end\n"
    "          end\n"
    "        end\n"
    "      end\n"
    "    end\n"
    "  end\n"
    "  return res\n"
    "end\n";

// Processor time of this process rather than wall time, to match os.clock in the stock scripts.
double CpuSeconds()
{
    const PLAT::ProcessTimes t = PLAT::GetProcessTimes();
    // The two counts are in units of 100 ns: 10,000,000 of them make one second.
    return double(t.m_uUser + t.m_uKernel) / 1e7;
}

// Where the queries look: the same places for both, clear of the map's edges.
const std::vector<TAV::Point>& QueryCentres()
{
    // Built on the first call and then kept, with a fixed seed that gives the same places in every
    // run. The engine's centres table and the stock script's text are both made from this one
    // list.
    static const std::vector<TAV::Point> centres = [] {
        std::mt19937 random(11);
        std::vector<TAV::Point> v;
        // The remainder runs from 0 to 149,599, so a coordinate lies between 2000 and 151,599 and
        // the whole circle stays on the map.
        for (int i = 0; i < kQueryCentres; ++i)
            v.emplace_back(kQueryRadius + int32_t(random() % (kMapSize - 2 * kQueryRadius)),
                           kQueryRadius + int32_t(random() % (kMapSize - 2 * kQueryRadius)), TAV::nInvalidZ);
        return v;
    }();
    return centres;
}

// One world serves all rounds, so the moves of one round are still there in the next. The timed
// loops read the Lua globals that the constructor fills: objs, posA, posB and centres.
struct EngineWorld {
    EngineWorld()
    {
        ORB::CreateObjectPool(96 * 1024);
        ORB::CreateHandlePool(kObjects + 1000, kObjects + 2000);
        m_realm.m_pMap = new ORB::CMap(TAV::Point(kMapSize, kMapSize, TAV::nInvalidZ));
        ORB::g_pGameSession = &m_session;
        m_session.SetRealm(&m_realm);
        m_session.SetClocks(1000, 1000, 1000);
        TAV::SplitCommandLine("");
        ORB::g_pLuaState = L = ORB::CreateLuaState(256u << 20);
        ORB::OpenPointLib(L);
        ORB::LuaRegisterObjectFunctions(L);
        ORB::LuaRegisterObjectQueries(L);
        // The class tables must be in place before ReloadStaticClasses below and before the first
        // object is pushed.
        luaL_dostring(L, s_szClasses);
        // The game's class answers: the static manager over the script's class tables.
        ORB::ReloadStaticClasses();
        std::vector<ORB::ClassRecord*> classes;
        for (const char* sz : kClasses) {
            ORB::ClassRecord* pClass = ORB::GetOrCreateClassRecord(TAV::StrID(sz));
            pClass->m_uEnumFlags = ORB::efLive | ORB::efRoot;
            ORB::g_ClassRecords[TAV::StrID(sz)] = pClass;
            classes.push_back(pClass);
        }
        // The fixed seed gives the same objects in every run. The stock script seeds a generator
        // of its own, so its objects are different ones spread over the same ranges.
        std::mt19937 random(7);
        lua_getglobal(L, "objs");
        lua_newtable(L);  // a: each object's place
        lua_newtable(L);  // b: one unit beside it
        for (int i = 1; i <= kObjects; ++i) {
            ORB::ClassRecord* pClass = classes[random() % classes.size()];
            // y stops at 153,598 so that the object's second place, one unit further on, is still
            // on the map.
            const TAV::Point pt(int32_t(random() % kMapSize), int32_t(random() % (kMapSize - 1)), TAV::nInvalidZ);
            auto* p = new (ORB::GameObject::Allocate(pClass)) ORB::GameObject(pClass, pt);
            p->SetGameFlags(ORB::gofPermanent);
            // Whole degrees times 60, the factor that TimePlainDump divides out again: 90 is
            // passed as 5400.
            p->SetAngle(int32_t(random() % 360) * 60, 1000, 0);
            if (i % 3 == 0)
                p->SetScale(80 + int32_t(random() % 40));
            // These pointers are borrowed: the objects go with the realm and its map.
            m_objects.push_back(p);
            ORB::LuaPushObject(L, p);
            // With a new value on top, objs is at -4, a at -3 and b at -2. lua_rawseti pops the
            // value it stores, so each of the three pushes starts from the same stack.
            lua_rawseti(L, -4, i);
            ORB::LuaPushPoint(L, pt);
            lua_rawseti(L, -3, i);
            ORB::LuaPushPoint(L, TAV::Point(pt.x, pt.y + 1, TAV::nInvalidZ));
            lua_rawseti(L, -2, i);
        }
        lua_setglobal(L, "posB");
        lua_setglobal(L, "posA");
        lua_pop(L, 1);
        // The loops take objs and its length into locals as they load, so this must come after all
        // objects are in: with a length of 0, i % M would give no usable index.
        luaL_dostring(L, s_szLoops);
        lua_newtable(L);
        for (size_t i = 0; i < QueryCentres().size(); ++i) {
            ORB::LuaPushPoint(L, QueryCentres()[i]);
            lua_rawseti(L, -2, int(i + 1));
        }
        lua_setglobal(L, "centres");
        lua_settop(L, 0);
    }
    ~EngineWorld()
    {
        // The Lua state goes first, while the objects its tables refer to still exist. The globals
        // are then cleared before the members are destroyed.
        ORB::CloseLuaState();
        ORB::g_pLuaState = nullptr;
        // The realm is a member: it goes, with the map and its objects, after this.
        ORB::g_pRealm = nullptr;
        ORB::g_pGameSession = nullptr;
    }
    // CPU seconds of one call of the global function with N (and the two position arrays).
    double Time(const char* szFunction, int n, bool bPositions)
    {
        lua_getglobal(L, szFunction);
        lua_pushinteger(L, n);
        int nArgs = 1;
        if (bPositions) {
            lua_getglobal(L, "posA");
            lua_getglobal(L, "posB");
            nArgs = 3;
        }
        const double dStart = CpuSeconds();
        const int nStatus = lua_pcall(L, nArgs, 0, 0);
        const double dSeconds = CpuSeconds() - dStart;
        if (nStatus != 0) {
            std::fprintf(stderr, "engine error: %s\n", lua_tostring(L, -1));
            lua_settop(L, 0);
            // A negative time tells main to leave this round out of the ratios.
            return -1.0;
        }
        return dSeconds;
    }
    // CPU seconds of n GetObjects calls over the query centres; nFound gets the objects they listed.
    double TimeQueries(int n, long& nFound)
    {
        lua_getglobal(L, "query_loop");
        lua_pushinteger(L, n);
        lua_getglobal(L, "centres");
        lua_pushinteger(L, kQueryRadius);
        const double dStart = CpuSeconds();
        const int nStatus = lua_pcall(L, 3, 1, 0);
        const double dSeconds = CpuSeconds() - dStart;
        if (nStatus != 0) {
            std::fprintf(stderr, "engine error: %s\n", lua_tostring(L, -1));
            lua_settop(L, 0);
            return -1.0;
        }
        nFound = long(lua_tointeger(L, -1));
        lua_settop(L, 0);
        return dSeconds;
    }
    double TimeDump(size_t& uBytes)
    {
        lua_getglobal(L, "__DumpObjPropsForSave");
        const double dStart = CpuSeconds();
        lua_pcall(L, 0, 1, 0);
        const double dSeconds = CpuSeconds() - dStart;
        uBytes = lua_objlen(L, -1);
        lua_settop(L, 0);
        return dSeconds;
    }

    // Members are destroyed in reverse order, so the session outlives the realm that was set into
    // it.
    ORB::GameSession m_session;
    ORB::Realm m_realm;
    lua_State* L = nullptr;
    std::vector<ORB::GameObject*> m_objects;
};

std::string StockWorld()
{
    char szObjects[sizeof(s_szStockObjects) + 64];  // the three numbers' digits over their "%d"
    // The script is used as a format, so its three %d must stay its only percent signs.
    // math.random includes its upper bound, so x runs to 153,599 and y to 153,598, as in
    // EngineWorld.
    std::snprintf(szObjects, sizeof(szObjects), s_szStockObjects, kObjects, kMapSize - 1, kMapSize - 2);
    return szObjects;
}

double StockLoop(const char* szLoop, int n)
{
    // The script is put together in order of need: the objects, then their two places, then the
    // loops, which take #objs as they load.
    std::string s = StockWorld();
    s += "posA, posB = {}, {}\n"
         "for i = 1, #objs do posA[i] = {x = objs[i].x, y = objs[i].y} posB[i] = {x = objs[i].x, y = objs[i].y + 1} "
         "end\n";
    s += s_szLoops;
    // The clock starts inside the script, so starting the interpreter and building the world are
    // not counted. The elapsed seconds are all that the script writes.
    s += "local t0 = os.clock()\n";
    s += std::string(szLoop) + "(" + std::to_string(n) + ", posA, posB)\n";
    s += "io.write(os.clock() - t0)\n";
    return RunStockLua(s, "objscript");
}

// The same calls of the peer's GetObjects.
double StockQueries(int n)
{
    std::string s = StockWorld();
    s += s_szLoops;
    s += "local centres = {\n";
    for (const TAV::Point& pt : QueryCentres())
        s += "{x = " + std::to_string(pt.x) + ", y = " + std::to_string(pt.y) + "},\n";
    s += "}\n";
    s += "local t0 = os.clock()\n";
    s += "local found = query_loop(" + std::to_string(n) + ", centres, " + std::to_string(kQueryRadius) + ")\n";
    s += "io.write(os.clock() - t0)\n";
    return RunStockLua(s, "objscript_query");
}

// The peer of the dump: the same records sorted with std::stable_sort by the interleaved order of
// their positions and printed with snprintf.
struct Record {
    // Borrowed from the name in the class record, which must outlive these records.
    const char* szClass;
    int32_t x, y, angle, scale;
};

double TimePlainDump(const std::vector<ORB::GameObject*>& objects, size_t& uBytes)
{
    const double dStart = CpuSeconds();
    std::vector<Record> records;
    records.reserve(objects.size());
    for (ORB::GameObject* p : objects)
        records.push_back({p->m_pClass->m_Name.c_str(), p->m_ptPos.x, p->m_ptPos.y, p->m_angle / 60, p->m_scale});
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        // Gives the interleaved order without interleaving the bits: the axis whose highest
        // differing bit is higher decides. For (3, 4) and (2, 1), dx is 1 and dy is 5, so y
        // decides and (2, 1) comes first. This relies on coordinates that are not negative.
        const int32_t dx = a.x ^ b.x, dy = a.y ^ b.y;
        // True when the top bit of dy lies above that of dx. With dx 4 and dy 5 the top bits are
        // the same: 4 < 5 holds, but 4 < (4 ^ 5), which is 1, does not, so x decides.
        if (dx < dy && dx < (dx ^ dy))
            return a.y < b.y;
        return a.x < b.x;
    });
    std::string out;
    char sz[1024];
    for (const Record& r : records) {
        // snprintf returns the full length the line needs, so a line has to fit into sz for n to
        // match its contents. A Tree at 100, 200 with angle 90 and scale 85 gives
        // p("Tree",100,200,90,85,6).
        const int n = std::snprintf(sz, sizeof(sz), "p(\"%s\",%d,%d,%d,%d,6)\n", r.szClass, r.x, r.y, r.angle, r.scale);
        out.append(sz, size_t(n));
    }
    uBytes = out.size();
    return CpuSeconds() - dStart;
}

}  // namespace

int main()
{
    EngineWorld world;
    std::printf("%d objects of %zu classes on a %d x %d map\n", kObjects, std::size(kClasses), kMapSize, kMapSize);
    std::printf("%-6s %-8s %14s %14s %8s\n", "round", "op", "engine /s", "stock /s", "ratio");
    std::vector<double> getRatios, setRatios, queryRatios, dumpRatios;
    for (int nRound = 1; nRound <= kRounds; ++nRound) {
        const struct {
            const char* szOp;
            const char* szLoop;
            int n;
            bool bPositions;
            std::vector<double>* pRatios;
        } ops[] = {
            {"GetPos", "get_loop", kGetPosCalls, false, &getRatios},
            {"SetPos", "set_loop", kSetPosCalls, true, &setRatios},
        };
        for (const auto& op : ops) {
            const auto [dEngine, dStock] = TimeInTurn(
                nRound, [&] { return world.Time(op.szLoop, op.n, op.bPositions); },
                [&] { return StockLoop(op.szLoop, op.n); });
            // A round in which either side failed adds no ratio, so the median covers just the
            // rounds where both ran. Its row still shows the engine's rate, or 0 if the engine was
            // the one to fail.
            if (dEngine > 0 && dStock > 0) {
                op.pRatios->push_back(dEngine / dStock);
                std::printf("%-6d %-8s %14.0f %14.0f %8.2f\n", nRound, op.szOp, op.n / dEngine, op.n / dStock,
                            dEngine / dStock);
            } else {
                std::printf("%-6d %-8s %14.0f %14s %8s\n", nRound, op.szOp, dEngine > 0 ? op.n / dEngine : 0.0, "n/a",
                            "n/a");
            }
        }
        long nFound = 0;
        const auto [dQuery, dStockQuery] =
            TimeInTurn(nRound, [&] { return world.TimeQueries(kGetObjectsCalls, nFound); },
                       [&] { return StockQueries(kStockGetObjectsCalls); });
        if (dQuery > 0 && dStockQuery > 0) {
            const double dRatio = (dQuery / kGetObjectsCalls) / (dStockQuery / kStockGetObjectsCalls);
            queryRatios.push_back(dRatio);
            // As a check on the count: about 25,000 House objects spread evenly, times a circle of
            // 12.57 million square units, over a map of 23.6 billion, gives some 13 objects a
            // call.
            std::printf("%-6d %-8s %14.0f %14.0f %8.4f  (%.1f objects a call)\n", nRound, "GetObjs",
                        kGetObjectsCalls / dQuery, kStockGetObjectsCalls / dStockQuery, dRatio,
                        double(nFound) / kGetObjectsCalls);
        }
        size_t uEngineBytes = 0, uPlainBytes = 0;
        const auto [dDump, dPlain] = TimeInTurn(nRound, [&] { return world.TimeDump(uEngineBytes); },
                                                [&] { return TimePlainDump(world.m_objects, uPlainBytes); });
        // Both times are for one dump of the whole map, so they are compared as seconds and not as
        // rates. The byte counts printed below show how alike the two outputs are in size.
        dumpRatios.push_back(dDump / dPlain);
        std::printf("%-6d %-8s %11.3f s %11.3f s %8.2f  (%zu / %zu bytes)\n", nRound, "dump", dDump, dPlain,
                    dDump / dPlain, uEngineBytes, uPlainBytes);
    }
    PrintMedianRatio("GetPos: engine time / stock lua5.1 time", getRatios);
    PrintMedianRatio("SetPos: engine time / stock lua5.1 time", setRatios);
    PrintMedianRatio("GetObjects, one class within 2000: engine time / stock lua5.1 uniform grid", queryRatios);
    PrintMedianRatio("dump: engine time / stable_sort+snprintf", dumpRatios);
    std::printf("(below 1: the engine is faster)\n");
    return 0;
}
