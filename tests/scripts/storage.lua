-- Storage through the script host, set up as the game's start-up sets it up: a zlib-coded file reads back decoded, a pack made by AsyncPack unpacks, and a pack mounts and unmounts.
local tally = require("lib.check").tally()
local check = tally.check

-- Two builds may run this script at once in the same folder: the names are this run's own.
local _, code, pid = async.AsyncExec(nil, "echo $$", nil, nil, true)
assert(code == 0 and pid and pid:match("%d+"), "AsyncExec cannot run a shell")
local base = "storage-" .. pid:match("%d+")
local source, coded, pack, unpacked, mount = base .. ".txt", base .. ".z", base .. ".qpk", base .. "-out", base .. "-mnt"
local text = string.rep("engine storage round trip\n", 400)

local cases = {
	{ "write a file with the zlib codec", function()
		return select("#", async.AsyncStringToFile(nil, coded, text, nil, nil, "zlib")) == 0
	end },
	{ "it reads back decoded", function()
		local err, back = async.AsyncFileToString(nil, coded)
		return err == nil and back == text, err
	end },
	{ "its stored bytes are coded and smaller", function()
		local err, raw = async.AsyncFileToString(nil, coded, nil, nil, nil, true)
		return err == nil and raw ~= text and #raw < #text, err
	end },
	{ "write a plain file to pack", function()
		return select("#", async.AsyncStringToFile(nil, source, text)) == 0
	end },
	{ "pack it", function()
		local err = async.AsyncPack(nil, pack, { source })
		return err == nil, err
	end },
	{ "unpack it", function()
		local err, written = async.AsyncUnpack(nil, pack, unpacked)
		return err == nil and type(written) == "table" and #written == 1, err
	end },
	{ "the unpacked file is the original", function()
		local err, back = async.AsyncFileToString(nil, unpacked .. "/" .. source)
		return err == nil and back == text, err
	end },
	{ "mount the pack", function()
		local err = async.AsyncMountPack(nil, mount, pack)
		return err == nil, err
	end },
	{ "read through the mount", function()
		local err, back = async.AsyncFileToString(nil, mount .. "/" .. source)
		return err == nil and back == text, err
	end },
	{ "unmount it", function()
		local err = async.AsyncUnmount(nil, mount)
		return err == nil, err
	end },
	{ "the mount is gone", function()
		return type(async.AsyncFileToString(nil, mount .. "/" .. source)) == "string"
	end },
}
for _, case in ipairs(cases) do
	local ok, result, detail = pcall(case[2])
	check(ok and result, case[1], ok and detail or result)
end

for _, name in ipairs({ source, coded, pack, unpacked .. "/" .. source, unpacked }) do
	async.AsyncFileDelete(nil, name)
end
tally.done(" storage case(s) failed")
