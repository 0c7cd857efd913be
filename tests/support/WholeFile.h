// A whole file read into memory in large blocks. Reading through std::istreambuf_iterator goes
// byte by byte through the stream buffer, which under the sanitizers costs about a second for a
// few megabytes (a screenshot the game wrote).
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace TEST {

// The file's bytes into out (a std::string or a std::vector<uint8_t>); false, out empty, when the
// file cannot be opened or a read fails. A file that grows while it is read (a log still being
// written) is read to its end as found.
template <class Bytes>
bool ReadWholeFile(const std::filesystem::path& path, Bytes& out)
{
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::error_code error;
    const std::uintmax_t uSize = std::filesystem::file_size(path, error);
    constexpr size_t kBlock = size_t(1) << 16;
    // Room for the whole file and the last, short block: no reallocation on the way.
    out.reserve((error ? 0 : size_t(uSize)) + kBlock);
    for (;;) {
        const size_t uHave = out.size();
        out.resize(uHave + kBlock);
        in.read(reinterpret_cast<char*>(out.data() + uHave), std::streamsize(kBlock));
        const size_t uGot = size_t(in.gcount());
        out.resize(uHave + uGot);
        if (uGot < kBlock)
            break;
    }
    if (in.bad()) {
        out.clear();
        return false;
    }
    return true;
}

// The file's bytes as text; empty when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::string sText;
    ReadWholeFile(path, sText);
    return sText;
}

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadWholeFileBytes(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

}  // namespace TEST
