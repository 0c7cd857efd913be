// The XInput layer over SDL2 game controllers: four pad slots read as XInput gamepad records, rumble, and virtual pads for tests.
#pragma once
#include <cstdint>

namespace PLAT {

// XInput's gamepad record, 16 bytes: buttons use XInput's bits (0x0001 up ... 0x8000 Y),
// triggers 0..255, sticks -32768..32767 with y positive upwards.
struct XInputGamepad {
    uint32_t m_uPacket;
    uint16_t m_uButtons;
    uint8_t m_uLeftTrigger;
    uint8_t m_uRightTrigger;
    int16_t m_nThumbLX;
    int16_t m_nThumbLY;
    int16_t m_nThumbRX;
    int16_t m_nThumbRY;
};
static_assert(sizeof(XInputGamepad) == 16, "XInput's gamepad record is 16 bytes");

constexpr uint32_t kXInputPads = 4;

// Starts SDL's game-controller subsystem (the "library load"); false when SDL refuses it.
// Nested calls are counted, each LoadXInput needs one UnloadXInput.
bool LoadXInput();
void UnloadXInput();

// Any thread (the calls take SDL's joystick lock). Reads pad uPad: false when no controller
// sits in that slot (or uPad >= kXInputPads). Controllers fill the four slots in the order SDL
// finds them; an unplugged one frees its slot at the next read. The packet number grows each
// time the record read differs from the previous read of the slot.
bool XInputGetState(uint32_t uPad, XInputGamepad& state);
// Motor speeds 0..65535 (left: low frequency, right: high); the rumble is renewed by the reads
// while either is non-zero. False when no controller sits in the slot.
bool XInputSetState(uint32_t uPad, uint16_t uLeft, uint16_t uRight);
// The last rumble sent to the slot (0, 0 after a stop or without a controller).
void GetXInputRumble(uint32_t uPad, uint16_t& uLeft, uint16_t& uRight);

// Test pads: SDL virtual game controllers, no hardware. LoadXInput first. Attach gives an id
// (negative on failure); axes take SDL's values (sticks y down-positive, triggers 0..32767).
enum class VirtualAxis { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
int AttachVirtualPad();
bool SetVirtualPadAxis(int nId, VirtualAxis eAxis, int16_t nValue);
// uXInputBit: one of the XInput button bits.
bool SetVirtualPadButton(int nId, uint16_t uXInputBit, bool bDown);
void DetachVirtualPad(int nId);

}  // namespace PLAT
