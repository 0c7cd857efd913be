local function c() error("deep") end
local function b() c() end
b()
print("after")
