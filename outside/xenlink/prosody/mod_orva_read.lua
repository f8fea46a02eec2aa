-- Read positions and unread resets, shared by the sessions of one account.
--
--   set <read xmlns="orva:read" session="JID" time="ms"/>
--       moves the account's read position of that conversation forward (never back); when it
--       moved, every other session of the account gets
--       <message type="headline"><read xmlns="orva:read" session="JID" time="ms"/></message>
--   set <reset xmlns="orva:read" session="JID" previous="N"><item>..</item>...</reset>
--       resets the conversation's unread count; the other sessions get
--       <message type="headline"><reset xmlns="orva:read" session="JID"/></message>
--   get <positions xmlns="orva:read"/>  -> <positions> with <read session=".." time=".."/> each
--
-- The result of a set is the acknowledgement. Only the asking account's data is touched.
local st = require "util.stanza";

local NS = "orva:read";
local store = module:open_store("orva_read", "keyval");
local MAX_SESSIONS = 100000;

local sessions_lib = module:require("orva_sessions");
local own_sessions = sessions_lib.own_sessions;
local push_others = sessions_lib.push_others;

local function c2s_user(origin)
	return origin.type == "c2s" and origin.username;
end

module:hook("iq-set/host/" .. NS .. ":read", function(event)
	local origin, stanza = event.origin, event.stanza;
	if not c2s_user(origin) then return; end
	local q = stanza.tags[1];
	local session_id = q.attr.session;
	local time = tonumber(q.attr.time or "");
	if not session_id or session_id == "" or not time or time < 0 or time ~= math.floor(time) then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local positions = store:get(origin.username) or {};
	local moved = (positions[session_id] or -1) < time;
	if moved then
		local count = 0;
		for _ in pairs(positions) do count = count + 1; end
		if positions[session_id] == nil and count >= MAX_SESSIONS then
			origin.send(st.error_reply(stanza, "wait", "resource-constraint"));
			return true;
		end
		positions[session_id] = time;
		if not store:set(origin.username, positions) then
			origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
			return true;
		end
	end
	origin.send(st.reply(stanza));
	if moved then
		push_others(origin, st.stanza("read", { xmlns = NS, session = session_id,
			time = string.format("%d", time) }));
	end
	return true;
end);

module:hook("iq-set/host/" .. NS .. ":reset", function(event)
	local origin, stanza = event.origin, event.stanza;
	if not c2s_user(origin) then return; end
	local session_id = stanza.tags[1].attr.session;
	if not session_id or session_id == "" then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	origin.send(st.reply(stanza));
	push_others(origin, st.stanza("reset", { xmlns = NS, session = session_id }));
	return true;
end);

module:hook("iq-get/host/" .. NS .. ":positions", function(event)
	local origin, stanza = event.origin, event.stanza;
	if not c2s_user(origin) then return; end
	local reply = st.reply(stanza):tag("positions", { xmlns = NS });
	local positions = store:get(origin.username) or {};
	local ids = {};
	for id in pairs(positions) do ids[#ids + 1] = id; end
	table.sort(ids);
	for _, id in ipairs(ids) do
		reply:tag("read", { session = id, time = string.format("%d", positions[id]) }):up();
	end
	origin.send(reply);
	return true;
end);
