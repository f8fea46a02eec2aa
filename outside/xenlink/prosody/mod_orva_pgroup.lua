-- Personal groups: an account's own named groups of buddies, shared by its sessions.
--
--   set <pgroup xmlns="orva:pgroup" action="N" .../>  to the host, N:
--     1 create  name="..", <buddy jid=".."/>...  -> a fresh id, version 1
--     2 delete  id=".."
--     3 rename  id=".." name=".."
--     4 add     id=".." <buddy jid=".."/>...
--     5 remove  id=".." <buddy jid=".."/>...
--     6 move    from=".." to=".." <buddy jid=".."/>...  (out of group "from" into group "to")
--   The result carries <pgroup action="N" result="0" id name version [from from-name
--   from-version to to-name to-version]> with the request's buddies; each change bumps the
--   version of the groups it touched. A refused request gets an IQ error (bad-request for a
--   missing field, item-not-found for an unknown group, resource-constraint past the limits).
--   Every other session of the account gets the same element in
--   <message type="headline" from="account"/>.
--
-- Only the asking account's groups are read or changed: the owner is the session's account,
-- never a value of the request.
local st = require "util.stanza";

local NS = "orva:pgroup";
local store = module:open_store("orva_pgroup", "keyval");
local MAX_GROUPS = 1000;
local MAX_BUDDIES = 10000;

local sessions_lib = module:require("orva_sessions");
local own_sessions = sessions_lib.own_sessions;
local push_others = sessions_lib.push_others;

local function request_buddies(q)
	local list = {};
	for b in q:childtags("buddy") do
		local jid = b.attr.jid;
		if not jid or jid == "" then return nil; end
		list[#list + 1] = jid;
	end
	return list;
end

local function count(t)
	local n = 0;
	for _ in pairs(t) do n = n + 1; end
	return n;
end

local function bump(g)
	g.version = (g.version or 0) + 1;
end

-- Applies one request to the account's data; answers the changed groups or an error condition.
local function apply(data, action, q, buddies)
	local groups = data.groups;
	if action == 1 then
		if not q.attr.name or q.attr.name == "" then return nil, "bad-request"; end
		if count(groups) >= MAX_GROUPS or #buddies > MAX_BUDDIES then return nil, "resource-constraint"; end
		data.next = (data.next or 0) + 1;
		local id = "pg" .. string.format("%d", data.next);
		local g = { name = q.attr.name, version = 1, buddies = {} };
		for _, jid in ipairs(buddies) do g.buddies[jid] = true; end
		groups[id] = g;
		return { id = id, g = g };
	end
	if action == 6 then
		local from, to = groups[q.attr.from or ""], groups[q.attr.to or ""];
		if not from or not to or from == to then return nil, (from and to) and "bad-request" or "item-not-found"; end
		if count(to.buddies) + #buddies > MAX_BUDDIES then return nil, "resource-constraint"; end
		for _, jid in ipairs(buddies) do from.buddies[jid] = nil; to.buddies[jid] = true; end
		bump(from); bump(to);
		return { id = q.attr.to, g = to, from_id = q.attr.from, from = from };
	end
	local id = q.attr.id;
	local g = id and groups[id];
	if not g then return nil, "item-not-found"; end
	if action == 2 then
		groups[id] = nil;
		bump(g);
	elseif action == 3 then
		if not q.attr.name or q.attr.name == "" then return nil, "bad-request"; end
		g.name = q.attr.name;
		bump(g);
	elseif action == 4 then
		if count(g.buddies) + #buddies > MAX_BUDDIES then return nil, "resource-constraint"; end
		for _, jid in ipairs(buddies) do g.buddies[jid] = true; end
		bump(g);
	elseif action == 5 then
		for _, jid in ipairs(buddies) do g.buddies[jid] = nil; end
		bump(g);
	else
		return nil, "bad-request";
	end
	return { id = id, g = g };
end

module:hook("iq-set/host/" .. NS .. ":pgroup", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local q = stanza.tags[1];
	local action = tonumber(q.attr.action or "");
	local buddies = request_buddies(q);
	if not action or action ~= math.floor(action) or not buddies then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local data = store:get(origin.username) or { groups = {} };
	local changed, err = apply(data, action, q, buddies);
	if not changed then
		origin.send(st.error_reply(stanza, err == "resource-constraint" and "wait" or "cancel", err));
		return true;
	end
	if not store:set(origin.username, data) then
		origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
		return true;
	end
	local attr = { xmlns = NS, action = string.format("%d", action), result = "0", id = changed.id,
		name = changed.g.name, version = string.format("%d", changed.g.version) };
	if changed.from then
		attr.from = changed.from_id;
		attr["from-name"] = changed.from.name;
		attr["from-version"] = string.format("%d", changed.from.version);
		attr.to = changed.id;
		attr["to-name"] = changed.g.name;
		attr["to-version"] = string.format("%d", changed.g.version);
	end
	local element = st.stanza("pgroup", attr);
	for _, jid in ipairs(buddies) do element:tag("buddy", { jid = jid }):up(); end
	origin.send(st.reply(stanza):add_child(element));
	push_others(origin, element);
	return true;
end);
