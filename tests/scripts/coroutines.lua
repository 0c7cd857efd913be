-- The core coroutine helpers and globals of a new script state, as a table of cases.
local function never_started() end
local cases = {
	{ "main state cannot yield", function() return canyield() == false end },
	{ "coroutine can yield", function()
		return coroutine.wrap(function() return canyield() end)() == true
	end },
	{ "pcall inside a coroutine cannot yield", function()
		return coroutine.wrap(function() local _, r = pcall(canyield) return r end)() == false
	end },
	{ "Sleep hands its arguments to the resumer", function()
		local co = coroutine.create(function() Sleep(10, "x") return "done" end)
		local ok, n, s = coroutine.resume(co)
		return ok and n == 10 and s == "x" and coroutine.status(co) == "suspended"
	end },
	{ "Sleep with a negative time returns at once", function()
		return coroutine.wrap(function() Sleep(-1) return "back" end)() == "back"
	end },
	{ "not started is not dead", function()
		return is_coroutine_dead(coroutine.create(never_started)) == false
	end },
	{ "suspended is not dead", function()
		local co = coroutine.create(function() coroutine.yield() end)
		coroutine.resume(co)
		return is_coroutine_dead(co) == false
	end },
	{ "returned is dead", function()
		local co = coroutine.create(never_started)
		coroutine.resume(co)
		return is_coroutine_dead(co) == true
	end },
	{ "died with an error is dead", function()
		local co = coroutine.create(function() local t = nil return t.x end)
		coroutine.resume(co)
		return is_coroutine_dead(co) == true
	end },
	{ "itself is not dead", function()
		return coroutine.wrap(function() return is_coroutine_dead(coroutine.running()) end)() == false
	end },
	{ "resumer is not dead", function()
		local outer
		outer = coroutine.create(function()
			return coroutine.wrap(function() return is_coroutine_dead(outer) end)()
		end)
		local ok, r = coroutine.resume(outer)
		return ok and r == false
	end },
	{ "a non-coroutine argument raises", function()
		local ok, err = pcall(function() return is_coroutine_dead(5) end)
		return not ok and err:find("bad argument #1 to 'is_coroutine_dead' (coroutine expected)", 1, true) ~= nil
	end },
	{ "memory globals", function()
		return GetAllocationsCount() == 0 and select("#", LuaDebugAllocator()) == 0
	end },
	{ "libraries that are not opened", function() return math == nil end },
	{ "the engine's own io and os", function() return type(io.listfiles) == "function" and type(os.exec) == "function" end },
	{ "Platform table", function() return Platform.pc and Platform.developer == false end },
}
local tally = require("lib.check").tally()
for _, case in ipairs(cases) do
	local ok, result = pcall(case[2])
	tally.check(ok and result, case[1], not ok and result or nil)
end
tally.done(" case(s) failed")
