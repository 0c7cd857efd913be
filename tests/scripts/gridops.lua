-- The grid operators as scripts see them: a table of expressions and the cells they leave.
local check = require("lib.check").check

local function G(bits, side, vals, scale)
    local g = grid(side, bits)
    for i = 1, #vals do
        local k = i - 1
        g:set(k % side, (k - k % side) / side, vals[i], scale or 1)
    end
    return g
end
local function C(g, scale)
    local s = ""
    local n = g:size()
    for k = 0, n * n - 1 do
        s = s .. (k > 0 and "," or "") .. g:get(k % n, (k - k % n) / n, scale or 1)
    end
    return s
end

local cases = {
    {"Int8 100 + 100", function() return C(G(8, 1, {100}) + G(8, 1, {100})) end, "-56"},
    {"Int16 30000 + 30000", function() return C(G(16, 1, {30000}) + G(16, 1, {30000})) end, "-5536"},
    {"scaled Int16 product", function() local a = G(16, 1, {-32768}) return C(a:mul_i(a, 4, 3)) end, "0"},
    {"bit algebra", function()
        local a, b = G(1, 2, {1, 1, 0, 0}), G(1, 2, {1, 0, 1, 0})
        return C(a + b) .. " " .. C(a - b) .. " " .. C(a * b) .. " " .. C(a + 5) .. " " .. C(a + (-1))
    end, "1,1,1,0 0,1,1,0 1,0,0,0 1,1,1,1 0,0,1,1"},
    {"Float32 21 / 7", function() return C(G(32, 1, {21}) / G(32, 1, {7}), 10000000) end, "30000002"},
    {"Int8 + Float32", function()
        return C(G(8, 1, {0}) + G(32, 1, {200})) .. " " .. C(G(8, 1, {0}) + G(32, 1, {-200}))
    end, "127 -127"},
    {"max_i and min_i with numbers", function()
        return C(G(8, 1, {1}):max_i(200)) .. " " .. C(G(16, 1, {1}):min_i(-40000))
    end, "-56 25536"},
    {"muldiv", function() return C(G(8, 1, {100}):muldiv(3, 2)) .. " " .. C(G(16, 1, {30000}):muldiv(3, 2)) end,
     "-106 -20536"},
    {"paint", function()
        return C(grid(1):paint(150), 100) .. " " .. C(grid(1, 16):paint(150)) .. " " .. C(grid(1, 8):paint(150)) ..
            " " .. C(grid(1, 1):paint(150))
    end, "150 150 -106 1"},
    {"invmul of bits", function() return C(G(1, 2, {1, 0, 1, 0}):invmul(G(1, 2, {1, 1, 0, 0}))) end, "0,1,0,0"},
    {"normalize", function()
        local g, lo, hi = G(16, 2, {0, 10, 20, 50}):normalize()
        return C(g) .. " " .. lo .. " " .. hi
    end, "0,20,40,100 0 50"},
    {"repack", function()
        local g, bits = G(32, 2, {-150, 30070}, 100):repack(8)
        return C(g) .. " " .. bits
    end, "-1,127,0,0 32"},
}
for _, c in ipairs(cases) do
    local got = c[2]()
    check(got == c[3], c[1] .. ": " .. got)
end
check(G(8, 1, {1}) < G(8, 1, {2}), "less than builds a grid and is true")
check(5 + grid(1) == nil, "a number first gives nil")
-- Each bad-argument case above reports once and returns its neutral result.
local nReports = #take_reported_errors()
assert(nReports == 1, "1 reports expected, got " .. nReports)
print("gridops ok")
