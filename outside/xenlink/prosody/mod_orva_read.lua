-- Read positions and unread resets, shared by the sessions of one account.
--
--   set <read xmlns="orva:read" session="JID" time="ms"/>
--       moves the account's read position of that conversation forward (never back); when it
--       moved, every other session of the account gets
--       <message type="headline"><read xmlns="orva:read" session="JID" time="ms"/></message>
--   set <reset xmlns="orva:read" session="JID" previous="N"><item>..</item>...</reset>
--       resets the conversation's unread count; the other sessions get
--       <message type="headline"><reset xmlns="orva:read" session="JID"/></message>
--   get <positions xmlns="orva:read"/>  -> <positions> with
--       <read session=".." time=".." count=".."/> for every conversation that has a read
--       position or unread messages: count is how many messages of that conversation reached
--       the account after its read position (whether a session of it was online or not); a
--       conversation never read has the time just before its first unread message, so that
--       every device counts that message and the later ones unread
--
-- The result of a set is the acknowledgement. Only the asking account's data is touched.
local st = require "util.stanza";
local jid_bare = require "util.jid".bare;
local jid_split = require "util.jid".split;
local now_seconds = require "util.time".now;

local NS = "orva:read";
local MSG_NS = "orva:msg";
local store = module:open_store("orva_read", "keyval");
-- Per account: conversation -> the server times of its messages after the read position.
local unread_store = module:open_store("orva_unread", "keyval");
local MAX_SESSIONS = 100000;
-- The unread times kept per conversation (the oldest go first; the count stays exact).
local MAX_TIMES = 2000;

-- Drops the times at or before `time`; keeps the number of those dropped earlier for the cap.
local function read_up_to(entry, time)
	local kept = {};
	for _, t in ipairs(entry.times) do
		if t > time then kept[#kept + 1] = t; end
	end
	if #kept == #entry.times then return false; end
	entry.times = kept;
	entry.extra = 0;
	return true;
end

local function mark_read(username, session_id, time)
	local all = unread_store:get(username);
	local entry = all and all[session_id];
	if not entry then return; end
	if not read_up_to(entry, time) then return; end
	if #entry.times == 0 then all[session_id] = nil; end  -- nothing unread is left
	unread_store:set(username, all);
end

local function server_time(stanza)
	local x = stanza:get_child("x", MSG_NS);
	if not x then return nil; end
	for f in x:childtags("f") do
		if f.attr.n == "serverTime" then return tonumber(f:get_text()); end
	end
	return nil;
end

-- A one-to-one chat message that reaches one of our accounts from another one: unread for it until a
-- session of the account moves the read position past it.
local function on_message(event)
	local stanza = event.stanza;
	if stanza.attr.type ~= "chat" or not stanza:get_child("body") then return; end
	local node, host = jid_split(stanza.attr.to);
	if not node or host ~= module.host then return; end
	local from = jid_bare(stanza.attr.from);
	if not from or from == jid_bare(stanza.attr.to) or not from:find("@", 1, true) then return; end
	if stanza:get_child("delay", "urn:xmpp:delay") then return; end  -- stored ones were counted
	local time = server_time(stanza) or math.floor(now_seconds() * 1000);
	local positions = store:get(node) or {};
	if positions[from] and positions[from] >= time then return; end
	local all = unread_store:get(node) or {};
	local entry = all[from] or { times = {}, extra = 0 };
	entry.times[#entry.times + 1] = time;
	if #entry.times > MAX_TIMES then
		table.remove(entry.times, 1);
		entry.extra = (entry.extra or 0) + 1;
	end
	all[from] = entry;
	unread_store:set(node, all);
end

module:hook("message/bare", on_message, 200);
module:hook("message/full", on_message, 200);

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
		mark_read(origin.username, session_id, time);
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
	local all = unread_store:get(origin.username);
	if all and all[session_id] then
		all[session_id] = nil;
		unread_store:set(origin.username, all);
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
	local unread = unread_store:get(origin.username) or {};
	local ids, seen = {}, {};
	for id in pairs(positions) do ids[#ids + 1] = id; seen[id] = true; end
	for id, entry in pairs(unread) do
		if not seen[id] and #entry.times > 0 then ids[#ids + 1] = id; end
	end
	table.sort(ids);
	for _, id in ipairs(ids) do
		local entry = unread[id];
		local count = entry and (#entry.times + (entry.extra or 0)) or 0;
		local time = positions[id];
		if not time then time = entry.times[1] - 1; end
		reply:tag("read", { session = id, time = string.format("%d", time),
			count = string.format("%d", count) }):up();
	end
	origin.send(reply);
	return true;
end);
