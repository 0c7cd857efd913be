-- Asynchronous file, process and obstacle operations through the script host: synchronous calls checked at once, then a chain of asynchronous ones, each checked when AsyncOpDone delivers it.
local tally = require("lib.check").tally()
local check = tally.check
local function joined(t)
	return type(t) == "table" and table.concat(t, ",") or tostring(t)
end

-- Two builds may run this script at once in the same folder: the file name is this run's own.
local _, code, pid = async.AsyncExec(nil, "echo $$", nil, nil, true)
assert(code == 0 and pid and pid:match("%d+"), "AsyncExec cannot run a shell")
local name = "async-" .. pid:match("%d+") .. ".tmp"
local mask = "async-" .. pid:match("%d+") .. ".*"

local sync_cases = {
	{ "write a table of strings", function()
		return select("#", async.AsyncStringToFile(nil, name, { "one\r\n", "two\n\n", "three\n" })) == 0
	end },
	{ "read it back as lines", function()
		local err, lines = async.AsyncFileToString(nil, name, nil, nil, "lines")
		return err == nil and joined(lines) == "one,two,,three"
	end },
	{ "list it", function()
		local err, names = async.AsyncListFiles(nil, "", mask)
		return err == nil and joined(names) == name
	end },
	{ "a missing file gives an error text", function()
		return type(async.AsyncFileToString(nil, name .. ".none")) == "string"
	end },
	{ "the obstacle query refuses fewer than three arguments, reporting it", function()
		local err = async.AsyncIntersectCylinderWithObstacles(nil, point(0, 0, 0), point(1000, 0, 0))
		local reports = take_reported_errors()
		return err == "bad params" and #reports == 1
			and reports[1]:find("ORB::AsyncIntersectCylinderWithObstacles::ReadParams", 1, true) ~= nil
	end },
	{ "the obstacle query without a world finds nothing", function()
		return select("#", async.AsyncIntersectCylinderWithObstacles(nil, point(0, 0, 0), point(1000, 0, 0), 50)) == 0
	end },
	{ "run a command and capture both outputs", function()
		local err, exit, out, errout = async.AsyncExec(nil, "printf out; printf err >&2; exit 3", nil, nil, true)
		return err == nil and exit == 3 and out == "out" and errout == "err"
	end },
}
for _, case in ipairs(sync_cases) do
	local ok, result = pcall(case[2])
	check(ok and result, case[1], not ok and result or nil)
end

-- Each case: label, starter (returns the starter's nil and id), check of the delivered results.
-- A delivery starts the next case, so the file operations see each other's effects in order.
local chain = {
	{ "append at the end",
		function() return async.AsyncStringToFile(true, name, "four\n", -1) end,
		function(...) return select("#", ...) == 0 end },
	{ "read the lines after the append",
		function() return async.AsyncFileToString(true, name, nil, nil, "lines") end,
		function(err, lines) return err == nil and joined(lines) == "one,two,,three,four" end },
	{ "list with sizes",
		function() return async.AsyncListFiles(true, "", mask, "size") end,
		function(err, names) return err == nil and joined(names) == name and joined(names.size) == "21" end },
	{ "run a command",
		function() return async.AsyncExec(true, "printf hi", nil, nil, true) end,
		function(err, exit, out, errout) return err == nil and exit == 0 and out == "hi" and errout == nil end },
	{ "delete the file",
		function() return async.AsyncFileDelete(true, name) end,
		function(...) return select("#", ...) == 0 end },
}
local pending, delivered = {}, 0
local function start(i)
	local case = chain[i]
	if not case then
		return
	end
	local err, id = case[2]()
	if id then
		pending[id] = i
	else
		check(false, case[1] .. " (not started)", err)
	end
end

-- Errors raised here would be lost in the drain: failures are counted instead.
function AsyncOpDone(id, ...)
	local i = pending[id]
	pending[id] = nil
	if not i then
		check(false, "delivery of an unknown operation", id)
		return
	end
	delivered = delivered + 1
	local ok, result = pcall(chain[i][3], ...)
	check(ok and result, chain[i][1], not ok and result or joined((...)))
	start(i + 1)
end
start(1)

-- Called by the host once every operation has been delivered.
return function()
	-- Whatever failed above, no file of this run stays behind.
	async.AsyncFileDelete(nil, name)
	local err, left = async.AsyncListFiles(nil, "", mask)
	check(err == nil and #left == 0, "the file is gone", err)
	check(delivered == #chain, "every asynchronous case delivered", delivered)
	tally.done(" case(s) failed")
end
