-- Acknowledged received messages, per account and conversation.
--
--   set <ack xmlns="orva:msgack" session="JID" time="ms"/>
--       the account acknowledges the message of that conversation with that server time; the
--       server keeps the newest acknowledged time (never moved back) and counts the
--       acknowledgements
--   get <acks xmlns="orva:msgack"/>  -> <acks> with <ack session=".." time=".." count=".."/> each,
--       in session order
--
-- The result of a set is its answer. Only the asking account's data is touched.
local st = require "util.stanza";

local NS = "orva:msgack";
local store = module:open_store("orva_msgack", "keyval");
local MAX_SESSIONS = 100000;

local function c2s_user(origin)
	return origin.type == "c2s" and origin.username;
end

module:hook("iq-set/host/" .. NS .. ":ack", function(event)
	local origin, stanza = event.origin, event.stanza;
	if not c2s_user(origin) then return; end
	local q = stanza.tags[1];
	local session_id = q.attr.session;
	-- A whole number that fits an integer, so that it is always written back as one.
	local time = math.tointeger(tonumber(q.attr.time or ""));
	if not session_id or session_id == "" or not time or time < 0 then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local acks = store:get(origin.username) or {};
	local entry = acks[session_id];
	if entry == nil then
		local count = 0;
		for _ in pairs(acks) do count = count + 1; end
		if count >= MAX_SESSIONS then
			origin.send(st.error_reply(stanza, "wait", "resource-constraint"));
			return true;
		end
		entry = { time = time, count = 0 };
	end
	if time > entry.time then entry.time = time; end
	entry.count = entry.count + 1;
	acks[session_id] = entry;
	if not store:set(origin.username, acks) then
		origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
		return true;
	end
	origin.send(st.reply(stanza));
	return true;
end);

module:hook("iq-get/host/" .. NS .. ":acks", function(event)
	local origin, stanza = event.origin, event.stanza;
	if not c2s_user(origin) then return; end
	local reply = st.reply(stanza):tag("acks", { xmlns = NS });
	local acks = store:get(origin.username) or {};
	local ids = {};
	for id in pairs(acks) do ids[#ids + 1] = id; end
	table.sort(ids);
	for _, id in ipairs(ids) do
		reply:tag("ack", { session = id, time = string.format("%d", acks[id].time),
			count = string.format("%d", acks[id].count) }):up();
	end
	origin.send(reply);
	return true;
end);
