-- One concatenation of 129 strings of 32 MB asks for more than any single allocation may take.
local s = string.rep("x", 2 ^ 25)
local f = loadstring("local s = ... return " .. string.rep("s .. ", 128) .. "s")
f(s)
