-- A clean shutdown for the clients: when the server stops, every c2s session gets its
-- <system-shutdown/> stream error (mod_c2s writes it), and this module holds the shutdown until
-- those writes have left the connections' buffers (at most two seconds). Without it the
-- server closes every connection again right after its sessions, and a stream error still in
-- a write buffer is dropped: the client would see a lost connection instead of a shutdown.
local async = require "util.async";

local conns = {};

-- Before mod_c2s closes the sessions (its hook runs at -100): note their connections.
module:hook_global("server-stopping", function ()
	for _, session in pairs(prosody.full_sessions) do
		if session.type == "c2s" and session.conn then conns[#conns + 1] = session.conn; end
	end
end, 0);

local function pending()
	for _, conn in ipairs(conns) do
		local buffer = conn.writebuffer;
		local has_data = (type(buffer) == "string" and #buffer > 0) or (type(buffer) == "table" and buffer[1] ~= nil);
		if conn.conn and has_data then return true; end
	end
	return false;
end

-- After mod_c2s: wait until the stream errors are written.
module:hook_global("server-stopping", function ()
	if not pending() then return; end
	local wait, done = async.waiter(1, true);
	local checks = 0;
	module:add_timer(0.01, function ()
		checks = checks + 1;
		if not pending() or checks >= 200 then
			done();
			return nil;
		end
		return 0.01;
	end);
	wait();
end, -150);
