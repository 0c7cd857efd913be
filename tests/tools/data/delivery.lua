-- An operation delivered after the script returned, then the returned function runs; it fails when told to.
local fail = ...
function AsyncOpDone(id, err, exit, out)
	print("done", exit, out)
end
assert(async.AsyncExec(true, "printf late", nil, nil, true) == nil)
print("returned")
return function()
	print("check")
	if fail then
		error("final check failed", 0)
	end
end
