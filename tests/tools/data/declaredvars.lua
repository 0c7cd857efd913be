-- Every configuration variable named in the arguments is known to the host: GetVar of each.
local missing = {}
for _, name in ipairs({...}) do
    if select("#", GetVar("", name)) == 0 then
        missing[#missing + 1] = name
    end
end
-- An unknown name is reported as well as missing; the list below says which.
take_reported_errors()
-- (error reports and returns in this host: the run fails on the report.)
if #missing > 0 then
    error("not registered: " .. table.concat(missing, ", "))
else
    print(select("#", ...) .. " variables known")
end
