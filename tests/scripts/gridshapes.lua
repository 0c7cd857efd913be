-- The geometry, numeric-map and neighbourhood grid methods as scripts see them under the full registration: a table of expressions, the cells they leave and the report each makes.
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
local function U(n, v, s)
    local t = {}
    for i = 1, n * n do t[i] = v end
    return G(32, n, t, s)
end
local NINE = {1, 2, 3, 4, 5, 6, 7, 8, 9}

-- {what, expression, result, report ("" for none)}
local cases = {
    {"Int16 n -> 2n - 1", function() return C(G(16, 2, {-3, -6, 10, 20}):resize(3)) end, "-3,-4,-6,3,5,7,10,15,20", ""},
    {"Int8 resize", function() return tostring(G(8, 2, {1}):resize(3)) end, "nil",
     "ORB::lua_GridResize: Grid resize failed"},
    {"box downsampling to 3", function() return tostring(grid(6):resize(3, false)) end, "nil",
     "ORB::lua_GridResize: Grid resize failed"},
    {"rotate by 0", function()
        local r = ""
        for _, bits in ipairs({1, 8, 16, 32}) do
            local g = G(bits, 3, {1, 0, 1, 1, 0, 1, 0, 1, 1})
            r = r .. tostring(C(g:rotate(0)) == C(g))
        end
        return r
    end, "truetruetruetrue", ""},
    {"toroidal crop", function() return C(G(16, 3, NINE):crop(2, 0, 3)) end, "3,1,2,6,4,5,9,7,8", ""},
    {"crop of side 0", function() return tostring(grid(0):crop(0, 0, 2)) end, "nil", "ORB::lua_GridCrop: gSrc->m_uSize > 0"},
    {"Int8 frame 300", function() return C(grid(3, 8):frame(1, 300)) end, "44,44,44,44,0,44,44,44,44", ""},
    -- Reflected once, then clamped: far right and far down (after the reflection of far up).
    {"perturb out of range", function() return C(G(32, 2, {1, 2, 3, 4}):perturb(U(2, 9), U(2, -9), 1000)) end,
     "3,3,3,3", ""},
    {"neighbour differences undone", function()
        local r = ""
        for _, bits in ipairs({8, 16}) do
            local g = G(bits, 3, {100, -100, 5, 7, 127, -128, 0, 1, -2})
            local d = g:ApplyNeighbourDiff(true)
            d:ApplyNeighbourDiff_i(false)
            r = r .. tostring(C(d) == C(g))
        end
        return r
    end, "truetrue", ""},
    {"identity filter", function() local g = G(32, 3, NINE) return tostring(C(g:filter({0, 0, 0, 0, 1, 0, 0, 0, 0})) == C(g)) end,
     "true", ""},
    {"short kernel", function() return tostring(grid(3):filter({1, 1})) end, "nil", "ORB::lua_GridFilter: kernel has 9 numbers"},
    {"dilate one cell", function() return C(G(1, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}):dilate()) end,
     "0,0,0,0,0,0,1,1,1,0,0,1,1,1,0,0,1,1,1,0,0,0,0,0,0", ""},
    -- On side 2 the 3 x 3 window holds the other column and row twice.
    {"masked blur", function() return C(G(32, 2, {2, 4, 6, 8}):blur(1, G(32, 2, {1, 1})), 10) end, "33,27,60,80", ""},
    {"Int16 sqrt", function() return C(G(16, 2, {30000, -7, 0, 4}):sqrt()) end, "173,-1,0,2", ""},
    {"Float32 reciproc", function() return C(G(32, 2, {4, 1, 2, 8}):reciproc(100, 100, false), 100) end, "25,100,50,13", ""},
    {"Int16 reciproc of 0", function() return C(G(16, 2, {0, 7}):reciproc()) end, "0,14,0,0", ""},
    {"level", function() return G(32, 2, {0, 0, 1, 1}):level(50) .. " " .. G(32, 3, NINE):level(100) end, "100 900", ""},
    {"fraction", function()
        local g = G(32, 4, {50, 50, 50, 50, 50, 50, 50, 50}, 100)
        return g:fraction(50) .. " " .. g:fraction(40, 60) .. " " .. g:fraction(51)
    end, "50 50 0", ""},
    {"offset", function() return C(G(32, 2, {1, 2, 3, 4}):offset(1, 0)) .. " " .. C(G(32, 2, {1, 2, 3, 4}):offset(-3, 0)) end,
     "2,1,4,3 2,1,4,3", ""},
    {"gradient after a report", function() return grid(2, 8):gradient(0, 0) end, "",
     "ORB::lua_GridGradient: gSrc->m_packing == TAV::Float32 || gSrc->m_packing == TAV::Int16"},
    {"orientation radius clamp", function() return C(G(1, 3, {0, 1, 0, 0, 1, 0, 0, 1, 0}):orientation(9)) end,
     "0,90,0,0,90,0,0,90,0", ""},
}
for _, c in ipairs(cases) do
    local got = c[2]()
    check(got == c[3], c[1] .. ": " .. got)
    local reports = take_reported_errors()
    check(table.concat(reports, "|") == c[4], c[1] .. " reports " .. table.concat(reports, "|"))
end
print("gridshapes ok")
