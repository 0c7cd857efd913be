// Bug reports collected from a script table and the dotted text of an IPv4 address: the globals ReportBugData and IntegerToIPAddress.
#pragma once
#include <string>
#include <vector>

#include "Tav/Net/netHttpRequest.h"

struct lua_State;

namespace ORB {

// One report as the submission step receives it. An attachment's file name is the base name of
// its path; the local path stays in m_path and is never sent.
struct BugReport {
    std::string m_reporter;
    std::string m_summary;
    std::string m_category;
    std::string m_project;
    std::string m_description;
    std::string m_handler;
    std::string m_priority;
    std::vector<TAV::HttpFormPart> m_attachments;
};

// The submission step: whether the report was sent. This engine has no transport for reports, so
// it sends nothing and answers false.
bool SubmitBugReport(const BugReport& report);

// The address's parts, most significant first, from a 32-bit value read without sign.
std::string IPv4AddressText(uint32_t uAddress);

// Opens the globals ReportBugData and IntegerToIPAddress (the hub's "bug report" step).
void LuaRegisterWeb(lua_State* L);

}  // namespace ORB
