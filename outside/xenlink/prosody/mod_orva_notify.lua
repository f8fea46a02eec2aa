-- "orva:iq:notify" storage: private XML of the account, like XEP-0049 but in a store of its own,
-- whose changes reach the account's other sessions.
--
--   get <query xmlns="orva:iq:notify"><ELEMENT xmlns="NS"/></query>  -> the stored element
--   set <query xmlns="orva:iq:notify"><ELEMENT xmlns="NS">...</ELEMENT></query>  stores it and
--       sends <message type="headline"><push xmlns="orva:iq:notify" action="1"><ELEMENT .../></push></message>
--       to every other session of the account (action 1: the element replaced whole)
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
