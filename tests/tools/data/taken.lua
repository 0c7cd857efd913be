-- Reports that the script takes do not fail the run; taking them empties the list.
assert(false)
error("boom")
local t = take_reported_errors()
print(table.concat(t, "|") .. "|" .. #take_reported_errors())
