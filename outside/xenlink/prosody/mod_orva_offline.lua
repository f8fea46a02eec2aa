-- Offline delivery with our marks: mod_offline stores the messages; when the account's client
-- sends its presence, this module delivers them instead of mod_offline, each with the delay
-- stamp and, in its <x xmlns="orva:msg"/>, the fields offline = 1, offlinePos = "i/n" (its
-- place among the n stored messages) and serverTime (the server's milliseconds when it was
-- stored, unless the message carries one already). Marks a sender put there are removed
-- first. Only the asking session's own account is read and emptied.
local datetime = require "util.datetime";
local st = require "util.stanza";

local MSG_NS = "orva:msg";
local store = module:open_store("offline", "archive");

local marks = { offline = true, offlinePos = true };

local function mark(stanza, pos, total, when)
	local x = stanza:get_child("x", MSG_NS);
	if not x then
		stanza:add_direct_child(st.stanza("x", { xmlns = MSG_NS }));
		x = stanza:get_child("x", MSG_NS);
	end
	local has_time = false;
	x:maptags(function (f)
		if f.name == "f" and marks[f.attr.n] then return nil; end
		if f.name == "f" and f.attr.n == "serverTime" then has_time = true; end
		return f;
	end);
	x:tag("f", { n = "offline" }):text("1"):up();
	x:tag("f", { n = "offlinePos" }):text(tostring(pos) .. "/" .. tostring(total)):up();
	if not has_time then
		x:tag("f", { n = "serverTime" }):text(tostring(math.floor(when * 1000))):up();
	end
end

module:hook("message/offline/broadcast", function (event)
	local origin = event.origin;
	local node, host = origin.username, origin.host;
	if not node then return; end
	local data = store:find(node);
	if not data then return true; end
	local list = {};
	for _, stanza, when in data do
		list[#list + 1] = { stanza = stanza, when = when };
	end
	for i, item in ipairs(list) do
		local stanza = item.stanza;
		stanza:tag("delay", { xmlns = "urn:xmpp:delay", from = host,
			stamp = datetime.datetime(item.when) }):up();
		mark(stanza, i, #list, item.when);
		origin.send(stanza);
	end
	store:delete(node);
	module:log("debug", "delivered %d stored messages", #list);
	return true;
end, 1);
