// The interface and voice languages of the process, defaulting to the registry's choice or "English".
#pragma once

namespace ORB {

// The language: when its text is empty it is first read from the registry
// (TAV::ReadRegistryLanguage), "English" when that fails or gives nothing. Only this process
// sees changes (TAV::SetLanguage); nothing is written back.
const char* GetAppLanguage();
// The voice language when one was set, else GetAppLanguage.
const char* GetAppVoiceLanguage();
// Null or "" clears it, so the language serves again.
void SetAppVoiceLanguage(const char* szLanguage);

}  // namespace ORB
