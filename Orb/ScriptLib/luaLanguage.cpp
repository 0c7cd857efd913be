// The language and voice-language getters over the registry's language.
#include "Orb/ScriptLib/luaLanguage.h"

#include <mutex>
#include <string>

#include "Tav/Core/crOS.h"
#include "Tav/Core/crRegistry.h"

namespace ORB {

namespace {

// Settles the interface language on first use: a getter that finds it empty stores the registry's
// choice or the default. The voice language is a separate override with its own lock, and an empty
// one defers to the interface language.
const char s_szDefaultLanguage[] = "English";
std::mutex s_VoiceLock;
std::string s_sVoiceLanguage;

}  // namespace

const char* GetAppLanguage()
{
    if (!*TAV::GetLanguage()) {
        std::string sLanguage;
        // A true return means the read failed, so either outcome leads to the default.
        if (TAV::ReadRegistryLanguage(sLanguage) || sLanguage.empty())
            sLanguage = s_szDefaultLanguage;
        TAV::SetLanguage(sLanguage.c_str());
    }
    return TAV::GetLanguage();
}

const char* GetAppVoiceLanguage()
{
    {
        std::lock_guard<std::mutex> lock(s_VoiceLock);
        if (!s_sVoiceLanguage.empty())
            return s_sVoiceLanguage.c_str();
    }
    return GetAppLanguage();
}

void SetAppVoiceLanguage(const char* szLanguage)
{
    std::lock_guard<std::mutex> lock(s_VoiceLock);
    s_sVoiceLanguage = szLanguage ? szLanguage : "";
}

}  // namespace ORB
