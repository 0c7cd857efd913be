-- One side of the two-process remote-call test: listens on the loopback port it is given, answers each call of the client with its own value and prints the hash of both sides' values.
local peer = require("lib.netpeer")
local need = peer.need

local port = tonumber((...))
need(port, "usage: net_server.lua PORT")
local server = peer.socket({})
local err = sockListen(server, "127.0.0.1", port, 0)
need(err == nil, "sockListen: " .. tostring(err))

local hash = peer.hasher()
local received, finished, gone = 0, nil, false
local conn

function server:OnAccept(rec)
	need(conn == nil, "a second connection")
	conn = peer.socket({}, rec)
	need(sockEncryptionKey(conn, peer.key) == nil)
	function conn:rpcValue(i, value, secret)
		received = received + 1
		need(i == received, "call " .. tostring(i) .. " out of order")
		local err, text = sockDecrypt(self, secret)
		need(err == nil and text == "client secret " .. i, "decrypted field of call " .. i)
		local mine = peer.value("server", i)
		hash.add(i, value, mine)
		local _, reply = sockEncrypt(self, "server secret " .. i)
		need(sockSend(self, "rpcValue", i, mine, reply) == nil)
	end
	function conn:rpcDone(clientHash)
		finished = clientHash
	end
	function conn:OnDisconnect(reason)
		gone = true
	end
	return conn
end

peer.pumpUntil(function() return finished ~= nil end, "the client's calls")
need(received == peer.calls, "calls received: " .. received)
peer.pumpUntil(function() return gone end, "the client to hang up")
print("hash " .. hash.value())
need(finished == hash.value(), "the client's hash " .. tostring(finished) .. " differs")
peer.closeAll()
