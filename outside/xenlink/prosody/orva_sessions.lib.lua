-- Helpers the orva modules share (loaded with module:require("orva_sessions")).
local st = require "util.stanza";
local is_admin = require "core.usermanager".is_admin;

local lib = {};

-- Whether the request comes from a client session of one of the host's admins; anyone else's
-- is answered "forbidden" here. A request that is not a signed-on client's is left alone (nil).
function lib.from_admin(module, event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return nil; end
	if not is_admin(origin.username .. "@" .. origin.host, module.host) then
		origin.send(st.error_reply(stanza, "auth", "forbidden"));
		return false;
	end
	return true;
end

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

-- The available sessions of a user of this host as sorted { resource, presence stanza } pairs.
function lib.available_sessions(hostname, username)
	local host = prosody.hosts[hostname];
	local user = host and host.sessions[username];
	local out = {};
	for resource, session in pairs(user and user.sessions or {}) do
		local p = session.presence;
		if p and (p.attr.type == nil or p.attr.type == "available") then
			out[#out + 1] = { resource = resource, presence = p };
		end
	end
	table.sort(out, function(a, b) return a.resource < b.resource; end);
	return out;
end

-- Adds one <buddy jid="bare" resource=".." show="..">status</buddy> per available session of
-- the contact (a bare JID of this host) to the builder.
function lib.add_buddies(reply, hostname, contact)
	local user, chost = require "util.jid".split(contact);
	if not user or chost ~= hostname then return; end
	for _, s in ipairs(lib.available_sessions(hostname, user)) do
		reply:tag("buddy", { jid = contact, resource = s.resource,
			show = s.presence:get_child_text("show") or "" }):text(s.presence:get_child_text("status") or ""):up();
	end
end

return lib;
