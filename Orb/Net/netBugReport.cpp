// ReportBugData (checks, fields, up to three attached files from the game's own folders, the submission step) and IntegerToIPAddress.
#include "Orb/Net/netBugReport.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "Orb/Script/luaBind.h"
#include "Orb/Script/luaMarshal.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crError.h"
#include "Tav/FS/fsFileSystem.h"
#include "Tav/FS/fsTransFS.h"
#include "lua.h"

namespace ORB {

namespace {

// Gathers a bug report from a script table and turns integers into dotted IPv4 text.
// l_ReportBugData copies the table's text pairs into a map, checks the required fields, lets
// AddAttachment load the named files and passes the report to SubmitBugReport. That answer becomes
// s_bReportSubmitted; as it is false here, a complete report gives the script no result.
const char s_szBinding[] = "ORB::ReportBugBegin";

// Set once a report was submitted; later calls do nothing.
bool s_bReportSubmitted = false;

// One row ties a field of the script table, which holds a path, to the form field, content type
// and open mode of the attached file. A path under "save" goes into the form field "file2".
struct AttachmentKind {
    const char* m_szTableField;
    const char* m_szFieldName;
    const char* m_szContentType;
    uint32_t m_uOpenMode;
};

const AttachmentKind s_aAttachments[] = {
    {"image", "file", "binary", 0x51},
    {"save", "file2", "application", 0x51},
    {"log", "file3", "text/plain", 0x71},
};

void DebugError(const char* szText, int nLine)
{
    if (!TAV::Debug::IsDebuggerOutputOn())
        return;
    // Longer lines are cut to 1023 characters and the terminator.
    char szLine[1024];
    std::snprintf(szLine, sizeof(szLine), "%s%s(%d) :[ERROR] %s\n", "", __FILE__, nLine, szText);
    TAV::Debug::OutputDebugText(szLine);
}

// Both kinds of slash count, so "AppData/logs\\a.txt" gives "a.txt". A path ending in a slash
// gives an empty name.
std::string BaseName(const std::string& path)
{
    size_t uSlash = path.find_last_of("/\\");
    return uSlash == std::string::npos ? path : path.substr(uSlash + 1);
}

// Only files inside the mounted tree (the game root and the user folder "AppData/") are attached:
// a script must not send an arbitrary file of the machine.
void AddAttachment(lua_State* L, const AttachmentKind& kind, const std::string& path, BugReport& report)
{
    // The path is tested before the file is opened, so a refused one is never read.
    if (!TAV::IsConfinedPath(path.c_str())) {
        LuaFail(L, s_szBinding, "IsConfinedPath(path)", LuaNeutral::Nothing);
        return;
    }
    TAV::RefPtr<TAV::IBlock> block;
    // A true result means failure. The error goes to the debugger output, and the report carries
    // on without this file.
    if (TAV::FS::Open(block, path.c_str(), kind.m_uOpenMode)) {
        DebugError(TAV::GetThreadErrorText(), __LINE__);
        return;
    }
    TAV::HttpFormPart part;
    part.m_fieldName = kind.m_szFieldName;
    part.m_fileName = BaseName(path);
    part.m_contentType = kind.m_szContentType;
    part.m_path = path;
    part.m_data = block;
    report.m_attachments.push_back(std::move(part));
}

int l_ReportBugData(lua_State* L)
{
    if (s_bReportSubmitted)
        return 0;
    if (lua_gettop(L) <= 0) {
        return LuaFail(L, s_szBinding, "lua_gettop(L) > 0", LuaNeutral::False);
    }
    if (lua_type(L, 1) != LUA_TTABLE) {
        return LuaFail(L, s_szBinding, "lua_type(L, 1) == LUA_TTABLE", LuaNeutral::False);
    }
    std::map<std::string, std::string> fields;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        if (LuaIsTextOrNumber(L, -2) && LuaIsTextOrNumber(L, -1))
            fields[LuaTextCopy(L, -2)] = LuaTextCopy(L, -1);
        // Takes off the value and leaves the key, which lua_next needs to find the following pair.
        lua_pop(L, 1);
    }
    // Missing fields read as empty text, so the checks below treat both alike. The static string
    // keeps the returned reference valid.
    auto field = [&](const char* szName) -> const std::string& {
        static const std::string s_empty;
        auto it = fields.find(szName);
        return it == fields.end() ? s_empty : it->second;
    };
    static const char* const s_aszRequired[][2] = {
        {"summary", "*pchSummary"},
        {"category", "*pchCategory"},
        {"project", "*pchProject"},
        {"description", "*pchDescription"},
    };
    // The first empty field in table order ends the call with its own message, before any file is
    // opened.
    for (const auto& required : s_aszRequired) {
        if (field(required[0]).empty()) {
            return LuaFail(L, s_szBinding, required[1], LuaNeutral::False);
        }
    }
    BugReport report;
    report.m_summary = field("summary");
    report.m_category = field("category");
    report.m_project = field("project");
    report.m_description = field("description");
    report.m_handler = field("handler");
    report.m_priority = field("priority");
    report.m_reporter = field("reporter");
    for (const AttachmentKind& kind : s_aAttachments)
        if (const std::string& path = field(kind.m_szTableField); !path.empty())
            AddAttachment(L, kind, path, report);
    // The flag follows the answer, so a report that was not sent can be tried again.
    s_bReportSubmitted = SubmitBugReport(report);
    if (!s_bReportSubmitted)
        return 0;
    lua_pushboolean(L, true);
    return 1;
}

int l_IntegerToIPAddress(lua_State* L)
{
    if (!LuaIsTextOrNumber(L, 1))
        return 0;
    std::string text = LuaTextCopy(L, 1);
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos)
        return 0;
    // The decimal value's low 32 bits read without sign, so a negative script number (an
    // address of 128.0.0.0 or above) gives the same parts as its unsigned text.
    const long long nValue = std::strtoll(text.c_str(), nullptr, 10);
    std::string result = IPv4AddressText(uint32_t(uint64_t(nValue)));
    lua_pushlstring(L, result.data(), result.size());
    return 1;
}

}  // namespace

bool SubmitBugReport(const BugReport&)
{
    return false;
}

std::string IPv4AddressText(uint32_t uAddress)
{
    char szText[16];
    std::snprintf(szText, sizeof(szText), "%u.%u.%u.%u", uAddress >> 24, (uAddress >> 16) & 255, (uAddress >> 8) & 255,
        uAddress & 255);
    return szText;
}

void LuaRegisterWeb(lua_State* L)
{
    lua_register(L, "ReportBugData", l_ReportBugData);
    lua_register(L, "IntegerToIPAddress", l_IntegerToIPAddress);
}

}  // namespace ORB
