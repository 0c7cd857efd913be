-- The other side of the two-process remote-call test: connects to the server's loopback port (trying again while the server starts), makes its calls in bursts, checks the answers and prints the hash of both sides' values.
local peer = require("lib.netpeer")
local need = peer.need

local port = tonumber((...))
need(port, "usage: net_client.lua PORT")

local hash = peer.hasher()
local received, connected, hungUp = 0, false, false
local client = peer.socket({})

local refused = false
function client:OnConnect(err)
	if err == "no connection" then
		refused = true
		return
	end
	need(err == nil, "connect: " .. tostring(err))
	connected = true
end
function client:OnDisconnect()
	hungUp = true
end
function client:rpcValue(i, value, secret)
	received = received + 1
	need(i == received, "answer " .. tostring(i) .. " out of order")
	local err, text = sockDecrypt(self, secret)
	need(err == nil and text == "server secret " .. i, "decrypted field of answer " .. i)
	hash.add(i, peer.value("client", i), value)
end

need(sockEncryptionKey(client, peer.key) == nil)
-- The server may not listen yet: a refused connect is tried again a little later.
need(sockConnect(client, 5000, "127.0.0.1", port) == nil)
peer.pumpUntil(function()
	if refused then
		refused = false
		peer.pump(100)
		need(sockConnect(client, 5000, "127.0.0.1", port) == nil)
	end
	return connected
end, "the connection")

-- Bursts of calls sent without pumping between them travel joined in the stream; the long
-- strings among the values are split over several receives.
local burst = 50  -- a divisor of the number of calls
for first = 1, peer.calls, burst do
	for i = first, first + burst - 1 do
		local _, secret = sockEncrypt(client, "client secret " .. i)
		need(sockSend(client, "rpcValue", i, peer.value("client", i), secret) == nil)
	end
	peer.pump(0)
end
peer.pumpUntil(function() return received == peer.calls end, "the answers")

local value = hash.value()
need(sockSend(client, "rpcDone", value) == nil)
need(sockDisconnect(client, true) == nil)
peer.pumpUntil(function() return hungUp end, "the hang-up")
print("hash " .. value)
peer.closeAll()
