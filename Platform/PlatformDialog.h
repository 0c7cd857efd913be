// The modal error dialog with the engine's four buttons.
#pragma once

namespace PLAT {

// Button identifiers the dialog answers with.
constexpr int kDialogDebug = 4667;
constexpr int kDialogAbort = 3;
constexpr int kDialogIgnore = 5;
constexpr int kDialogIgnoreAll = 4666;

// True when a display is there to show a dialog on.
bool HasDisplay();
// Shows szText under szCaption with the buttons "Deb&ug", "Ab&ort", "&Ignore", "Ig&nore All"
// (ampersands mark the keyboard accelerators), blocking the calling thread; the chosen button's
// identifier, or -1 when the dialog could not be shown.
int ShowErrorDialog(const char* szCaption, const char* szText);
// Shows szText under szCaption with one OK button and waits until it is closed; false when no
// message box could be shown (no display).
bool ShowMessageBox(const char* szCaption, const char* szText);

}  // namespace PLAT
