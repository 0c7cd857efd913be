// Fuzz target of the INI reader with save/load round-trip checks, and its seeds.
#include "FuzzReplay.h"
#include "Tav/Persist/crIni.h"
#include "Tav/FS/fsBlock.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace TAV;

namespace {

std::string SaveText(IIni& ini)
{
    RefPtr<IBlock> pBlock;
    CreateMemBlock(pBlock, 256);
    FuzzRequire(ini.Save(pBlock), "an INI saves");
    return std::string(static_cast<const char*>(pBlock->GetData()), pBlock->GetSize());
}

RefPtr<IIni> LoadText(const std::string& sText)
{
    RefPtr<IBlock> pBlock;
    CreateStaticMemBlock(pBlock, const_cast<char*>(sText.data()), uint32_t(sText.size()));
    RefPtr<IIni> ini;
    CreateHashIni(ini);
    ini->Load(pBlock);
    return ini;
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

// The input up to its first NUL loads; what it saves loads back to the same text. The next
// three NUL-separated parts then go to SetString as section, key and value: when accepted,
// they read back after a save and a load, and the rest of the file is kept.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // Short inputs only: the saved form adds " ;" before comments, so a line at the reader's
    // length limit may not read back in one piece.
    if (uSize > 8000)
        return 0;
    const std::string sInput(reinterpret_cast<const char*>(pData), uSize);
    const size_t uText = std::min(sInput.find('\0'), uSize);
    RefPtr<IIni> ini = LoadText(sInput.substr(0, uText));
    const std::string sSaved = SaveText(*ini);
    FuzzRequire(SaveText(*LoadText(sSaved)) == sSaved, "a saved INI loads back unchanged");

    std::string parts[3];
    size_t uPart = 0;
    for (size_t i = uText + 1; i < uSize && uPart < 3; ++i) {
        if (pData[i] == 0)
            ++uPart;
        else
            parts[uPart] += char(pData[i]);
    }
    if (ini->SetString(parts[0].c_str(), parts[1].c_str(), parts[2].c_str()))
        return 0;
    const std::string sEdited = SaveText(*ini);
    RefPtr<IIni> back = LoadText(sEdited);
    const char* szBack = back->GetString(parts[0].c_str(), parts[1].c_str());
    FuzzRequire(szBack && parts[2] == szBack, "a stored value reads back");
    FuzzRequire(SaveText(*back) == sEdited, "an edited INI loads back unchanged");
    return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    return {
        Bytes("[Graphics]\r\nWidth=1024 ;pixels\r\nHeight = 768\r\n;comment\r\n\r\n[Sound]\r\nVolume=0x40\r\n"),
        Bytes("[A]\nx=1\n[a]\nX=2\n[B] ;note\n=v\nk\n"),
        Bytes(std::string("[S]\r\nk=v\r\n") + '\0' + "S" + '\0' + "key" + '\0' + "value"),
        Bytes(std::string("[S]\r\n") + '\0' + "New" + '\0' + "[k" + '\0' + "v]"),
        Bytes(std::string("[S]\r\nk=v ;note\r\n") + '\0' + "s" + '\0' + "K" + '\0' + "a=b"),
    };
}
