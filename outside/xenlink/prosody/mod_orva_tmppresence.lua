-- Temporary presence: the presence of colleagues the asker is not subscribed to, for a while.
--
--   get <tmp xmlns="orva:tmppresence" v="1|2"><item jid="bare"/>...</tmp>
--       -> <tmp v=".." ttl="seconds"> with one <buddy jid="bare" resource=".." show="..">status</buddy>
--          per available session of each asked user of this host (in asked order, resources
--          sorted); users of other hosts and unknown users are left out
--   For ttl seconds (orva_tmp_presence_ttl, default 3600; version 2: orva_tmp_presence_ttl_v2,
--   default 86400) each later presence of an asked user is copied to the asker's available
--   sessions, unless the asker is subscribed to that user anyway (then it arrives the normal
--   way). Asking again renews the time. At most 500 users per request (more: refused).
--
-- Interests live in memory only: a restarted server forgets them, and the client asks again
-- after it signs on.
local st = require "util.stanza";
local jid_split = require "util.jid".split;
local rm_load_roster = require "core.rostermanager".load_roster;
local now = require "util.time".now;
local lib = module:require("orva_sessions");

local NS = "orva:tmppresence";
local MAX_ITEMS = 500;
local ttl_v1 = module:get_option_number("orva_tmp_presence_ttl", 3600);
local ttl_v2 = module:get_option_number("orva_tmp_presence_ttl_v2", 86400);

-- interests[contact bare][watcher username] = expiry (seconds, util.time)
local interests = {};

module:hook("iq-get/host/" .. NS .. ":tmp", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local q = stanza.tags[1];
	local version = q.attr.v == "2" and 2 or (q.attr.v == "1" or q.attr.v == nil) and 1 or nil;
	local asked = {};
	for item in q:childtags("item") do
		local user, host = jid_split(item.attr.jid or "");
		if not user or not host then asked = nil; break; end
		asked[#asked + 1] = user .. "@" .. host;
	end
	if not version or not asked or #asked == 0 or #asked > MAX_ITEMS then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local ttl = version == 2 and ttl_v2 or ttl_v1;
	local expiry = now() + ttl;
	local me = origin.username .. "@" .. origin.host;
	local reply = st.reply(stanza):tag("tmp", { xmlns = NS, v = tostring(version), ttl = string.format("%d", ttl) });
	for _, contact in ipairs(asked) do
		if contact ~= me then
			lib.add_buddies(reply, origin.host, contact);
			local watchers = interests[contact] or {};
			watchers[origin.username] = expiry;
			interests[contact] = watchers;
		end
	end
	origin.send(reply);
	return true;
end);

-- Copies a presence of a user others watch to their available sessions.
local function copy_presence(origin, stanza)
	local contact = origin.username .. "@" .. origin.host;
	local watchers = interests[contact];
	if not watchers then return; end
	local roster = rm_load_roster(origin.username, origin.host) or {};
	local t = now();
	for watcher, expiry in pairs(watchers) do
		if expiry <= t then
			watchers[watcher] = nil;
		else
			local item = roster[watcher .. "@" .. origin.host];
			local subscribed = item and (item.subscription == "from" or item.subscription == "both");
			if not subscribed then
				local host = prosody.hosts[origin.host];
				local user = host.sessions[watcher];
				for _, session in pairs(user and user.sessions or {}) do
					if session.presence then
						local copy = st.clone(stanza);
						copy.attr.from, copy.attr.to = origin.full_jid, session.full_jid;
						session.send(copy);
					end
				end
			end
		end
	end
	if next(watchers) == nil then interests[contact] = nil; end
end

-- A session's broadcast presence (available or unavailable) and its end.
module:hook("presence/bare", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.to or origin.type ~= "c2s" or not origin.username then return; end
	if stanza.attr.type ~= nil and stanza.attr.type ~= "unavailable" then return; end
	copy_presence(origin, stanza);
end, 1);

module:hook("resource-unbind", function(event)
	local session = event.session;
	if not session.username or not session.presence then return; end
	copy_presence(session, st.presence({ type = "unavailable" }));
end, 10);  -- before mod_presence forgets the session's presence
