// The engine's own safe-prime SRP moduli as radix-64 numerals, written by tools/mksafeprimes (seed 0x53525036).
#pragma once

namespace TAV::SrpEnginePrimes {

// A 512-bit safe prime.
inline constexpr const char* k512 =
    "3ZJso8hBAuJVpA/dgDel2vqD2DOGVwkItp/V2w6TQTCF23pSvye9hGL/uk4/iYLQ"
    "/RzSh26Fb.thitayuvFNL3";

// A 640-bit safe prime.
inline constexpr const char* k640 =
    "FsGyAIRuS0647wOrMQQVMn5OcR4Zky6XpMP3bryZnudKSysmu6jDsgZocGdWU7FZ"
    "w6aSgeq3rDb9D1Yz4YWIbd0Uy.YOt9mitgCsjDoDOix";

// A 768-bit safe prime.
inline constexpr const char* k768 =
    "qbRw1EGj9VHsHza7g9wMJT0QhH.1sk9uoHUDTjET5onCuPVkY8EyEo1otQ2EHB.P"
    "O7ksuj2J.jw1wv4se2PI1jLF/kcdF5HEN8DGmBgrpQffEcDVGW9dY69mWul9lLu/";

// A 1280-bit safe prime.
inline constexpr const char* k1280 =
    "3p.jPagoksJ40wr.MPx9Px0QvxJ8x6aQoTTPWNL.lIBpeyEZT2AsfQ4NMP8M5k12"
    "Zidpp6rvZsf8AOSOWjt1UOXFhWybKabMEIOWGQ6X11BzxxQw3fFOVva5julQ5xzP"
    "O9F9Tn/quMcbSPCoL/IcEs7wuiNxahx2meXnskdwX3F3TbtaBvFEKdH3BRhWjQuE"
    "tHt6zHDK1BJvEgGjE.i.zd";

}  // namespace TAV::SrpEnginePrimes
