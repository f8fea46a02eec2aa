-- Item-level private-storage changes over mod_private's store.
--
--   <iq type="set"><items xmlns="orva:psitem" action="add|remove|update" key="id">
--     <ELEMENT xmlns="ELEMENT-NS"><item id=".." .../>...</ELEMENT></items></iq>
--
-- changes the stored <ELEMENT xmlns="ELEMENT-NS"/> of the asking account (the one XEP-0049
-- reads) item by item, in one step: add puts each item in (replacing one with the same key),
-- update replaces the items with the same key that exist, remove takes them out. Items are
-- identified by the attribute named by key (default "id"). Then every other session of the
-- account gets the change as it was asked:
--   <message type="headline"><push xmlns="orva:psitem" action="2|3|4"><ELEMENT .../></push>
-- (2 add, 3 remove, 4 update), so a removal reaches the other devices as a removal.
local st = require "util.stanza";

local NS = "orva:psitem";
local ACTIONS = { add = 2, remove = 3, update = 4 };
local MAX_ITEMS = 10000;

local private_storage = module:open_store("private", "map");

local sessions_lib = module:require("orva_sessions");
local own_sessions = sessions_lib.own_sessions;

module:hook("iq-set/host/" .. NS .. ":items", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local query = stanza.tags[1];
	local action = ACTIONS[query.attr.action or ""];
	local key_attr = query.attr.key or "id";
	local change = query.tags[1];
	if not action or not change or not change.attr.xmlns or #query.tags ~= 1 then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local store_key = change.name .. ":" .. change.attr.xmlns;
	local data, err = private_storage:get(origin.username, store_key);
	if err then
		origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
		return true;
	end
	local stored = data and st.deserialize(data) or st.stanza(change.name, { xmlns = change.attr.xmlns });

	local changed = {};
	for item in change:childtags() do
		local k = item.attr[key_attr];
		if k then changed[k] = item; end
	end
	local kept = {};
	local seen = {};
	for item in stored:childtags() do
		local k = item.attr[key_attr];
		local c = k and changed[k];
		if c then
			seen[k] = true;
			if action ~= 3 then kept[#kept + 1] = st.clone(c); end
		else
			kept[#kept + 1] = item;
		end
	end
	if action == 2 then
		for item in change:childtags() do
			local k = item.attr[key_attr];
			if k and not seen[k] then
				kept[#kept + 1] = st.clone(item);
				seen[k] = true;
			end
		end
	end
	if #kept > MAX_ITEMS then
		origin.send(st.error_reply(stanza, "modify", "resource-constraint"));
		return true;
	end
	local result = st.stanza(change.name, { xmlns = change.attr.xmlns });
	for _, item in ipairs(kept) do result:add_child(item); end
	local ok, set_err = private_storage:set(origin.username, store_key, st.preserialize(result));
	if not ok then
		module:log("warn", "storing %s failed: %s", store_key, tostring(set_err));
		origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
		return true;
	end
	origin.send(st.reply(stanza));

	for _, session in pairs(own_sessions(origin)) do
		if session ~= origin then
			session.send(st.message({ type = "headline", to = session.full_jid,
				from = origin.username .. "@" .. origin.host })
				:tag("push", { xmlns = NS, action = tostring(action) })
				:add_child(st.clone(change)));
		end
	end
	return true;
end);

-- A XEP-0049 set of an element that carries values only as its own attributes (no children)
-- keeps it: mod_private takes a childless element for an empty one and drops it. Everything
-- else goes on to mod_private.
local function has_values(tag)
	for name in pairs(tag.attr) do
		if name ~= "xmlns" then return true; end
	end
	return false;
end

-- mod_private answers gets and sets on this event itself, so this handler goes before it.
module:hook("iq/self/jabber:iq:private:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.type ~= "set" then return; end
	local query = stanza.tags[1];
	local tag = query.tags[1];
	if #query.tags ~= 1 or #tag ~= 0 or not tag.attr.xmlns or not has_values(tag) then return; end
	local ok, err = private_storage:set(origin.username, tag.name .. ":" .. tag.attr.xmlns, st.preserialize(tag));
	if not ok then
		module:log("warn", "storing %s failed: %s", tag.name, tostring(err));
		origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
		return true;
	end
	origin.send(st.reply(stanza));
	return true;
end, 1);
