-- The cluster switch: an operator sends users' sessions to another server.
--
--   set <switch xmlns="orva:cluster" to="host[:port]" user="account"/>  (operators only: the
--       host's admins) ends every session of that account on this host with the stream error
--       <see-other-host>host[:port]</see-other-host>; without "user", every session of the host
--       but the operator's own. The answer carries the number of sessions sent: <switch moved="N"/>.
-- Anyone else is refused (forbidden) and nothing moves.
local st = require "util.stanza";
local jid_split = require "util.jid".split;
local from_admin = module:require("orva_sessions").from_admin;

local NS = "orva:cluster";
local STREAMS = "urn:ietf:params:xml:ns:xmpp-streams";

module:hook("iq-set/host/" .. NS .. ":switch", function(event)
	local admin = from_admin(module, event);
	if admin == nil then return; end
	if not admin then return true; end
	local origin, stanza = event.origin, event.stanza;
	local q = stanza.tags[1];
	local target = q.attr.to or "";
	if not target:match("^[%w%.%-]+$") and not target:match("^[%w%.%-]+:%d+$")
		and not target:match("^%[[%x:]+%]:%d+$") then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local user = q.attr.user and jid_split(q.attr.user);
	if q.attr.user and not user then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local sessions = {};
	for name, u in pairs(prosody.hosts[module.host].sessions) do
		if not user or name == user then
			for _, session in pairs(u.sessions) do
				if session ~= origin then sessions[#sessions + 1] = session; end
			end
		end
	end
	origin.send(st.reply(stanza):tag("switch", { xmlns = NS, moved = tostring(#sessions) }));
	for _, session in ipairs(sessions) do
		session:close(st.stanza("stream:error"):tag("see-other-host", { xmlns = STREAMS }):text(target):up());
	end
	return true;
end);
