// The script profiler: per-thread call stacks kept by a call/return hook, time charged per function, and the "profile.html" report.
#include "Orb/ScriptLib/luaProfiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "Platform/PlatformTime.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/FS/fsFileSystem.h"
#include "lauxlib.h"
#include "lua.h"

namespace ORB {

namespace {

// Measures how long script functions run, in counter ticks, and writes the result as HTML tables.
// Starting installs a hook on the calling Lua thread; a call event pushes an entry on that
// thread's stack and a return event pops one, adding its time to the function's record. The shared
// m_uLast marks the moment up to which time is already charged, so code that charges must move it
// afterwards. The replaced coroutine functions settle the time of one thread before control goes
// to another. Stopping pops what is still open, unhooks the live threads and builds the report
// from the records.
struct FunctionRecord {
    std::string m_sSource;
    std::string m_sName;
    // Below 1 for C functions (-1) and main chunks (0); GetRecord then needs the name to tell them
    // apart.
    int32_t m_nLine = 0;
    int64_t m_nTotal = 0;
    // Time in the function's own code; m_nTotal also holds the time of what it called.
    int64_t m_nLocal = 0;
    int64_t m_nMaxLocal = 0;
    int64_t m_nMaxTotal = 0;
    // Counts only calls that went through CallStep, so a function found already running by a stack
    // rebuild can have time and still show 0.
    int32_t m_nCalls = 0;
};

// One open call. Its times stay here until PopEntry adds them to the record, so a record lacks the
// time of calls still running.
struct StackEntry {
    FunctionRecord* m_pRecord;
    int64_t m_nTotal;
    int64_t m_nLocal;
};

struct CallStack {
    uint64_t m_uId = 0;  // matches the thread's sentinel while the thread lives
    std::vector<StackEntry> m_entries;
    // How often each record is open on this stack; PopEntry needs it to find the outermost call of
    // a recursion.
    std::unordered_map<FunctionRecord*, int32_t> m_activations;
};

constexpr size_t kReservedEntries = 32;
constexpr int kHookMask = LUA_MASKCALL | LUA_MASKRET;

// One profiler for the process: it runs under the script lock of the one main state.
struct ProfilerState {
    bool m_bRunning = false;
    // Counter value up to which time has been charged. One value serves all threads, since only
    // one of them runs at a time.
    uint64_t m_uLast = 0;
    int64_t m_nTotal = 0;
    // Key text, then line defined; node addresses stay put, so stacks point at records.
    std::map<std::string, std::map<int32_t, FunctionRecord>> m_functions;
    // References to a CallStack survive insertions and the erasing of other entries. GetStack
    // relies on this, because attaching a sentinel may run the collector and drop another thread's
    // stack.
    std::unordered_map<lua_State*, CallStack> m_stacks;
    // Starts at 1 because 0 means no sentinel. Neither a new start nor a new state resets it, so
    // an old sentinel cannot match a newer stack.
    uint64_t m_uNextId = 1;
    // The thread whose stack was last found valid; a collected thread's address may come back.
    lua_State* m_pChecked = nullptr;
};
ProfilerState s_prof;

// Registry keys: the weak-keyed table thread -> sentinel, and the sentinels' metatable.
char s_threadsKey;
char s_sentinelMetaKey;

struct Sentinel {
    lua_State* m_pThread;
    uint64_t m_uId;
};

// A thread's sentinel is only reachable through the weak table: once the thread is collected
// the sentinel goes too, and its collector drops the stack kept for that thread.
int l_CollectSentinel(lua_State* L)
{
    const Sentinel* p = static_cast<const Sentinel*>(lua_touserdata(L, 1));
    auto it = s_prof.m_stacks.find(p->m_pThread);
    // The id must match too: after a restart, or when an address is reused, an old sentinel may be
    // collected while a newer stack sits under the same pointer.
    if (it != s_prof.m_stacks.end() && it->second.m_uId == p->m_uId) {
        s_prof.m_stacks.erase(it);
        if (s_prof.m_pChecked == p->m_pThread)
            s_prof.m_pChecked = nullptr;
    }
    return 0;
}

// Pushes nil when OpenProfilerLib has not set up this state, so callers test for a table first.
void PushThreadsTable(lua_State* L)
{
    lua_pushlightuserdata(L, &s_threadsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// The id of the sentinel of thread L, 0 when it has none.
uint64_t SentinelId(lua_State* L)
{
    PushThreadsTable(L);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_pushthread(L);
    lua_rawget(L, -2);
    // A thread without an entry gives nil, for which lua_touserdata returns null.
    const Sentinel* p = static_cast<const Sentinel*>(lua_touserdata(L, -1));
    uint64_t uId = p ? p->m_uId : 0;
    lua_pop(L, 2);
    return uId;
}

// Ties the id to the thread's lifetime by storing a new sentinel under L in the weak table. An
// older sentinel of the same thread is replaced and collected later.
void AttachSentinel(lua_State* L, uint64_t uId)
{
    PushThreadsTable(L);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushthread(L);
    Sentinel* p = static_cast<Sentinel*>(lua_newuserdata(L, sizeof(Sentinel)));
    *p = Sentinel{L, uId};
    // The fields are filled in before the metatable goes on, so the __gc function cannot meet an
    // unset sentinel.
    lua_pushlightuserdata(L, &s_sentinelMetaKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_setmetatable(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

uint64_t Now()
{
    return PLAT::GetCounter();
}

// Adds the time since m_uLast to an entry that stays open and leaves moving m_uLast to the caller.
// With m_uLast at 1000 and uNow at 1250, both sums grow by 250.
void Charge(StackEntry& e, uint64_t uNow)
{
    int64_t nDelta = int64_t(uNow - s_prof.m_uLast);
    e.m_nTotal += nDelta;
    e.m_nLocal += nDelta;
}

FunctionRecord* GetRecord(const char* szSource, const char* szName, int32_t nLine)
{
    std::string sKey = szSource ? szSource : "";
    // C functions share one source text and the line -1, so the name joins the key. A C function
    // called under two names therefore gets two records.
    if (nLine < 1)
        sKey += szName ? szName : "?";
    auto& byLine = s_prof.m_functions[sKey];
    auto it = byLine.find(nLine);
    // The first name seen stays: a Lua function later called under another name is still found by
    // source and line.
    if (it == byLine.end()) {
        FunctionRecord r;
        r.m_sSource = szSource ? szSource : "";
        r.m_sName = szName ? szName : "unknown name";
        r.m_nLine = nLine;
        it = byLine.emplace(nLine, std::move(r)).first;
    }
    return &it->second;
}

FunctionRecord* RecordOfLevel(lua_State* L, lua_Debug& ar)
{
    lua_getinfo(L, "nS", &ar);
    return GetRecord(ar.source, ar.name, ar.linedefined);
}

void Push(CallStack& s, FunctionRecord* pRecord)
{
    ++s.m_activations[pRecord];
    s.m_entries.push_back(StackEntry{pRecord, 0, 0});
}

// The stack of thread L; a missing one is made (its live chain rebuilt from nDepth outward
// when bRebuild). A stack left by a collected thread at the same address is dropped first.
CallStack& GetStack(lua_State* L, bool bRebuild, int nDepth)
{
    auto it = s_prof.m_stacks.find(L);
    if (it != s_prof.m_stacks.end() && L != s_prof.m_pChecked) {
        // The registry is asked only when the thread differs from the last one checked. A
        // different id means that the stack does not belong to the thread now living at this
        // address.
        if (SentinelId(L) != it->second.m_uId) {
            s_prof.m_stacks.erase(it);
            it = s_prof.m_stacks.end();
        }
    }
    if (it != s_prof.m_stacks.end()) {
        s_prof.m_pChecked = L;
        return it->second;
    }
    CallStack& s = s_prof.m_stacks[L];
    s.m_uId = s_prof.m_uNextId++;
    s.m_entries.reserve(kReservedEntries);
    AttachSentinel(L, s.m_uId);
    s_prof.m_pChecked = L;
    if (bRebuild) {
        lua_Debug ar;
        int nTop = nDepth;
        while (lua_getstack(L, nTop, &ar))
            ++nTop;
        // Goes from the outermost level inward, so the innermost function ends on top, as if its
        // calls had been seen in order.
        for (int nLevel = nTop - 1; nLevel >= nDepth; --nLevel) {
            if (lua_getstack(L, nLevel, &ar))
                Push(s, RecordOfLevel(L, ar));
        }
    }
    return s;
}

void CallStep(lua_State* L, const char* szSource, const char* szName, int32_t nLine, uint64_t uNow)
{
    // Depth 1 leaves out level 0, the function now being called, because it is pushed separately
    // below.
    CallStack& s = GetStack(L, true, 1);
    FunctionRecord* pRecord = GetRecord(szSource, szName, nLine);
    Push(s, pRecord);
    // The time up to this event belongs to the caller, now second from the top; the new entry
    // starts at zero.
    if (s.m_entries.size() > 1)
        Charge(s.m_entries[s.m_entries.size() - 2], uNow);
    ++pRecord->m_nCalls;
}

// Closes the top entry and passes its total, but not its local time, to the caller below. If A
// runs 10 ticks, calls B for 30 and then runs 5 more, B ends with 30 and 30, and A with total 45
// and local 15.
void PopEntry(CallStack& s, uint64_t uNow)
{
    StackEntry e = s.m_entries.back();
    e.m_nTotal += int64_t(uNow - s_prof.m_uLast);
    e.m_nLocal += int64_t(uNow - s_prof.m_uLast);
    // Charged once: later pops of the same step add nothing more.
    s_prof.m_uLast = uNow;
    FunctionRecord* r = e.m_pRecord;
    r->m_nMaxLocal = std::max(r->m_nMaxLocal, e.m_nLocal);
    r->m_nLocal += e.m_nLocal;
    int32_t& nActive = s.m_activations[r];
    // Only the outermost activation of a recursive function adds to its total.
    if (nActive <= 1) {
        r->m_nMaxTotal = std::max(r->m_nMaxTotal, e.m_nTotal);
        r->m_nTotal += e.m_nTotal;
    }
    s_prof.m_nTotal += e.m_nLocal;
    s.m_entries.pop_back();
    if (--nActive <= 0)
        s.m_activations.erase(r);
    if (!s.m_entries.empty())
        s.m_entries.back().m_nTotal += e.m_nTotal;
}

void ReturnStep(lua_State* L, uint64_t uNow)
{
    // No rebuild here: a return on a thread without a stack has no entry to pop, and an empty
    // stack is enough.
    CallStack& s = GetStack(L, false, 0);
    if (!s.m_entries.empty())
        PopEntry(s, uNow);
}

void ChargeTop(CallStack& s, uint64_t uNow)
{
    if (!s.m_entries.empty())
        Charge(s.m_entries.back(), uNow);
}

void Hook(lua_State* L, lua_Debug* ar)
{
    // A thread that l_stop did not unhook, or that was hooked while the profiler was stopped,
    // drops its hook at the next event.
    if (!s_prof.m_bRunning) {
        lua_sethook(L, nullptr, 0, 0);
        return;
    }
    uint64_t uNow = Now();
    if (ar->event == LUA_HOOKCALL) {
        lua_getinfo(L, "nS", ar);
        CallStep(L, ar->source, ar->name, ar->linedefined, uNow);
    } else if (ar->event == LUA_HOOKRET || ar->event == LUA_HOOKTAILRET) {
        ReturnStep(L, uNow);
    } else {
        return;
    }
    // The counter is read again instead of reusing uNow, so the time spent in the hook itself is
    // charged to no function.
    s_prof.m_uLast = Now();
}

void SetHook(lua_State* L)
{
    lua_sethook(L, Hook, kHookMask, 0);
}

int l_co_create(lua_State* L)
{
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_State* pCo = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, pCo, 1);
    SetHook(pCo);
    return 1;
}

// As the base library's resume: the results, or -1 with the error message pushed.
int AuxResume(lua_State* L, lua_State* pCo, int nArgs)
{
    if (!lua_checkstack(pCo, nArgs))
        luaL_error(L, "too many arguments to resume");
    // Status 0 with an empty stack means the body has finished; a fresh coroutine still has its
    // function there.
    if (lua_status(pCo) == 0 && lua_gettop(pCo) == 0) {
        lua_pushliteral(L, "cannot resume dead coroutine");
        return -1;
    }
    lua_xmove(L, pCo, nArgs);
    int nStatus = lua_resume(pCo, nArgs);
    if (nStatus == 0 || nStatus == LUA_YIELD) {
        int nResults = lua_gettop(pCo);
        // The extra slot is for the boolean that l_co_resume pushes.
        if (!lua_checkstack(L, nResults + 1))
            luaL_error(L, "too many results to resume");
        lua_xmove(pCo, L, nResults);
        return nResults;
    }
    lua_xmove(pCo, L, 1);
    return -1;
}

int l_co_resume(lua_State* L)
{
    lua_State* pCo = lua_tothread(L, 1);
    luaL_argcheck(L, pCo, 1, "coroutine expected");
    SetHook(pCo);
    if (s_prof.m_bRunning) {
        uint64_t uNow = Now();
        // The resuming thread is charged up to here. Moving m_uLast below then lets the
        // coroutine's running time go to its own stack.
        ChargeTop(GetStack(L, true, 0), uNow);
        // A coroutine suspended since before the start has live levels, which are rebuilt from
        // level 0 because the pending yield will still return. A fresh one gets an empty stack.
        GetStack(pCo, true, 0);
        s_prof.m_uLast = Now();
    }
    int r = AuxResume(L, pCo, lua_gettop(L) - 1);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    // Moves true below the results: with r = 2 the stack ends as true, a, b, and three values are
    // returned.
    lua_insert(L, -(r + 1));
    return r + 1;
}

// Charges the coroutine before control leaves it. The wait until its next resume is not charged to
// it, because l_co_resume moves m_uLast before continuing it.
int l_co_yield(lua_State* L)
{
    if (s_prof.m_bRunning) {
        uint64_t uNow = Now();
        ChargeTop(GetStack(L, true, 0), uNow);
        s_prof.m_uLast = Now();
    }
    return lua_yield(L, lua_gettop(L));
}

const char s_szCalibration[] =
    "    local t = function()                  end                                                      "
    "                   for i = 1, 100000 do                      t()                               end  "
    "                             \t";

// l_stop does not put the old functions back, which is why the replacements test m_bRunning
// themselves.
void ReplaceCoroutineFunctions(lua_State* L)
{
    lua_getglobal(L, "coroutine");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, l_co_create);
    lua_setfield(L, -2, "create");
    lua_pushcfunction(L, l_co_resume);
    lua_setfield(L, -2, "resume");
    lua_pushcfunction(L, l_co_yield);
    lua_setfield(L, -2, "yield");
    lua_pop(L, 1);
}

int l_start(lua_State* L)
{
    s_prof.m_bRunning = true;
    ReplaceCoroutineFunctions(L);
    // The calibration chunk runs unhooked, so its 100000 calls make no entries. A failure in it is
    // ignored, and lua_settop drops any message it left.
    lua_sethook(L, nullptr, 0, 0);
    int nTop = lua_gettop(L);
    if (luaL_loadstring(L, s_szCalibration) == 0)
        lua_pcall(L, 0, 0, 0);
    lua_settop(L, nTop);
    // Live stack entries point at the records: both go together, also on a second start.
    s_prof.m_stacks.clear();
    s_prof.m_pChecked = nullptr;
    s_prof.m_functions.clear();
    s_prof.m_nTotal = 0;
    s_prof.m_uLast = Now();
    SetHook(L);
    // The hook was not set when start was called, yet its return will be seen. Its entry is pushed
    // by hand so that calls and returns stay paired.
    CallStep(L, "=[C]", "start", -1, Now());
    s_prof.m_uLast = Now();
    lua_pushboolean(L, 1);
    return 1;
}

struct ReportRow {
    std::string m_sName;
    const FunctionRecord* m_pRecord;
};

std::string NameText(const FunctionRecord& r)
{
    std::string s = r.m_nLine == -1 ? TAV::StrFormat("%s - %s", r.m_sName.c_str(), r.m_sSource.c_str())
                                    : TAV::StrFormat("%s - %s(%d)", r.m_sName.c_str(), r.m_sSource.c_str(), r.m_nLine);
    // For the name start and line -1 the text is "start - =[C]", which becomes "start - C/C++
    // export". Nothing follows the marker there, so just its four characters are replaced.
    size_t uAt = s.find("=[C]");
    if (uAt != std::string::npos)
        s.replace(uAt, uAt + 4 < s.size() ? 5 : 4, "C/C++ export");
    return s;
}

std::string TimeCell(int64_t nTicks, uint64_t uFrequency)
{
    return "\t\t\t<td align = \"right\">\n\t\t\t" + ProfilerTimeText(nTicks, uFrequency) + "\n\t\t\t</td>\n";
}

void AppendTable(std::string& out, const char* szTitle, const std::vector<ReportRow>& rows, bool bLocal,
    int64_t nTotal, uint64_t uFrequency)
{
    out += "\t<table width=\"100%\" border=\"1\" cellpadding=\"2\">\n";
    out += "\t\t<tr>\n";
    out += "\t\t\t<th style=\"width:35%\" class=\"alleft\" rowspan=\"2\">Script Function Name\n\t\t\t</th>\n";
    out += "<th style=\"width:10%\" rowspan=\"2\">Percent\n\t\t\t</th>\n";
    out += "<th style=\"width:10%\" rowspan=\"2\">Function calls\n\t\t\t</th>\n";
    out += "<th colspan=\"4\">";
    out += szTitle;
    out += "\n\t\t\t</th>\n";
    out += "\t\t<tr>\n";
    out += "\t\t\t<th style=\"width:15%\">Max\n\t\t\t</th>\n";
    out += "\t\t\t<th style=\"width:15%\">Avg\n\t\t\t</th>\n";
    out += "\t\t\t<th style=\"width:15%\">Total\n\t\t\t</th>\n";
    out += "\t\t</tr>\n";
    for (const ReportRow& row : rows) {
        const FunctionRecord& r = *row.m_pRecord;
        int64_t nSum = bLocal ? r.m_nLocal : r.m_nTotal;
        int64_t nMax = bLocal ? r.m_nMaxLocal : r.m_nMaxTotal;
        out += "\t\t<tr>\n";
        out += "\t\t\t<td align = \"left\">\n" + row.m_sName + "\n\t\t\t</td>\n";
        out += "\t\t\t<td align =\"right\">\n";
        // Whole percent, cut off: 2 of 3 ticks show as 66. In the total table callers include
        // their callees, so the rows can add up to more than 100.
        out += TAV::StrFormat("\t\t\t%2d%%\n", nTotal ? int(nSum * 100 / nTotal) : 0);
        out += "\t\t\t</td>\n";
        out += "\t\t\t<td align = \"right\">\n";
        out += TAV::StrFormat("%d", r.m_nCalls);
        out += "\t\t\t</td>\n";
        out += TimeCell(nMax, uFrequency);
        // A function known only from a stack rebuild has no counted call to divide by.
        if (r.m_nCalls == 0)
            out += "\t\t\t<td align = \"right\">\n\t\t\tNA\n\t\t\t</td>\n";
        else
            out += TimeCell(nSum / r.m_nCalls, uFrequency);
        out += TimeCell(nSum, uFrequency);
        out += "\t\t</tr>\n";
    }
    out += "\t\t<pr/>\n";
    out += "\t</table>\n";
}

const char s_szHead[] =
    "\t<head>\n\t\t<style type=\"text/css\">\n\t\t\tbody { font-family: Tahoma; font-size: 9pt; background-color: "
    "white; } table { font-family: Tahoma; font-size: 9pt; text-align=\"center\"; border: 1px solid; "
    "border-collapse: collapse; border-color: #333; } td { border: 1px solid;  border-color: #333;} th{ font-size: 11 "
    "pt; background-color: #EEEEEE; border-color: #333; }th.alleft { text-align=\"left\"; }</style>\n\t</head>\n";
const char s_szLinks[] =
    "<a href = \"#C\" >C functions  </a> <br/> <a href = \"#lua_local\" >lua script:local time  </a> <br/> <a href = "
    "\"#lua_total\" >lua script:total time</a><br/>";
const char s_szSeparator[] = "<br/><hr/><br/>\n";
const char s_szReportFile[] = "profile.html";

// Builds the whole text in memory and writes it in one go. An existing file keeps its earlier
// reports and gets the new one at its end, without a second head section.
void WriteReport()
{
    const uint64_t uFrequency = PLAT::GetCounterFrequency();
    std::vector<ReportRow> rows;
    int64_t nTotal = 0;
    for (const auto& byKey : s_prof.m_functions) {
        for (const auto& byLine : byKey.second) {
            rows.push_back(ReportRow{NameText(byLine.second), &byLine.second});
            // Local times do not overlap, so their sum is the base of the percentages in both
            // tables.
            nTotal += byLine.second.m_nLocal;
        }
    }
    TAV::RefPtr<TAV::IBlock> pBlock;
    const bool bExists = TAV::FS::Exists(s_szReportFile);
    if (TAV::FS::Open(pBlock, s_szReportFile, bExists ? 0x22 : 0x2E) || !pBlock)
        return;
    std::string out = bExists ? "<br/>" : s_szHead;
    std::stable_sort(rows.begin(), rows.end(),
        [](const ReportRow& a, const ReportRow& b) { return a.m_pRecord->m_nLocal > b.m_pRecord->m_nLocal; });
    out += s_szLinks;
    out += "<a name = \"lua_local\"></a><br/>";
    out += "Total profiled time :" + TimeCell(nTotal, uFrequency) + "<br/>";
    AppendTable(out, "Local time", rows, true, nTotal, uFrequency);
    out += s_szSeparator;
    std::stable_sort(rows.begin(), rows.end(),
        [](const ReportRow& a, const ReportRow& b) { return a.m_pRecord->m_nTotal > b.m_pRecord->m_nTotal; });
    out += s_szLinks;
    out += "<a name = \"lua_total\"></a><br/>";
    AppendTable(out, "Total time", rows, false, nTotal, uFrequency);
    out += s_szSeparator;
    // Positions are 32-bit, so a report that would take the file past 4294967295 bytes is not
    // written.
    uint32_t uPos = bExists ? pBlock->GetSize() : 0;
    if (uint64_t(uPos) + out.size() > 0xFFFFFFFFu)
        return;
    if (pBlock->GetSize() < uPos + uint32_t(out.size()) && pBlock->SetSize(uPos + uint32_t(out.size())))
        return;
    pBlock->Write(uPos, out.data(), uint32_t(out.size()));
}

// The threads whose sentinels are alive, with their ids.
std::unordered_map<lua_State*, uint64_t> LiveThreads(lua_State* L)
{
    std::unordered_map<lua_State*, uint64_t> live;
    PushThreadsTable(L);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            const Sentinel* p = static_cast<const Sentinel*>(lua_touserdata(L, -1));
            if (lua_State* pThread = lua_tothread(L, -2); pThread && p)
                live[pThread] = p->m_uId;
            // Only the value is popped, since lua_next needs the key to find the next pair.
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return live;
}

// Closes the open calls, among them stop itself and the functions around it, before reporting,
// since time reaches a record only when its entry is popped. The records themselves stay until the
// next start.
int l_stop(lua_State* L)
{
    if (!s_prof.m_bRunning) {
        lua_pushnil(L);
        lua_pushliteral(L, "the profiler is stopped already");
        return 2;
    }
    s_prof.m_bRunning = false;
    const std::unordered_map<lua_State*, uint64_t> live = LiveThreads(L);
    for (auto& [pThread, stack] : s_prof.m_stacks) {
        auto itLive = live.find(pThread);
        // A stack whose thread is gone is dropped without touching the thread.
        if (itLive == live.end() || itLive->second != stack.m_uId)
            continue;
        while (!stack.m_entries.empty())
            PopEntry(stack, Now());
        lua_sethook(pThread, nullptr, 0, 0);
    }
    s_prof.m_stacks.clear();
    s_prof.m_pChecked = nullptr;
    WriteReport();
    return 0;
}

const luaL_Reg s_ProfilerLib[] = {
    {"start", l_start},
    {"stop", l_stop},
    {nullptr, nullptr},
};

}  // namespace

// Picks the largest unit in which the value is at least 1; smaller values, zero included, are
// shown in ns. For example, 2500 ticks at 10000000 per second are 0.00025 s and print as
// "250.000us".
std::string ProfilerTimeText(int64_t nTicks, uint64_t uFrequency)
{
    // Double precision, as the report has always been computed: 1 ms shows as "1.000ms".
    double s = double(nTicks) / double(uFrequency);
    if (s >= 1)
        return TAV::StrFormat("%.3fs", s);
    if (s * 1000 >= 1)
        return TAV::StrFormat("%.3fms", s * 1000);
    if (s * 1000000 >= 1)
        return TAV::StrFormat("%.3fus", s * 1000000);
    return TAV::StrFormat("%.3fns", s * 1000000000);
}

void OpenProfilerLib(lua_State* L)
{
    s_prof.m_bRunning = false;
    s_prof.m_stacks.clear();
    s_prof.m_pChecked = nullptr;
    s_prof.m_functions.clear();
    s_prof.m_nTotal = 0;

    // The address of a static variable serves as a registry key that cannot collide with the keys
    // of other libraries.
    lua_pushlightuserdata(L, &s_sentinelMetaKey);
    lua_newtable(L);
    lua_pushcfunction(L, l_CollectSentinel);
    lua_setfield(L, -2, "__gc");
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, &s_threadsKey);
    lua_newtable(L);
    lua_newtable(L);
    // The keys are weak so that this table does not keep threads alive; otherwise their sentinels
    // would not be collected before the state closes.
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    luaL_register(L, "profiler", s_ProfilerLib);
    lua_pushliteral(L, "LuaProfiler");
    lua_setfield(L, -2, "_NAME");
    lua_pushliteral(L, "2.0");
    lua_setfield(L, -2, "_VERSION");
    lua_pushliteral(L, "LuaProfiler is a time profiler designed to help finding bottlenecks on your Lua program.");
    lua_setfield(L, -2, "_DESCRIPTION");
    lua_pushliteral(L, "Copyright (C) the engine's developers. Part of the engine's script base libraries.");
    lua_setfield(L, -2, "_COPYRIGHT");
    // Removes the library table that luaL_register left on the stack.
    lua_pop(L, 1);
}

}  // namespace ORB
