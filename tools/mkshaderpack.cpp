// mkshaderpack: writes the OpenGL shader-cache pack from GLSL effect sources and a permutation list, for build-time data.
//
//   mkshaderpack SOURCES PERMUTATIONS OUT.qpk
//
// Each line of PERMUTATIONS names an effect and its defines as the renderer asks for them,
// "MeshShader.fx|DIFFUSEMAP|VNUV"; blank lines and lines starting with '#' are skipped. The
// effect's GLSL is read from SOURCES/<effect>. Every line becomes one prepared entry whose text
// is the defines as "#define" lines followed by the source, and one line of the pack's
// "index.preprocessed.txt" with the defines in the order the shader keys compose them, so the
// cache finds the entry under the key a material asks with. Exit codes: 0 success, 1 failure
// (no pack is left behind), 2 usage error.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Gx/GL/glShaderEntry.h"
#include "Gx/Shader/gxShaderKey.h"
#include "Tav/FS/fsFileOps.h"
#include "Tav/FS/fsMount.h"

namespace {

namespace fs = std::filesystem;

// Collects a key's defines as "|NAME[ VALUE]" for the index and "#define NAME[ VALUE]" lines.
class DefineLines : public GX::TSDefCompose {
public:
    bool Append(const GX::ComposedDefine& define) override
    {
        const std::string sName(define.m_pName, define.m_uNameLength);
        const std::string sValue = define.m_szValue ? std::string(" ") + define.m_szValue : std::string();
        m_sIndex += "|" + sName + sValue;
        m_sText += "#define " + sName + sValue + "\n";
        return true;
    }
    std::string m_sIndex, m_sText;
};

bool ReadText(const fs::path& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

bool WriteBytes(const fs::path& path, const void* pData, size_t uSize)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(pData), std::streamsize(uSize));
    return bool(out);
}

std::string Trim(const std::string& s)
{
    const size_t uBegin = s.find_first_not_of(" \t\r");
    if (uBegin == std::string::npos)
        return std::string();
    return s.substr(uBegin, s.find_last_not_of(" \t\r") - uBegin + 1);
}

// Writes the entries and the index into the folder work; false after printing the reason.
bool WriteEntries(const fs::path& sources, const fs::path& permutations, const fs::path& work,
                  std::vector<std::string>& files, std::vector<std::string>& names)
{
    std::string sList;
    if (!ReadText(permutations, sList)) {
        std::fprintf(stderr, "mkshaderpack: cannot read %s\n", permutations.c_str());
        return false;
    }
    std::istringstream lines(sList);
    std::string sLine, sIndex;
    int nLine = 0;
    while (std::getline(lines, sLine)) {
        ++nLine;
        sLine = Trim(sLine);
        if (sLine.empty() || sLine[0] == '#')
            continue;
        const std::string sEffect = sLine.substr(0, sLine.find('|'));
        GX::ShaderKey key;
        if (sLine.find('|') != std::string::npos && !GX::ShaderKey::Parse(sLine.c_str(), key)) {
            std::fprintf(stderr, "mkshaderpack: %s:%d: bad defines\n", permutations.c_str(), nLine);
            return false;
        }
        DefineLines defines;
        GX::ShaderKey::Compose(key, defines);
        GX::GLEntryContent content;
        if (sEffect.empty() || sEffect.find_first_of("/\\") != std::string::npos ||
            !ReadText(sources / sEffect, content.m_sText)) {
            std::fprintf(stderr, "mkshaderpack: %s:%d: no source for \"%s\"\n", permutations.c_str(), nLine,
                         sEffect.c_str());
            return false;
        }
        content.m_sText = defines.m_sText + content.m_sText;
        const std::string sEntry = fs::path(sEffect).stem().string() + "_" + std::to_string(files.size()) + ".glsl";
        const std::vector<uint8_t> bytes = GX::WriteGLShaderEntry(content);
        if (!WriteBytes(work / sEntry, bytes.data(), bytes.size())) {
            std::fprintf(stderr, "mkshaderpack: cannot write %s\n", (work / sEntry).c_str());
            return false;
        }
        files.push_back((work / sEntry).generic_string());
        names.push_back(sEntry);
        sIndex += sEffect + defines.m_sIndex + "=" + sEntry + "\n";
    }
    const fs::path index = work / "index.preprocessed.txt";
    if (!WriteBytes(index, sIndex.data(), sIndex.size())) {
        std::fprintf(stderr, "mkshaderpack: cannot write %s\n", index.c_str());
        return false;
    }
    files.push_back(index.generic_string());
    names.push_back("index.preprocessed.txt");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: mkshaderpack SOURCES PERMUTATIONS OUT.qpk\n");
        return 2;
    }
    std::error_code ec;
    const fs::path sources = fs::absolute(argv[1], ec), permutations = fs::absolute(argv[2], ec);
    const fs::path out = fs::absolute(argv[3], ec);
    const fs::path work = out.string() + ".d";
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    if (ec) {
        std::fprintf(stderr, "mkshaderpack: cannot make %s: %s\n", work.c_str(), ec.message().c_str());
        return 1;
    }
    std::vector<std::string> files, names;
    bool bOk = WriteEntries(sources, permutations, work, files, names);
    if (bOk) {
        // Absolute paths on both sides: the disk layer gets no root of its own.
        if (const char* szErr = TAV::FS::CreateFileSystemTree("")) {
            std::fprintf(stderr, "mkshaderpack: %s\n", szErr);
            bOk = false;
        } else {
            // A temporary name, renamed at the end, so a failed run never leaves a half-written pack.
            const std::string sTemp = out.generic_string() + ".tmp";
            const char* szErr2 = TAV::FS::WritePack(sTemp.c_str(), files, names);
            TAV::FS::DestroyFileSystemTree();
            if (szErr2) {
                std::fprintf(stderr, "mkshaderpack: %s\n", szErr2);
                fs::remove(sTemp, ec);
                bOk = false;
            } else {
                fs::rename(sTemp, out, ec);
                if (ec) {
                    std::fprintf(stderr, "mkshaderpack: cannot rename to %s: %s\n", out.c_str(), ec.message().c_str());
                    fs::remove(sTemp, ec);
                    bOk = false;
                }
            }
        }
    }
    fs::remove_all(work, ec);
    return bOk ? 0 : 1;
}
