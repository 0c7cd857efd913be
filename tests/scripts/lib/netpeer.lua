-- What the two remote-call peer scripts share: the values each side sends, their canonical text and running hash, the cipher key and the pump with its time limit.
local M = {}

-- Raises (the engine's assert only reports) so that a failure ends the run.
function M.need(cond, what)
	if not cond then error(what, 2) end
	return cond
end
local need = M.need

M.calls = 1000
M.key = "a shared thirty-two byte key ..."
M.maxbuffer = 16384
-- Seconds a peer waits for the other before it gives up.
M.limit = 30

-- The value side ("client" or "server") sends in call i: integers of every size, strings short
-- and long (a long one spans several receives), booleans, nil and nested tables. Script numbers
-- are 32-bit integers: the generator stays well inside them.
function M.value(side, i)
	local seed = (i * 7919 + (side == "client" and 17 or 911)) % 65536
	local function next()
		seed = (seed * 1103 + 12345) % 65536
		return seed
	end
	local kind = i % 7
	if i % 97 == 0 then
		return string.rep(side .. i .. ";", 400)
	elseif kind == 0 then
		return next() * 30000 - 1000000000
	elseif kind == 1 then
		return side .. ":" .. string.rep(string.char(65 + next() % 26), next() % 40)
	elseif kind == 2 then
		return next() % 2 == 0
	elseif kind == 3 then
		return {i, -i, name = side, flag = false, inner = {next() % 1000, list = {1, 2, 3}}}
	elseif kind == 4 then
		return 2147483647 - i
	elseif kind == 5 then
		return nil
	end
	return {[1] = "one", [3] = "three", [side] = i, ["\0bin\255"] = string.char(0, 1, 254, 255)}
end

-- A text that is the same for equal values, whatever order a table's pairs come in.
function M.text(v)
	local t = type(v)
	if t == "table" then
		local keys = {}
		for k in pairs(v) do keys[#keys + 1] = k end
		local parts = {}
		for n, k in ipairs(keys) do parts[n] = M.text(k) .. "=" .. M.text(v[k]) end
		table.sort(parts)
		return "{" .. table.concat(parts, ",") .. "}"
	elseif t == "string" then
		return string.format("%q", v)
	end
	return t .. ":" .. tostring(v)
end

-- The hash of both sides' values in call order, as either side computes it: its own values as
-- it made them, the other's as they arrived.
function M.hasher()
	local h = {parts = {}}
	function h.add(i, client, server)
		h.parts[i] = M.text(client) .. "|" .. M.text(server)
	end
	function h.value()
		local acc = 0
		for i = 1, M.calls do
			acc = xxhash(acc, h.parts[i] or "missing")
		end
		return tostring(acc)
	end
	return h
end

-- The socket tables by record, the handler errors seen, and one round of the pump.
M.sockets = {}
M.errors = {}
function M.onerror(e)
	M.errors[#M.errors + 1] = tostring(e)
	return e
end
function M.pump(ms)
	local err = sockProcess(ms, M.sockets, "OnAccept", "OnConnect", "OnDisconnect", "OnReceive", M.onerror)
	need(err == nil, "sockProcess: " .. tostring(err))
	need(#M.errors == 0, "handler error: " .. tostring(M.errors[1]))
end

-- Pumps until done() holds; raises after the time limit.
function M.pumpUntil(done, what)
	local start = os.time()
	while not done() do
		need(os.time() - start <= M.limit, "timed out waiting for " .. what)
		M.pump(10)
	end
end

-- Deletes every socket of the map: nothing is left for the process's end.
function M.closeAll()
	for rec in pairs(M.sockets) do sockDelete(rec) end
	M.sockets = {}
end

-- A message socket's table, its record in the map.
function M.socket(t, rec)
	t[true] = rec or sockNew()
	M.sockets[t[true]] = t
	need(sockSetOption(t, "message", true) == nil)
	need(sockSetOption(t, "maxbuffer", M.maxbuffer) == nil)
	return t
end

return M
