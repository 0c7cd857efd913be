// Fuzz target of the registry store over arbitrary store files with a write/read round-trip check, and its seeds.
#include "FuzzReplay.h"
#include "Platform/PlatformRegistryStore.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

// A private folder of this process, removed at exit.
struct StoreFolder {
    StoreFolder()
    {
        // Every write ends in an fsync: in memory (/dev/shm) it returns at once, on a busy disk it
        // waits for the disk, twice an input.
        std::error_code ec;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
        m_dir = base / ("registry-fuzz-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_dir);
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    ~StoreFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::filesystem::path m_dir;
};

// The store lives in the private folder.
const std::string& StorePath()
{
    static const StoreFolder s_folder;
    static const std::string s_sPath = PLAT::GetRegistryStorePath();
    return s_sPath;
}

void WriteStore(const uint8_t* pData, size_t uSize)
{
    std::filesystem::create_directories(std::filesystem::path(StorePath()).parent_path());
    std::ofstream(StorePath(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(pData), std::streamsize(uSize));
}

std::string ReadValue(const std::string& sKey, const std::string& sName)
{
    std::string sValue;
    FuzzRequire(PLAT::RegistryReadValue(sKey, sName, sValue), "a written value is found");
    return sValue;
}

}  // namespace

// Whatever the store file holds, two values written into it read back as written: a fixed one
// and one whose name and value are the input's text before and after its first NUL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 4096)
        return 0;
    WriteStore(pData, uSize);
    const std::string sInput(reinterpret_cast<const char*>(pData), uSize);
    const size_t uNul = sInput.find('\0');
    const std::string sName = sInput.substr(0, uNul), sValue = uNul == std::string::npos ? "" : sInput.substr(uNul + 1);
    if (!PLAT::RegistryWriteValue("Software\\Fuzz", "kept", "value") ||
        !PLAT::RegistryWriteValue("Software\\Fuzz\\Input", sName, sValue))
        return 0;
    FuzzRequire(ReadValue("Software\\Fuzz\\Input", sName) == sValue, "the input's value round-trips");
    FuzzRequire(ReadValue("software\\fuzz", "kept") == "value", "the fixed value survives");
    return 0;
}

// Stores written by the store itself, with names and values that need escaping.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    const char* const aNames[] = {"Language", "[a", "x=y", "back\\slash", "line\nbreak", ""};
    const char* const aValues[] = {"English", "b]", "=", "\\", "\r\n", "[k]"};
    for (size_t n = 1; n <= std::size(aNames); ++n) {
        std::filesystem::remove(StorePath());
        for (size_t i = 0; i < n; ++i)
            PLAT::RegistryWriteValue(i % 2 ? "Software\\A" : "Software\\B]", aNames[i], aValues[i]);
        seeds.push_back(TEST::ReadWholeFileBytes(StorePath()));
    }
    seeds.push_back(std::vector<uint8_t>{'n', 0, 'v'});
    return seeds;
}
