// Runs a script under Debian's stock lua5.1 and reads back the seconds it measured itself.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// Runs strScript under the stock interpreter and returns what it wrote; false when the
// interpreter is missing or the run fails.
inline bool RunStockLuaOutput(const std::string& strScript, const char* szTag, std::string& strOutput)
{
    const char* szLua = "/usr/bin/lua5.1";
    if (std::FILE* f = std::fopen(szLua, "rb"))
        std::fclose(f);
    else
        return false;
    const std::string strFile = std::string("/tmp/engine_bench_") + szTag + ".lua";
    const std::string strOut = strFile + ".out";
    {
        std::ofstream out(strFile);
        out << strScript;
    }
    const std::string strCmd = std::string(szLua) + " " + strFile + " > " + strOut;
    const bool bRan = std::system(strCmd.c_str()) == 0;
    if (bRan) {
        std::ifstream in(strOut);
        strOutput.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(strFile.c_str());
    std::remove(strOut.c_str());
    return bRan;
}

// strScript must write one number, its own time in seconds (os.clock), and nothing else.
// Returns that number; < 0 when the interpreter is missing or the run fails.
inline double RunStockLua(const std::string& strScript, const char* szTag)
{
    std::string strOutput;
    if (!RunStockLuaOutput(strScript, szTag, strOutput))
        return -1.0;
    double dSeconds = -1.0;
    return std::sscanf(strOutput.c_str(), "%lf", &dSeconds) == 1 ? dSeconds : -1.0;
}
