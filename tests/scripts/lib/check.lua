-- The script tests' checks, loaded with require("lib.check"): check raises at the first failure, a tally prints every failure and raises once at the end.
local M = {}

local function failure(what, detail)
	return "failed: " .. what .. (detail ~= nil and (": " .. tostring(detail)) or "")
end

-- check(cond, what [, detail]): raises "failed: <what>" at the caller's line when cond is false.
function M.check(cond, what, detail)
	if not cond then error(failure(what, detail), 2) end
end

-- A tally: its check(cond, what [, detail]) prints "FAILED: <what>[: <detail>]" and counts, so a
-- script runs every case; done(text) then raises "<count><text>" when any failed.
function M.tally()
	local failed = 0
	local t = {}
	function t.check(cond, what, detail)
		if not cond then
			print("FAILED: " .. failure(what, detail):sub(#"failed: " + 1))
			failed = failed + 1
		end
	end
	function t.done(text)
		assert(failed == 0, failed .. text)
	end
	return t
end

return M
