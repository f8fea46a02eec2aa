-- Helpers the orva modules share (loaded with module:require("orva_sessions")).
local st = require "util.stanza";

local lib = {};

-- Every live session of the user behind a client session, keyed by resource.
function lib.own_sessions(origin)
	local host = prosody.hosts[origin.host];
	local user = host and host.sessions[origin.username];
	return user and user.sessions or {};
end

-- Sends a copy of an element in a headline message to the user's other sessions, so that each of
-- the user's devices learns about a change another one made.
function lib.push_others(origin, element)
	for _, session in pairs(lib.own_sessions(origin)) do
		if session ~= origin then
			session.send(st.message({ type = "headline", to = session.full_jid,
				from = origin.username .. "@" .. origin.host }):add_child(st.clone(element)));
		end
	end
end

return lib;
