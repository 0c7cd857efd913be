-- The engine's io, os, utf8 and base extras as a script sees them through the host, reports pinned.
local tally = require("lib.check").tally()
local check = tally.check
local function reports()
	return table.concat(take_reported_errors(), "|")
end

-- assert and error report and return; the script goes on.
check(assert(false) == false and reports() == "Assert failed", "assert(false) reports and returns false")
error("own message")
check(reports() == "own message", "error reports its message")
check(pack_params(1, nil, 3).n == 3, "pack_params keeps the count")
check(lessthan(nil, 0) and lessthan(0, "0"), "lessthan orders by type")

-- Files through the global file system, whose root is this folder.
local name = "baselibs.tmp"
local f = io.open(name, "w")
check(f:write("-5 -7\r\nnext line") == true, "write")
f:close()
f = io.open(name)
check(f:read("*n") == -5 and f:read("*n") == -7 and f:read("*n") == nil, "*n loop ends")
check(f:read() == "" and f:read() == "next line" and f:read() == nil, "lines after the numbers")
f:close()
check(os.remove(name) == true and not io.exists(name), "remove")
check(loadfile("nope.lua") == nil and select(2, loadfile("nope.lua")) == "cannot read nope.lua: Path Not Found",
	"loadfile of a missing file")

check(utf8.len("h\195\169") == 2 and utf8.rfind("banana", "a") == 6 and utf8.byte("\195\169", 1) == 233, "utf8")
local code, out = os.exec{command = "printf ok", wait = true}
check(code == 0 and out == "ok", "os.exec waits and returns the output")
check(os.date("!*t", 0).wday == 5, "os.date")

check(reports() == "", "no other reports")
tally.done(" case(s) failed")
