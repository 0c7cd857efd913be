-- The mount, command-line and language functions and the console stubs as the script host registers them, with the encoders over the host's file tree.
local check = require("lib.check").check
local function n(...) return select("#", ...) end

-- The command line holds the host and this script.
check(GetAppCmdLine():find("mounts.lua", 1, true) ~= nil, "the command line names the script")
check(TestAppCmdParam("nosuchswitch") == false, "an absent switch")

-- Mounting a folder of the root under a name, then removing it.
check(MountFolder("here", "dir") == "Malformed path", "a folder needs its trailing slash")
check(#take_reported_errors() == 1, "the malformed path was reported")
check(MountFolder("here", "./") == false, "a folder mounts")
check(MD5File("here/mounts.lua") == MD5File("mounts.lua"), "the mounted name reaches the same file")
check(Unmount("here") == false and MD5File("here/mounts.lua") == "", "unmounted")

-- Languages: a script's choice stays in this process.
SetLanguage("German")
check(GetLanguage() == "German" and GetVoiceLanguage() == "German", "the voice follows the language")

-- Encoders and a packed text.
check(Decode64(Encode64("engine")) == "engine" and Decode16(Encode16("engine")) == "engine", "round trips")
check(Unobfuscate(Obfuscate("packed text")) == "packed text", "a packed text")

-- Console stubs.
local a, b = XPlayerIsContentDeleted()
check(a == true and b == false, "two fixed answers")
check(n(XSessionStart()) == 0 and XSessionState() == "Deleted", "session stubs")
check(Xbox360ShowSaveDeviceUI(1) == nil and #take_reported_errors() == 1, "a reported stub")
