// Runs a script under Debian's stock lua5.1 and reads back the seconds it measured itself.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// strScript must write one number, its own time in seconds (os.clock), and nothing else.
// Returns that number; < 0 when the interpreter is missing or the run fails.
inline double RunStockLua(const std::string& strScript, const char* szTag)
{
    const char* szLua = "/usr/bin/lua5.1";
    if (std::FILE* f = std::fopen(szLua, "rb"))
        std::fclose(f);
    else
        return -1.0;
    const std::string strFile = std::string("/tmp/engine_bench_") + szTag + ".lua";
    const std::string strOut = strFile + ".out";
    {
        std::ofstream out(strFile);
        out << strScript;
    }
    const std::string strCmd = std::string(szLua) + " " + strFile + " > " + strOut;
    double dSeconds = -1.0;
    if (std::system(strCmd.c_str()) == 0) {
        std::ifstream in(strOut);
        in >> dSeconds;
    }
    std::remove(strFile.c_str());
    std::remove(strOut.c_str());
    return dSeconds;
}
