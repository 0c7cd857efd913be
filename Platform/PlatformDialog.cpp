// The error dialog over SDL2's message box.
#include "Platform/PlatformDialog.h"

#include <SDL.h>
#include <cstdlib>
#include <string>

namespace PLAT {

bool HasDisplay()
{
    const char* szX = getenv("DISPLAY");
    const char* szWayland = getenv("WAYLAND_DISPLAY");
    return (szX && *szX) || (szWayland && *szWayland);
}

namespace {
// SDL shows labels as given; the accelerator marks become key bindings where SDL has them.
std::string Label(const char* sz)
{
    std::string s;
    for (; *sz; ++sz)
        if (*sz != '&')
            s += *sz;
    return s;
}
}  // namespace

int ShowErrorDialog(const char* szCaption, const char* szText)
{
    const std::string labels[] = {Label("Deb&ug"), Label("Ab&ort"), Label("&Ignore"), Label("Ig&nore All")};
    const SDL_MessageBoxButtonData buttons[] = {
        {0, kDialogDebug, labels[0].c_str()},
        {0, kDialogAbort, labels[1].c_str()},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kDialogIgnore,
            labels[2].c_str()},
        {0, kDialogIgnoreAll, labels[3].c_str()},
    };
    SDL_MessageBoxData data = {};
    data.flags = SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.title = szCaption;
    data.message = szText;
    data.numbuttons = 4;
    data.buttons = buttons;
    int nButton = -1;
    if (SDL_ShowMessageBox(&data, &nButton) != 0)
        return -1;
    return nButton;
}

bool ShowMessageBox(const char* szCaption, const char* szText)
{
    if (!HasDisplay())
        return false;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, szCaption, szText, nullptr) == 0;
}

}  // namespace PLAT
