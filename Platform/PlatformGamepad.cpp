// The XInput layer over SDL2 game controllers: slot assignment, record conversion, packet numbers, renewed rumble and test pads.
#include "Platform/PlatformGamepad.h"

#include <SDL.h>

#include <cstring>
#include <map>
#include <mutex>

namespace PLAT {

namespace {

struct ButtonBit {
    SDL_GameControllerButton m_eButton;
    uint16_t m_uBit;
};
const ButtonBit kButtonBits[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},   {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
    {SDL_CONTROLLER_BUTTON_START, 0x0010},     {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
    {SDL_CONTROLLER_BUTTON_A, 0x1000},         {SDL_CONTROLLER_BUTTON_B, 0x2000},
    {SDL_CONTROLLER_BUTTON_X, 0x4000},         {SDL_CONTROLLER_BUTTON_Y, 0x8000},
};

// SDL caps one rumble request at about 65 s; a request lasts this long and is renewed by the
// reads well before it runs out.
constexpr uint32_t kRumbleMs = 2000;
constexpr uint32_t kRumbleRenewMs = 1000;

struct Slot {
    SDL_GameController* m_pController = nullptr;
    SDL_JoystickID m_nInstance = -1;
    XInputGamepad m_last = {};
    uint16_t m_uRumbleLeft = 0;
    uint16_t m_uRumbleRight = 0;
    uint32_t m_uRumbleSent = 0;
    bool m_bRead = false;  // a record was read since the controller took the slot
};

// Guarded by SDL's joystick lock; the load count by s_LoadLock.
Slot s_slots[kXInputPads];
std::mutex s_LoadLock;
int s_nLoads = 0;
std::map<int, SDL_Joystick*> s_virtualPads;

class JoystickLock {
public:
    JoystickLock() { SDL_LockJoysticks(); }
    ~JoystickLock() { SDL_UnlockJoysticks(); }
};

void CloseSlot(Slot& slot)
{
    if (slot.m_pController)
        SDL_GameControllerClose(slot.m_pController);
    slot = Slot();
}

bool IsOpen(SDL_JoystickID nInstance)
{
    for (const Slot& slot : s_slots)
        if (slot.m_pController && slot.m_nInstance == nInstance)
            return true;
    return false;
}

// Lock held: frees the slots of unplugged controllers and gives new ones the free slots.
void RefreshSlots()
{
    SDL_GameControllerUpdate();
    for (Slot& slot : s_slots)
        if (slot.m_pController && !SDL_GameControllerGetAttached(slot.m_pController))
            CloseSlot(slot);
    const int nDevices = SDL_NumJoysticks();
    for (int i = 0; i < nDevices; ++i) {
        if (!SDL_IsGameController(i) || IsOpen(SDL_JoystickGetDeviceInstanceID(i)))
            continue;
        for (Slot& slot : s_slots) {
            if (slot.m_pController)
                continue;
            slot.m_pController = SDL_GameControllerOpen(i);
            if (slot.m_pController)
                slot.m_nInstance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot.m_pController));
            break;
        }
    }
}

int16_t UpPositive(int16_t nSdlY)
{
    // SDL's y grows downwards; -(-32768) does not fit, so the far end is clipped by one.
    return nSdlY == INT16_MIN ? INT16_MAX : int16_t(-nSdlY);
}

uint8_t TriggerByte(int16_t nSdl)
{
    return nSdl <= 0 ? 0 : uint8_t(int32_t(nSdl) * 255 / 32767);
}

void ReadRecord(SDL_GameController* pController, XInputGamepad& state)
{
    state.m_uButtons = 0;
    for (const ButtonBit& b : kButtonBits)
        if (SDL_GameControllerGetButton(pController, b.m_eButton))
            state.m_uButtons |= b.m_uBit;
    state.m_uLeftTrigger = TriggerByte(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state.m_uRightTrigger = TriggerByte(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state.m_nThumbLX = SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_LEFTX);
    state.m_nThumbLY = UpPositive(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_LEFTY));
    state.m_nThumbRX = SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_RIGHTX);
    state.m_nThumbRY = UpPositive(SDL_GameControllerGetAxis(pController, SDL_CONTROLLER_AXIS_RIGHTY));
}

bool SameApartFromPacket(const XInputGamepad& a, const XInputGamepad& b)
{
    return std::memcmp(&a.m_uButtons, &b.m_uButtons, sizeof(a) - sizeof(a.m_uPacket)) == 0;
}

void SendRumble(Slot& slot)
{
    SDL_GameControllerRumble(slot.m_pController, slot.m_uRumbleLeft, slot.m_uRumbleRight,
                             slot.m_uRumbleLeft || slot.m_uRumbleRight ? kRumbleMs : 0);
    slot.m_uRumbleSent = SDL_GetTicks();
}

}  // namespace

bool LoadXInput()
{
    std::lock_guard<std::mutex> lock(s_LoadLock);
    if (s_nLoads == 0) {
        // Pads keep working while the window is in the background, as XInput's do.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
            return false;
        // The reads update the pads themselves; nobody consumes controller events.
        SDL_GameControllerEventState(SDL_IGNORE);
        SDL_JoystickEventState(SDL_IGNORE);
    }
    ++s_nLoads;
    return true;
}

void UnloadXInput()
{
    std::lock_guard<std::mutex> lock(s_LoadLock);
    if (s_nLoads == 0 || --s_nLoads > 0)
        return;
    {
        JoystickLock joysticks;
        for (Slot& slot : s_slots)
            CloseSlot(slot);
        for (auto& pad : s_virtualPads)
            SDL_JoystickClose(pad.second);
        s_virtualPads.clear();
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool XInputGetState(uint32_t uPad, XInputGamepad& state)
{
    if (uPad >= kXInputPads || !SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        return false;
    JoystickLock joysticks;
    RefreshSlots();
    Slot& slot = s_slots[uPad];
    if (!slot.m_pController)
        return false;
    XInputGamepad now = {};
    ReadRecord(slot.m_pController, now);
    now.m_uPacket = slot.m_last.m_uPacket;
    // A newly seen controller gets a new packet number even when its record is all zero.
    if (!slot.m_bRead || !SameApartFromPacket(now, slot.m_last))
        ++now.m_uPacket;
    slot.m_last = now;
    slot.m_bRead = true;
    state = now;
    if ((slot.m_uRumbleLeft || slot.m_uRumbleRight) && SDL_GetTicks() - slot.m_uRumbleSent >= kRumbleRenewMs)
        SendRumble(slot);
    return true;
}

bool XInputSetState(uint32_t uPad, uint16_t uLeft, uint16_t uRight)
{
    if (uPad >= kXInputPads || !SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        return false;
    JoystickLock joysticks;
    Slot& slot = s_slots[uPad];
    if (!slot.m_pController)
        return false;
    slot.m_uRumbleLeft = uLeft;
    slot.m_uRumbleRight = uRight;
    SendRumble(slot);
    return true;
}

void GetXInputRumble(uint32_t uPad, uint16_t& uLeft, uint16_t& uRight)
{
    uLeft = uRight = 0;
    if (uPad >= kXInputPads || !SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        return;
    JoystickLock joysticks;
    uLeft = s_slots[uPad].m_uRumbleLeft;
    uRight = s_slots[uPad].m_uRumbleRight;
}

int AttachVirtualPad()
{
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        return -1;
    JoystickLock joysticks;
    int nIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
    if (nIndex < 0)
        return -1;
    SDL_Joystick* pJoystick = SDL_JoystickOpen(nIndex);
    if (!pJoystick) {
        SDL_JoystickDetachVirtual(nIndex);
        return -1;
    }
    int nId = SDL_JoystickInstanceID(pJoystick);
    s_virtualPads[nId] = pJoystick;
    // Triggers at rest: the joystick's lowest value is the controller's 0.
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, INT16_MIN);
    SDL_JoystickSetVirtualAxis(pJoystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, INT16_MIN);
    return nId;
}

bool SetVirtualPadAxis(int nId, VirtualAxis eAxis, int16_t nValue)
{
    static const SDL_GameControllerAxis kAxes[] = {
        SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_RIGHTX,
        SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
    JoystickLock joysticks;
    auto it = s_virtualPads.find(nId);
    // A controller trigger of 0..32767 is the joystick axis's whole range.
    const bool bTrigger = eAxis == VirtualAxis::LeftTrigger || eAxis == VirtualAxis::RightTrigger;
    // SDL scales the joystick's -32768..32767 down with truncation: one more raw step reads back
    // exactly the value asked for.
    const int16_t nRaw = !bTrigger ? nValue : nValue <= 0 ? INT16_MIN : int16_t(int32_t(nValue) * 2 - 32767);
    return it != s_virtualPads.end() && SDL_JoystickSetVirtualAxis(it->second, kAxes[int(eAxis)], nRaw) == 0;
}

bool SetVirtualPadButton(int nId, uint16_t uXInputBit, bool bDown)
{
    JoystickLock joysticks;
    auto it = s_virtualPads.find(nId);
    if (it == s_virtualPads.end())
        return false;
    for (const ButtonBit& b : kButtonBits)
        if (b.m_uBit == uXInputBit)
            return SDL_JoystickSetVirtualButton(it->second, b.m_eButton, bDown ? 1 : 0) == 0;
    return false;
}

void DetachVirtualPad(int nId)
{
    JoystickLock joysticks;
    auto it = s_virtualPads.find(nId);
    if (it == s_virtualPads.end())
        return;
    SDL_JoystickClose(it->second);
    s_virtualPads.erase(it);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == nId) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
}

}  // namespace PLAT
