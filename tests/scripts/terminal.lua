-- The terminal table, the "vk" constants and the process-usage globals as the script start-up opens them.
local check = require("lib.check").check

local names = terminal.GetVKeyNames(0x6C)
table.sort(names)
check(#names == 2 and names[1] == "NUMPADENTER" and names[2] == "SEPARATOR", "names of 0x6C")
local total = 0
for code = 0, 255 do total = total + #terminal.GetVKeyNames(code) end
check(total == 167, "167 key names, got " .. total)
check(#terminal.GetVKeyNames(0x07) == 0, "a code without names")

check(const.vka == 0x41 and const.vkA == 0x41, "letter constants")
check(const.vkNumpadenter == 0x6C and const.vkF12 == 0x7B and const.vk0 == 0x30, "named constants")
check(const["vkNumpad*"] == nil and const["vk-"] == nil and const["vk "] == nil, "no constant for other characters")

check(terminal.IsKeyPressed("x") == false, "a text is refused")
check(terminal.IsKeyToggled() == false, "a missing argument is refused")
check(terminal.GetVKeyNames(1, 2) == false, "two arguments are refused")
check(terminal.IsKeyPressed(const.vkF12) == false, "no key is down")
local l, r, m = terminal.IsLRMMouseButtonPressed()
check(l == false and r == false and m == false, "no button is down")
terminal.ClearKeysPressed()

local bytes = CurProcessMemUsage()
check(bytes > 0, "private bytes")
check(CurProcessMemUsage(1024) <= bytes / 1024 + 1024, "kilobytes")
check(CurProcessMemUsage(-3) >= bytes / 2 and CurProcessMemUsage("no") >= bytes / 2, "bad divisors give bytes")
check(type(CurProcessCpuUsage()) == "number", "cpu usage")
-- Each bad-argument case above reports once and returns its neutral result.
local nReports = #take_reported_errors()
assert(nReports == 3, "3 reports expected, got " .. nReports)
print("terminal ok")
