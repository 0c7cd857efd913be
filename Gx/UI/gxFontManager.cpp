// The font manager: font ids for description texts, the faces behind them, the font files loaded for stb_truetype or registered as memory fonts, and the switch between the two rasterizers.
#include "Gx/UI/gxFontManager.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "Gx/Device/gxRenderDevice.h"
#include "Gx/UI/gxFontFile.h"
#include "Gx/UI/gxStbFontFace.h"
#include "Gx/UI/gxWinFontFace.h"
#include "Platform/PlatformFont.h"
#include "Tav/Core/crAlloc.h"
#include "Tav/Core/crCaseFold.h"
#include "Tav/Core/crDebug.h"
#include "Tav/Core/crUtf8.h"
#include "Tav/FS/fsFileOps.h"

namespace GX {

namespace {

// Turns description texts such as "Arial, 16, bold" into integer ids and keeps the open face
// behind each id. Font files from fixed folders become either checked stb_truetype records or
// platform memory fonts, depending on this switch, which SetFontRasterizer alone changes. The
// remaining state sits in one shared set of tables. Stb fonts have to be loaded before GetFontID
// can open a face on them, and releasing goes the other way: faces, then records, then file
// buffers.
int32_t g_fontRasterizer = 0;

// An id indexes both m_Faces and m_Descriptions, which grow and empty together; m_Ids maps the
// text back to it. Records in m_StbFonts read from the buffers in m_FontData, so the buffers must
// outlive them. m_fnRestart survives a release.
struct FontTables {
    std::unordered_map<std::string, int32_t> m_Ids;
    std::vector<std::unique_ptr<IFontFace>> m_Faces;
    std::vector<std::string> m_Descriptions;
    std::vector<std::unique_ptr<stbtt_fontinfo>> m_StbFonts;
    std::vector<uint8_t*> m_FontData;  // TAV::MemFree
    std::vector<PLAT::MemFont*> m_MemFonts;
    FontRestartFn m_fnRestart = nullptr;
};

FontTables& Tables()
{
    static FontTables s_Tables;
    return s_Tables;
}

const char* const kFontFolders[] = {"Fonts/", "CommonAssets/Fonts/", "CurrentLanguage/Fonts/"};

// The size field: optional white space and sign, then decimal digits up to the first other
// character; a value beyond 32 bits saturates.
int32_t ParseSize(const char* p)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool bNegative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    int64_t nValue = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        nValue = nValue * 10 + (*p - '0');
        // Clamping to 2147483648 after each digit keeps the 64-bit value from overflowing on long
        // input, and leaves room for INT32_MIN: "-3000000000" gives -2147483648, "3000000000"
        // gives 2147483647.
        if (nValue > int64_t(INT32_MAX) + 1)
            nValue = int64_t(INT32_MAX) + 1;
    }
    if (bNegative)
        return int32_t(-nValue);
    return nValue > INT32_MAX ? INT32_MAX : int32_t(nValue);
}

}  // namespace

int32_t GetFontRasterizer()
{
    return g_fontRasterizer;
}

std::vector<std::unique_ptr<stbtt_fontinfo>>& StbFontList()
{
    return Tables().m_StbFonts;
}

bool ParseFontDesc(const char* szDesc, FontDesc& out)
{
    // Reset first, so a failed call leaves defaults and a text without a second comma keeps the
    // default styles.
    out = FontDesc();
    if (!szDesc)
        return false;
    const char* pComma = std::strchr(szDesc, ',');
    if (!pComma)
        return false;
    out.m_sName.assign(szDesc, pComma);
    out.m_nSize = ParseSize(pComma + 1);
    const char* pStyle = std::strchr(pComma + 1, ',');
    if (!pStyle)
        return true;
    std::string sStyle = TAV::ToLower(pStyle + 1);
    auto has = [&](const char* szWord) { return sStyle.find(szWord) != std::string::npos; };
    out.m_bBold = has("bold");
    out.m_bItalic = has("italic");
    out.m_bUnderline = has("underline");
    out.m_bStrikeout = has("strikeout");
    out.m_bNoAA = has("noaa");
    // "noaa" also contains "aa", so it has to be ruled out before "aa" counts.
    out.m_bAA = !out.m_bNoAA && has("aa");
    return true;
}

// The exact text is the key: "Arial,16" and "Arial, 16" get separate ids and faces. A failure is
// not remembered, so the next call tries again.
int32_t GetFontID(const char* szDesc)
{
    if (!szDesc)
        return -1;
    FontTables& t = Tables();
    auto it = t.m_Ids.find(szDesc);
    if (it != t.m_Ids.end())
        return it->second;
    int32_t nId = int32_t(t.m_Faces.size());
    std::unique_ptr<IFontFace> pFace;
    if (g_fontRasterizer == 1)
        pFace.reset(CreateWinFontFace());
    else
        pFace = std::make_unique<CStbFontFace>();
    FontDesc desc;
    if (!pFace || !ParseFontDesc(szDesc, desc) || !pFace->Open(desc))
        return -1;
    // Recorded only once the face is open; nId was the size before this push, so it indexes both
    // vectors.
    t.m_Faces.push_back(std::move(pFace));
    t.m_Descriptions.emplace_back(szDesc);
    t.m_Ids.emplace(szDesc, nId);
    return nId;
}

IFontFace* GetFontFaceById(int32_t nId)
{
    FontTables& t = Tables();
    return nId >= 0 && size_t(nId) < t.m_Faces.size() ? t.m_Faces[size_t(nId)].get() : nullptr;
}

const char* GetFontDescription(int32_t nId)
{
    FontTables& t = Tables();
    return nId >= 0 && size_t(nId) < t.m_Descriptions.size() ? t.m_Descriptions[size_t(nId)].c_str() : "";
}

void SetFontRasterizer(const char* szName)
{
    int32_t nKind = g_fontRasterizer;
    if (szName) {
        if (TAV::EqualNoCaseAscii(szName, "stb"))
            nKind = 0;
        else if (TAV::EqualNoCaseAscii(szName, "windows"))
            nKind = 1;
        else
            return;
    }
    // Copied because ReleaseFonts empties the list. The release must run before the switch
    // changes, since it picks the kind to free by it, and fonts must be registered before the
    // descriptions reopen, since an stb face fails on an empty list.
    std::vector<std::string> saved = Tables().m_Descriptions;
    ReleaseFonts();
    g_fontRasterizer = nKind;
    RegisterFonts();
    for (const std::string& s : saved)
        GetFontID(s.c_str());
    if (Tables().m_fnRestart)
        Tables().m_fnRestart();
}

void ClearFontFaces()
{
    FontTables& t = Tables();
    t.m_Faces.clear();
    t.m_Descriptions.clear();
    t.m_Ids = {};
}

void ReleaseFonts()
{
    FontTables& t = Tables();
    // Faces go first because stb faces point at records that FreeStbFonts deletes.
    ClearFontFaces();
    if (g_fontRasterizer == 1) {
        for (PLAT::MemFont* p : t.m_MemFonts)
            PLAT::RemoveFontMemResource(p);
        t.m_MemFonts.clear();
    } else {
        FreeStbFonts();
    }
}

void RegisterFonts()
{
    if (g_fontRasterizer == 1)
        RegisterWinFonts();
    else
        LoadStbFonts();
}

void RegisterFontsOnce()
{
    const FontTables& t = Tables();
    // An empty list counts as not loaded, so when no font was found the next call searches the
    // folders again.
    if (g_fontRasterizer == 1 ? t.m_MemFonts.empty() : t.m_StbFonts.empty())
        RegisterFonts();
}

void CollectFontFiles(std::vector<std::string>& out)
{
    out.clear();
    // This order carries over to the stb list, where the earlier of two equally good matches wins.
    for (const char* szFolder : kFontFolders) {
        TAV::FS::FindFiles(szFolder, out, "*.ttf", false);
        TAV::FS::FindFiles(szFolder, out, "*.otf", false);
    }
}

size_t LoadFontData(const char* szPath, uint8_t*& pOut)
{
    pOut = nullptr;
    const void* pView = nullptr;
    void* pOwned = nullptr;
    uint32_t uSize = 0;
    if (TAV::FS::OpenReadBlock(szPath, pView, pOwned, uSize, true) || !pOwned) {
        TAV::MemFree(pOwned);
        return 0;
    }
    pOut = static_cast<uint8_t*>(pOwned);
    return uSize;
}

// Calls fn(path, data, size) with each font file's bytes, owned by fn; unreadable or empty files
// are passed over.
template <class Fn>
void ForEachFontFile(Fn&& fn)
{
    std::vector<std::string> files;
    CollectFontFiles(files);
    for (const std::string& sPath : files) {
        uint8_t* pData = nullptr;
        size_t uSize = LoadFontData(sPath.c_str(), pData);
        // LoadFontData can return size 0 and still hand over a buffer, when the file is empty.
        if (uSize == 0)
            TAV::MemFree(pData);
        else
            fn(sPath, pData, uSize);
    }
}

void LoadStbFonts()
{
    FontTables& t = Tables();
    ForEachFontFile([&](const std::string& sPath, uint8_t* pData, size_t uSize) {
        // Stored before any font is examined, because each fontinfo keeps reading these bytes. All
        // fonts of a collection share the one buffer, which FreeStbFonts frees once.
        t.m_FontData.push_back(pData);
        // A plain file stops at index 1, a collection after its last font; a rejected font skips
        // only its own index.
        for (int32_t nIndex = 0;; ++nIndex) {
            int32_t nOffset = FontOffsetForIndex(pData, uSize, nIndex);
            if (nOffset < 0)
                break;
            // Font files come from folders that packs and mods fill, and stb_truetype trusts
            // every offset it reads.
            if (const char* szErr = CheckFontTables(pData, uSize, uint32_t(nOffset))) {
                if (g_LogGX.m_bEnabled)
                    g_LogGX.Printf("Skipped font %d of %s: %s", nIndex, sPath.c_str(), szErr);
                continue;
            }
            auto pInfo = std::make_unique<stbtt_fontinfo>();
            // AddStbFont takes over pInfo, but the record keeps its heap address, so this pointer
            // is good for the log once the call returns true.
            const stbtt_fontinfo* pAdded = pInfo.get();
            if (stbtt_InitFont(pInfo.get(), pData, nOffset) && AddStbFont(std::move(pInfo)) && g_LogGX.m_bEnabled)
                g_LogGX.Printf("Loaded font \"%s\" from %s",
                               static_cast<const StbFontName*>(pAdded->userdata)->m_sFullName.c_str(), sPath.c_str());
        }
    });
}

void RegisterWinFonts()
{
    FontTables& t = Tables();
    ForEachFontFile([&](const std::string&, uint8_t* pData, size_t uSize) {
        uint32_t uFonts = 0;
        PLAT::MemFont* pFont = PLAT::AddFontMemResource(pData, uSize, &uFonts);
        if (!pFont)
            pFont = PLAT::AddFontMemResource(pData, uSize, &uFonts);
        TAV::MemFree(pData);
        if (pFont)
            t.m_MemFonts.push_back(pFont);
    });
}

bool MakeStbFontName(const stbtt_fontinfo& info, StbFontName& out)
{
    int nLength = 0;
    const char* pName = stbtt_GetFontNameString(&info, &nLength, STBTT_PLATFORM_ID_MAC, STBTT_MAC_EID_ROMAN,
                                                STBTT_MAC_LANG_ENGLISH, 4);
    if (!pName)
        return false;
    // The name lies in the font's own bytes without a terminator, so the length has to bound it.
    std::string sFull(pName, size_t(nLength));
    for (char& c : sFull)
        c = TAV::FoldAscii(c);
    out.m_sFullName = sFull;
    size_t uStart = sFull.find_first_not_of("- ");
    // "droid sans bold" gives "droid". With no later separator the count becomes very large and
    // substr stops at the end of the text.
    out.m_sFirstWord = uStart == std::string::npos ? std::string()
                                                   : sFull.substr(uStart, sFull.find_first_of("- ", uStart) - uStart);
    // head.macStyle; the font passed the table checks, so the head table holds it.
    const uint8_t* pHead = info.data + info.head;
    // macStyle is a big-endian 16-bit field at offset 44, so its low bits are in byte 45.
    out.m_uStyle = uint32_t(pHead[45]) & 7;
    return true;
}

bool AddStbFont(std::unique_ptr<stbtt_fontinfo> pInfo)
{
    auto pName = std::make_unique<StbFontName>();
    if (!MakeStbFontName(*pInfo, *pName))
        return false;
    bool bFirst = pName->m_sFullName == "droid sans" && !(pName->m_uStyle & 1);
    // userdata is a plain void pointer, so from here the name record lives until FreeStbFonts
    // deletes it explicitly.
    pInfo->userdata = pName.release();
    auto& list = Tables().m_StbFonts;
    if (bFirst && !list.empty()) {
        // A list of A, B becomes droid sans, B, A. Only the owning pointers move, so faces
        // pointing at the records stay valid.
        list.push_back(std::move(list.front()));
        list.front() = std::move(pInfo);
    } else {
        list.push_back(std::move(pInfo));
    }
    return true;
}

void FreeStbFonts()
{
    FontTables& t = Tables();
    for (auto& pInfo : t.m_StbFonts)
        delete static_cast<StbFontName*>(pInfo->userdata);
    t.m_StbFonts.clear();
    for (uint8_t* p : t.m_FontData)
        TAV::MemFree(p);
    t.m_FontData.clear();
}

void SetFontRestartHandler(FontRestartFn fn)
{
    Tables().m_fnRestart = fn;
}

}  // namespace GX
