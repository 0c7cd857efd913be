-- Base utility globals as the script host registers them: class tests, property objects, raw values, text, random numbers, integer math and colours.
local check = require("lib.check").check
local function n(...) return select("#", ...) end
local INT_MIN = -2147483647 - 1

-- Class tests.
local obj = setmetatable({}, {__index = {class = "Unit", __ancestors = {Base = true, Odd = 7}}})
check(IsKindOf(obj, "Unit") == true, "IsKindOf own class")
check(IsKindOf(obj, "Base") == true, "IsKindOf ancestor")
check(IsKindOf(obj, "Odd") == 7, "IsKindOf gives the ancestors entry unchanged")
check(n(IsKindOf(obj, "Other")) == 1 and IsKindOf(obj, "Other") == nil, "missing ancestor: one nil")
check(n(IsKindOf({}, "Unit")) == 0, "no class field: no value")
check(IsKindOf({class = "Solo"}, "Solo") == true, "own class without __ancestors")
check(n(IsKindOf({class = "Solo"}, "X")) == 0, "no __ancestors table: no value")
check(n(IsKindOf(obj)) == 0 and n(IsKindOf(obj, 5)) == 0, "wrong arguments: no value")
local a, b = {class = "X"}, {class = "Y", __ancestors = {Z = true, W = false}}
check(FindFirstIsKindOf({1, a, b}, "Z") == b, "FindFirstIsKindOf skips a number")
check(FindFirstIsKindOf({a, b}, "X") == a, "FindFirstIsKindOf by class")
check(n(FindFirstIsKindOf({b}, "W")) == 0, "a false ancestors entry does not qualify")
check(n(FindFirstIsKindOf({}, "X")) == 0, "empty list: nothing")
check(ObjectClass(obj) == "Unit" and n(ObjectClass(5)) == 0 and n(ObjectClass({})) == 0, "ObjectClass")

-- Property objects.
PropertyGetMethod = {color = "GetColor"}
PropertySetMethod = {color = "SetColor"}
local Class = {size = 3}
function Class.GetColor(self) return "red", "extra" end
function Class.SetColor(self, v) rawset(self, "painted", v) return "ignored" end
local o = setmetatable({}, {__index = Class})
check(n(PropObjGetProperty(o, "color")) == 1 and PropObjGetProperty(o, "color") == "red", "getter, first result")
check(PropObjGetProperty(o, "size") == 3, "class default")
check(n(PropObjGetProperty(o, "none")) == 0, "absent everywhere: nothing")
check(n(PropObjSetProperty(o, "color", "blue")) == 0 and rawget(o, "painted") == "blue", "setter called")
PropObjSetProperty(o, "size", 5)
check(rawget(o, "size") == 5 and Class.size == 3, "class default: the object's own field is written")
PropObjSetProperty(o, "none", 1)
check(rawget(o, "none") == nil, "unknown property left unset")
check(PropObjHasMember(o, "size") == true and n(PropObjHasMember(o, "none")) == 0, "PropObjHasMember")
check(PropObjGetProperty(o) == nil, "wrong arguments give nil")
local c1, c2 = {}, {}
setmetatable(c1, {__index = c2})
setmetatable(c2, {__index = c1})
check(n(PropObjGetProperty(c1, "x")) == 0 and n(PropObjHasMember(c2, "x")) == 0, "an __index cycle returns")

-- Raw values.
check(LightUserDataValue(LightUserData(1234)) == 1234, "light userdata round trip")
check(LightUserDataValue(LightUserData(-1)) == -1, "negative light userdata")
check(n(LightUserData("x")) == 0 and n(LightUserDataValue(5)) == 0, "raw-value type checks")
for _, v in ipairs({LightUserData(4096), {}, print, coroutine.create(function() end), "s", 5, true}) do
    check(GetObjPtr(v) == 0, "GetObjPtr reads no memory of a " .. type(v))
end
check(GetObjPtr() == 0 and GetObjPtr(1, 2) == 0, "GetObjPtr argument count")
LightUserDataSetMetatable({__index = {kind = "light"}})
check(LightUserData(5).kind == "light", "shared light userdata metatable")
LightUserDataSetMetatable(nil)
check(getmetatable(LightUserData(5)) == nil, "metatable removed")

-- Text.
check(WcharToUtf8(0x20AC) == "\226\130\172" and WcharToUtf8(0) == "", "WcharToUtf8")
check(WcharToUtf8(0x1F600) == WcharToUtf8(0xF600), "WcharToUtf8 keeps 16 bits")
check(UnicodeEscapeCharactersToUtf8("a\\u0041b") == "aAb", "escape")
check(UnicodeEscapeCharactersToUtf8("x\\u004") == "x\\u004", "short escape copied")
local t, s = ExtractStrings('say "Hello" and "\\u0041" now')
check(#t == 2 and t[1] == "Hello" and t[2] == "A" and s == 'say "1" and "2" now', "ExtractStrings")
t, s = ExtractStrings('keep "" and "x\\"y"')
check(#t == 1 and t[1] == 'x\\"y' and s == 'keep "" and "1"', "empty pair kept, escaped quote")
t, s = ExtractStrings("no quotes")
check(next(t) == nil and s == "no quotes", "no quotes")
local t3, ok, err = ExtractStrings('a "x" b "y')
check(#t3 == 1 and t3[1] == "x" and ok == false and err == "malformed quotes", "malformed quotes")
check(NumToChars(0x41424344, 4) == "ABCD" and NumToChars(0x41424344, 2) == "CD", "NumToChars")
check(NumToChars(0x41424344, 5) == "" and NumToChars("1", 1) == "", "NumToChars failures")
check(CharsToNum("ABCDE") == CharsToNum("BCDE") and CharsToNum("") == 0, "CharsToNum")
check(CompareNumAndChars(0x4142, "AB") == true and CompareNumAndChars(0x4142, "") == false, "CompareNumAndChars")
check(CompareNumAndChars(0x4142, "\0AB") == true and CompareNumAndChars(0x4142, "AC") == false, "leading zero bytes")
check(compare({1, {2}}, {1, {2}}) and not compare({1}, {2}), "compare, full depth")
check(compare({1}, {2}, 1) and not compare({1}, {2}, 2) and compare({{1}}, {{2}}, 2), "compare depths")
check(not compare(setmetatable({}, {}), setmetatable({}, {})), "different metatables")
check(not compare({1, 2}, {1}) and not compare({1}, {1, 2}), "missing keys")
local ca, cb = {}, {}
ca.self, cb.self = ca, cb
check(compare(ca, cb), "cyclic tables compare")
local function chain(depth) local r = {} local c = r for _ = 1, depth do c.next = {} c = c.next end return r end
check(compare(chain(150), chain(150)), "deep but within the bound")
check(not compare(chain(300), chain(300)), "nesting past the bound differs")
check(StringToLuaCode('a"b\nc') == '"a\\"b\\nc"', "double-quoted literal")
check(StringToLuaCode("a\"b'c", true) == "'a\"b\\'c'", "single-quoted literal")
check(StringToLuaCode("\0\r\26\\") == '"\\000\\r\\026\\\\"', "special bytes")
check(StringToLuaCode({}) == '""' and StringToLuaCode(12) == '"12"', "non-text arguments")
check(TableStrlen({"abc", 12, {}}) == 5 and TableStrlen(5) == 0, "TableStrlen")
check(GetStack():find("--- end of stack", 1, true), "GetStack")
check(GetStack(0, false, ">>"):find(">>", 1, true), "GetStack prefix")
check(not pcall(GetStack, 0, false, {}), "GetStack with a table prefix raises")
check(MatchWildcard("Readme.TXT", "*.txt") == true and MatchWildcard("ab", "a?c") == false, "MatchWildcard")
check(MatchWildcard(1, "x") == nil, "MatchWildcard wrong argument")
check(n(ConsolePrint("x")) == 0 and n(OutputDebugString({})) == 0, "outputs return nothing")

-- Random numbers.
local nx, v = BraidRandom()
check(nx == 745567110 and v == 745567110, "BraidRandom of seed 0")
local nx2, v2 = BraidRandom(nx)
local nx3, v3 = BraidRandom(nx)
check(nx2 == nx3 and v2 == v3 and v2 >= 0, "braid step is deterministic")
check(select(2, BraidRandom(0, 0)) == 0 and BraidRandom(0, -3) == 745567110, "range 0 or below")
check(select(2, BraidRandom(0, 7)) == 745567110 % 7, "range")
check(n(BraidRandom("x")) == 1 and BraidRandom("x") == 0, "BraidRandom wrong seed")
check(SyncRand(0) == 0 and SyncRand(-1) == 0 and SyncRand("5") == 0, "SyncRand failures")
local r = AsyncRand(10)
check(r >= 0 and r < 10, "AsyncRand range")

-- Integer math.
check(abs(-5) == 5 and abs(INT_MIN) == INT_MIN, "abs")
check(sqrt(17) == 4 and sqrt(-1) == 0, "sqrt")
check(round(7, 3) == 6 and round(8, 3) == 9 and round(-5, 10) == -10 and round(5, 0) == 5, "round")
check(round(2147483647, 2) == INT_MIN, "round wraps at the end of the range")
check(Min(3, 1, 2) == 1 and Max(3, 1, 2) == 3 and Min() == 0 and Min(3, "x") == 0, "Min and Max")
check(Clamp(5, 1, 3) == 3 and Clamp(0, 1, 3) == 1 and Clamp(5, 4, 2) == 2 and Clamp("2", 1, 3) == 2, "Clamp")
check(not pcall(Clamp, "a", 1, 2), "Clamp raises")
check(sin(5400) == 4096 and cos(0) == 4096 and select(2, sincos(5400)) == 0, "sines")
check(asin(4095) == 5324 and asin(4096) == 5400 and acos(-4096) == 10800, "arc sines")
check(atan(1, 0) == 5400 and atan(0, 0) == 0, "atan")
check(AngleNormalize(10800) == 10800 and AngleNormalize(-10800) == 10800, "AngleNormalize half turn")
check(AngleNormalize(21601) == 1 and AngleNormalize(-32400) == 10800, "AngleNormalize reduction")
check(band(5) == 5 and bor() == 0 and bnot(nil) == -1 and band(0xF0, "60") == 48, "band bor bnot")
check(bxor(6, 3) == 5 and maskset(0xFF, 0x0F, 0x05) == 0xF5, "bxor maskset")
check(shift(1, 31) == INT_MIN and shift(1, 32) == 1 and shift(INT_MIN, -31) == 1, "shift")
check(shift(5, "x") == 5 and shift(8, -32) == 8, "shift count")
check(xor(1, nil) == true and xor(1, 2) == false and xor(nil, false) == false, "xor")
check(IsFlagSet(6, 2) == true and IsFlagSet(6, 1) == false and IsFlagSet(6) == false, "IsFlagSet")
check(FlagSet(1, 2, 4) == 7 and FlagClear(7, 1, 4) == 2, "FlagSet FlagClear")
check(GetEloRatingChange(0, 0, 0, 32) == 160, "Elo 160")
check(GetEloRatingChange(400, 0, 0, 1) == 1 and GetEloRatingChange(-800, 0, 0, 1) == 10, "Elo exponents")
check(GetEloRatingChange(0, 0, 0, 268435456) == 1342177280, "Elo factor 2^28")
check(GetEloRatingChange(0, 0, 0, 2147483647) == 2147483647, "Elo saturates")
check(GetEloRatingChange(0, 0, 0, "x") == 5, "Elo factor not a number counts as 1")

-- Colours.
check(RGB(300, -5, 128) == -65408 and RGBA(1, 2, 3, 4) == 0x04010203, "RGB")
local cr, cg, cb2, ca2 = GetRGBA(RGB(1, 2, 3))
check(cr == 1 and cg == 2 and cb2 == 3 and ca2 == 255, "GetRGBA of an opaque colour")
check(n(GetRGB(0x123456)) == 3 and GetRGB("x") == nil, "GetRGB")
check(SetA(RGB(0x11, 0x22, 0x33), 0) == 0x00112233 and SetR(0, 999) == 0xFF0000, "SetA SetR")
check(InterpolateRGB(0, -1, 1, 2) == 0x7F7F7F7F and InterpolateRGB(5, 9, 1, 0) == 9, "InterpolateRGB")
check(InterpolateRGB(0, 0x10, 2000000000, 1) == 0, "InterpolateRGB multiplies in 64 bits")

-- Interpolation and easing on numbers.
check(Interpolate(0, 10, 1, 3) == 3 and Interpolate(0, 10, 2, 3) == 7, "Interpolate rounding")
check(Interpolate(0, 10, 1, 0) == 10 and Interpolate(0, 10, 6, 3) == 20, "Interpolate ends")
check(n(Interpolate("abc", 1, 2, 3)) == 0 and Interpolate(4, 1, 2) == 0 and Interpolate(4, 1, "x", 3) == 4, "Interpolate failures")
check(EaseCoeff(0, 5, 10) == 5 and EaseCoeff(11, 5, 10) == 10 and EaseCoeff(10, 5, 10) == 0, "EaseCoeff")
check(HermiteSpline(10, 0, 50, 0, 0, 100) == 10 and HermiteSpline(10, 0, 50, 0, 100, 100) == 50, "Hermite ends")
check(HermiteSpline(10, 0, 50, 0, 5, 0) == 50 and HermiteSpline(1, 2) == nil, "Hermite T below 1")

-- Points and boxes.
local ip = Interpolate(point(0, 0, 0), point(3, 3, 3), 1, 2)
check(ip:x() == 2 and ip:y() == 2 and ip:z() == 1, "Interpolate of points rounds x and y, truncates z")
check(not Interpolate(point(0, 0), point(3, 3, 3), 1, 2):IsValidZ(), "a 2-D end gives a 2-D point")
check(AngleBetweenVectors(point(100, 0), point(0, 100)) == 5400, "right angle")
check(AngleBetweenVectors(point(0, 0), point(0, 100)) == 0, "zero vector")
check(SegmentIntersectsSphere(point(0, 0, 0), point(500, 0, 0), point(1000, 0, 0), 100) == false, "segment stops short")
local hit, at = SegmentIntersectsSphere(point(0, 0, 0), point(950, 0, 0), point(1000, 0, 0), 100)
check(hit == true and at == point(900, 0, 0), "segment reaches the sphere")
local entry, ok2 = RayIntersectsAABB(point(0, 0, 0), point(100, 0, 0), box(500, -100, -100, 600, 100, 100))
check(entry == point(500, 0, 0) and ok2 == true, "RayIntersectsAABB gives the point first")
check(AABBTestAABB(box(0, 0, 0, 10, 10, 10), box(10, 0, 0, 20, 10, 10)) == true, "boxes sharing a face overlap")
check(AABBTestAABB(box(0, 0, 10, 10), box(0, 0, 0, 10, 10, 10)) == false, "a 2-D box lies above a 3-D one")
check(SphereTestSphere(point(0, 0, 0), 100, point(300, 0, 0), 200) == true, "touching spheres")
check(TestRaySphere(point(0, 0, 0), point(1, 0, 0), point(1000, 0, 0), 100) == true, "TestRaySphere")
check(CatmullRomSpline(point(0, 0, 0), point(-123, 0, 0), point(0, 0, 0), point(0, 0, 0), 0) == point(-122, 0, 0),
    "negative coordinates come back 1 greater")
-- Each bad-argument case above reports once and returns its neutral result.
local nReports = #take_reported_errors()
assert(nReports == 20, "20 reports expected, got " .. nReports)
print("baseutils ok")
