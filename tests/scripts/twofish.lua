-- The cipher object as a script sees it: the table twofish, its cipher and key objects, results and reports.
local tally = require("lib.check").tally()
local check = tally.check
local function reports()
	return table.concat(take_reported_errors(), "|")
end
local function hex(s)
	return (s:gsub(".", function(c) return string.format("%02X", c:byte()) end))
end

local registry = debug.getregistry()
check(type(twofish) == "table" and registry.twofish_cipher == twofish and twofish.__index == twofish,
	"twofish is the cipher type's metatable and its own __index")
check(type(registry.twofish_key) == "table" and next(registry.twofish_key) == nil, "the key type has no methods")

-- A published vector: the zero 128-bit key encrypts the zero block to 9F58...; only the first
-- 16 bytes of a longer key string make the key.
local zero = string.rep("\0", 16)
local k128 = twofish.key(zero .. "ignored beyond the key bits", 128)
local ecb = twofish.cipher("ecb")
check(getmetatable(ecb) == twofish and getmetatable(k128) == registry.twofish_key, "object types")
local err, data = ecb:encrypt(k128, zero)
check(err == nil and #data == 32 and hex(data:sub(1, 16)) == "9F589F5CF6122C32B6BFEC2F2AE8C35A", "ecb vector")
check(twofish.key(zero, "128") ~= nil, "bits as numeric text")

-- Round trips in every mode, called as methods and as fields of twofish, with lengths around
-- the block size and plaintexts that end in zero bytes.
local key = twofish.key(string.rep("secret key bytes", 2))
local messages = {"", "a", string.rep("x", 15), string.rep("y", 16), string.rep("z", 17), "tail\0\0", string.rep("\0", 32)}
for _, mode in ipairs{"", "ecb", "cbc", "cfb1"} do
	local enc, dec = twofish.cipher(mode), twofish.cipher(mode)
	for i, plain in ipairs(messages) do
		local e1, ct = enc:encrypt(key, plain)
		local expected = mode == "cfb1" and #plain or #plain - #plain % 16 + 16
		check(e1 == nil and #ct == expected, mode .. " length of message " .. i)
		local e2, back = twofish.decrypt(dec, key, ct)
		check(e2 == nil and back == plain, mode .. " round trip of message " .. i)
	end
end
check(twofish.cipher().encrypt == twofish.encrypt, "methods through __index")

-- The default mode is cbc: equal messages encrypt differently as the chain moves on, while ecb
-- repeats itself.
local cbc, default = twofish.cipher(), twofish.cipher("cbc")
local _, c1 = cbc:encrypt(key, "same")
local _, c2 = cbc:encrypt(key, "same")
local _, d1 = default:encrypt(key, "same")
local _, e1 = ecb:encrypt(key, "same")
local _, e2 = ecb:encrypt(key, "same")
check(c1 == d1 and c1 ~= c2 and e1 == e2, "chaining")
check(twofish.cipher():decrypt(key, c2) == "decrypt fail", "the second message alone does not decrypt")
check(twofish.cipher():decrypt(twofish.key(string.rep("another key here", 2)), c1) == "decrypt fail",
	"another key")
check(twofish.cipher():decrypt(key, c1 .. "x") == "bad data", "a closed form whose length is not whole blocks")
local _, odd = twofish.cipher("cfb1"):decrypt(key, string.rep("q", 17))
check(#odd == 17, "cfb1 takes any length")
check(reports() == "", "results of the cipher are not reported")

-- Failures of the key: reported under the binding name, nil returned.
local keyCases = {
	{string.rep("k", 20), 192, "l_tf_new_key: len >= key_bits / 8"},
	{string.rep("k", 31), nil, "l_tf_new_key: len >= key_bits / 8"},
	{string.rep("k", 32), 100, "l_tf_new_key: key_bits == 128 || key_bits == 192 || key_bits == 256"},
}
for i, c in ipairs(keyCases) do
	check(twofish.key(c[1], c[2]) == nil and reports() == c[3], "key case " .. i)
end
check(not pcall(twofish.key) and not pcall(twofish.key, {}), "the key string is required")
local ok, msg = pcall(twofish.cipher, "ofb")
check(not ok and msg:find("invalid option 'ofb'", 1, true), "an unknown mode raises")

-- Bad arguments of encrypt and decrypt: a reason reported, a text returned.
local c = twofish.cipher()
local argCases = {
	{"encrypt", {}, key, "x", "bad cipher", "l_tf_encrypt: cipher"},
	{"encrypt", c, c, "x", "bad key", "l_tf_encrypt: key"},
	{"encrypt", c, key, {}, "bad data", "l_tf_encrypt: data"},
	{"decrypt", key, key, "x", "bad cipher", "l_tf_decrypt: cipher"},
	{"decrypt", c, newproxy(), "x", "bad key", "l_tf_decrypt: key"},
	{"decrypt", c, key, nil, "bad data", "l_tf_decrypt: data"},
}
for i, a in ipairs(argCases) do
	local result, extra = twofish[a[1]](a[2], a[3], a[4])
	check(result == a[5] and extra == nil and reports() == a[6], "argument case " .. i)
end
-- A userdata of another kind given the cipher's metatable is still no cipher.
local foreign = newproxy()
debug.setmetatable(foreign, twofish)
check(twofish.encrypt(foreign, key, "x") == "bad cipher" and reports() == "l_tf_encrypt: cipher",
	"a foreign userdata")

tally.done(" case(s) failed")
