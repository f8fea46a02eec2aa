-- vCard change notices: when a user stores their vCard (vcard-temp, prosody's mod_vcard), their
-- other sessions and the contacts who may see their presence hear of it.
--
--   to the user's other available sessions:
--       <message type="headline" from="host"><updated xmlns="orva:vcard"/></message>
--   to each available session of every contact of this host with subscription "from" or
--   "both" on the user's roster:
--       <message type="headline" from="host"><updated xmlns="orva:vcard" jid="user"/></message>
--
-- The notice carries no vCard: whoever hears it asks for the vCard with vcard-temp, which
-- answers only what the server lets the asker read.
local st = require "util.stanza";
local rm_load_roster = require "core.rostermanager".load_roster;
local jid_split = require "util.jid".split;

local NS = "orva:vcard";
local host = module.host;

local function send_to_sessions(node, notice, except)
	local user = prosody.hosts[host] and prosody.hosts[host].sessions[node];
	if not user then return; end
	for _, s in pairs(user.sessions) do
		if s ~= except and s.presence then
			s.send(st.message({ type = "headline", from = host, to = s.full_jid }):add_child(notice));
		end
	end
end

local function notify(origin)
	local username = origin.username;
	send_to_sessions(username, st.stanza("updated", { xmlns = NS }), origin);
	local roster = rm_load_roster(username, host) or {};
	local notice = st.stanza("updated", { xmlns = NS, jid = username .. "@" .. host });
	for contact, item in pairs(roster) do
		if type(contact) == "string" and (item.subscription == "from" or item.subscription == "both") then
			local node, chost = jid_split(contact);
			if node and chost == host then send_to_sessions(node, notice); end
		end
	end
end

local function on_set(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username or stanza.attr.type ~= "set" then return; end
	local to = stanza.attr.to;
	if to and to ~= origin.username .. "@" .. host then return; end
	-- A set without "to" may be offered as a set to myself and then to my bare JID.
	if stanza.orva_vcard_seen then return; end
	stanza.orva_vcard_seen = true;
	-- After mod_vcard has stored it (it handles the event after this hook).
	module:add_timer(0, function() notify(origin); end);
end

module:hook("iq/self/vcard-temp:vCard", on_set, 10);
module:hook("iq/bare/vcard-temp:vCard", on_set, 10);
