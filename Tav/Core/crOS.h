// Operating-system services: the single-instance lock, thread names, the message box and the application texts.
#pragma once
#include <cstdarg>
#include <cstdint>

namespace TAV {

// Single instance. Takes the named lock; true when this process is the first instance (also when
// the lock cannot be made at all). Only one lock per process; the entry point releases it at exit.
bool CreateSingleInstanceMutex(const char* szName);
void CloseSingleInstanceMutex();

// Names the calling thread for debuggers (the first scope a thread pushes does this).
void SetThreadName(const char* szName);

// Formats (up to 8191 characters) and shows a message with an OK button through the hook the
// application shell installs; without a hook the text goes to standard error.
void SystemMessageBox(const char* szCaption, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
using MessageBoxHook = void (*)(const char* szCaption, const char* szText);
MessageBoxHook SetMessageBoxHook(MessageBoxHook pHook);

// Application texts, empty until set. SetAppName also empties the language and the fourth text.
void SetAppName(const char* szName);
const char* GetAppName();
// Assigns only when the text differs.
void SetLanguage(const char* szLanguage);
const char* GetLanguage();
// The two further texts of the application shell, nIndex 2 or 3.
void SetAppText(int nIndex, const char* szText);
const char* GetAppText(int nIndex);

}  // namespace TAV
