// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/WholeFile.h"

namespace TEST {

class TempFolder {
public:
    TempFolder()
    {
        std::random_device random;
        do
            m_path = std::filesystem::temp_directory_path() / ("tavfs-" + std::to_string(random()) + std::to_string(random()));
        while (!std::filesystem::create_directory(m_path));
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }

    // The folder with a trailing '/', ready to serve as a root.
    std::string Root() const { return m_path.string() + "/"; }

    void WriteFile(const std::string& sRelative, const std::string& sData) const
    {
        std::filesystem::path p = m_path / sRelative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << sData;
    }

    std::string ReadFile(const std::string& sRelative) const
    {
        return ReadWholeFile(m_path / sRelative);
    }

    bool Exists(const std::string& sRelative) const { return std::filesystem::exists(m_path / sRelative); }

private:
    std::filesystem::path m_path;
};

// The names in a folder, sorted: what a test compares before and after a change that must not
// reach it.
inline std::vector<std::string> FolderNames(const std::string& sFolder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sFolder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Puts the process's current folder back, whatever a script made of it.
class CurrentFolderKeeper {
public:
    CurrentFolderKeeper() : m_path(std::filesystem::current_path()) {}
    ~CurrentFolderKeeper() { std::filesystem::current_path(m_path); }

private:
    std::filesystem::path m_path;
};

}  // namespace TEST
