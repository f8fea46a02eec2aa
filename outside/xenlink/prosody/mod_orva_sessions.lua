-- Saved sessions and last-opened sessions: two lists of conversation JIDs per account.
--
--   set <sessions xmlns="orva:sessions" kind="saved|opened"><session jid=".."/>...</sessions>
--       replaces the account's list of that kind (at most 1000 entries, each a non-empty JID)
--   get <sessions xmlns="orva:sessions" kind="saved|opened"/>  -> the same element with the list
--
-- Only the asking account's lists are read or written.
local st = require "util.stanza";

local NS = "orva:sessions";
local store = module:open_store("orva_sessions", "keyval");
local MAX_ENTRIES = 1000;
local KINDS = { saved = true, opened = true };

local function asker(event)
	local origin = event.origin;
	if origin.type ~= "c2s" or not origin.username then return nil; end
	local kind = event.stanza.tags[1].attr.kind;
	if not KINDS[kind] then
		origin.send(st.error_reply(event.stanza, "modify", "bad-request"));
		return nil;
	end
	return origin, kind;
end

module:hook("iq-set/host/" .. NS .. ":sessions", function(event)
	local origin, kind = asker(event);
	if not origin then return true; end
	local list = {};
	for s in event.stanza.tags[1]:childtags("session") do
		local jid = s.attr.jid;
		if not jid or jid == "" or #list >= MAX_ENTRIES then
			origin.send(st.error_reply(event.stanza, "modify", "bad-request"));
			return true;
		end
		list[#list + 1] = jid;
	end
	local data = store:get(origin.username) or {};
	data[kind] = list;
	if not store:set(origin.username, data) then
		origin.send(st.error_reply(event.stanza, "wait", "internal-server-error"));
		return true;
	end
	origin.send(st.reply(event.stanza));
	return true;
end);

module:hook("iq-get/host/" .. NS .. ":sessions", function(event)
	local origin, kind = asker(event);
	if not origin then return true; end
	local data = store:get(origin.username) or {};
	local reply = st.reply(event.stanza):tag("sessions", { xmlns = NS, kind = kind });
	for _, jid in ipairs(data[kind] or {}) do reply:tag("session", { jid = jid }):up(); end
	origin.send(reply);
	return true;
end);
