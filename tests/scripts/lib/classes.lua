-- Classes of the game's shape for the script tests: g_Classes with each class's parents and
-- ancestors, methods looked up through the first parent and then g_CObjectFuncs, and the
-- descendant queries the engine asks of the game's scripts. Load it with
--   dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "") .. "lib/classes.lua")
-- so it is found whichever folder the test runs from. Set the flag tables before
-- ReloadStaticClasses.
g_Classes = {}
__cobjectToCObject = {}
__enumflags, __gameflags, __classflags = {}, {}, {}

function DefineClass(name, parents)
	local class = {__parents = parents, __ancestors = {}}
	for _, p in ipairs(parents) do
		class.__ancestors[p] = true
		for a in pairs(_G[p].__ancestors) do class.__ancestors[a] = true end
	end
	class.__index = class
	setmetatable(class, {__index = parents[1] and _G[parents[1]] or g_CObjectFuncs})
	_G[name], g_Classes[name] = class, class
	return class
end

function ClassDescendants(root)
	local r = {}
	for name, class in pairs(g_Classes) do if class.__ancestors[root] then r[name] = class end end
	return r
end

function ClassDescendantsList(root)
	local r = {}
	for name in pairs(ClassDescendants(root)) do r[#r + 1] = name end
	table.sort(r)
	return r
end

-- The root class CObject: a script object keeps the engine's object at [true], and the engine's
-- object finds it through __cobjectToCObject until it is deleted.
function DefineCObject()
	DefineClass("CObject", {})
	function CObject:new(_, obj)
		local o = setmetatable({[true] = obj}, self)
		__cobjectToCObject[obj] = o
		return o
	end
	function CObject:delete() __cobjectToCObject[self[true]] = nil end
	return CObject
end
