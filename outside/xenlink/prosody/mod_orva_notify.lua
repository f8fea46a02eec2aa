-- "orva:iq:notify" storage: private XML of the account, like XEP-0049 but in a store of its own,
-- whose changes reach the account's other sessions.
--
--   get <query xmlns="orva:iq:notify"><ELEMENT xmlns="NS"/></query>  -> the stored element
--   set <query xmlns="orva:iq:notify"><ELEMENT xmlns="NS">...</ELEMENT></query>  stores it and
--       sends <message type="headline"><push xmlns="orva:iq:notify" action="1"><ELEMENT .../></push></message>
--       to every other session of the account (action 1: the element replaced whole)
--   set <query xmlns="orva:iq:notify" action="add|update|remove"><ELEMENT xmlns="NS"><item .../>...
--       changes those items of the stored element (an item is named by its "id", else its "v"):
--       added or replaced, or removed; the element's other items stay. The push carries the
--       element as it is then, whole.
--
-- An element is kept when it has children or values of its own (attributes besides xmlns); a
-- bare element clears the stored one.
--
-- Only the asking account's own data is read or written.
local st = require "util.stanza";

local NS = "orva:iq:notify";
local store = module:open_store("orva_notify", "map");

local sessions_lib = module:require("orva_sessions");
local own_sessions = sessions_lib.own_sessions;

local function handle(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local query = stanza.tags[1];
	local tag = query.tags[1];
	if #query.tags ~= 1 or not tag.attr.xmlns then
		origin.send(st.error_reply(stanza, "modify", "bad-format"));
		return true;
	end
	local key = tag.name .. ":" .. tag.attr.xmlns;
	if stanza.attr.type == "get" then
		local data, err = store:get(origin.username, key);
		if err then
			origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
		elseif data then
			origin.send(st.reply(stanza):query(NS):add_child(st.deserialize(data)));
		else
			origin.send(st.reply(stanza):add_child(st.clone(query)));
		end
		return true;
	end
	local action = query.attr.action;
	if action ~= nil and action ~= "add" and action ~= "update" and action ~= "remove" then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	if action ~= nil and #tag.tags ~= 0 then
		local old, err = store:get(origin.username, key);
		if err then
			origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
			return true;
		end
		local current = old and st.deserialize(old) or st.stanza(tag.name, { xmlns = tag.attr.xmlns });
		local function name_of(item) return item.attr.id or item.attr.v; end
		for _, item in ipairs(tag.tags) do
			local name = name_of(item);
			current:maptags(function (child)
				if name ~= nil and name_of(child) == name then return nil; end
				return child;
			end);
			if action ~= "remove" then current:add_child(st.clone(item)); end
		end
		tag = current;
	end
	local keep = #tag ~= 0;
	for name in pairs(tag.attr) do
		if name ~= "xmlns" then keep = true; end
	end
	local ok = store:set(origin.username, key, keep and st.preserialize(tag) or nil);
	if not ok then
		origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
		return true;
	end
	origin.send(st.reply(stanza));
	for _, session in pairs(own_sessions(origin)) do
		if session ~= origin then
			session.send(st.message({ type = "headline", to = session.full_jid,
				from = origin.username .. "@" .. origin.host })
				:tag("push", { xmlns = NS, action = "1" }):add_child(st.clone(tag)));
		end
	end
	return true;
end

module:hook("iq-get/host/" .. NS .. ":query", handle);
module:hook("iq-set/host/" .. NS .. ":query", handle);
