-- Server time and acknowledgements.
--
-- Every chat or normal message a local client sends is stamped with the server's time in
-- milliseconds and the time of the previous message of the same conversation, as the fields
-- "serverTime" and "prevServerTime" of the message's <x xmlns="orva:msg"/> (stamps a client put
-- there itself are removed first). The sender gets an acknowledgement:
--   <message from="host" type="headline"><ack xmlns="orva:ack" id="message id" time="server
--   time" prev="previous time" count="messages this account sent"/></message>
-- Acknowledgements go only to the session that sent the message.
local st = require "util.stanza";
local jid_bare = require "util.jid".bare;
local now_seconds = require "util.time".now;

local MSG_NS = "orva:msg";
local ACK_NS = "orva:ack";

local prev_times = {}; -- conversation key -> last server time
local sent_counts = {}; -- bare JID -> messages stamped
local last_stamp = 0;

-- Strictly increasing milliseconds, so two messages never share a server time.
local function stamp_now()
	local ms = math.floor(now_seconds() * 1000);
	if ms <= last_stamp then ms = last_stamp + 1; end
	last_stamp = ms;
	return ms;
end

-- Acknowledgements waiting for the end of their stanzas' handling, in order.
local pending_acks = {};
local function flush_acks()
	local list = pending_acks;
	pending_acks = {};
	for _, item in ipairs(list) do
		if not item.origin.destroyed then item.origin.send(item.ack); end
	end
end

local function conversation(a, b)
	if a < b then return a .. "\0" .. b; end
	return b .. "\0" .. a;
end

local function on_outgoing(event)
	local stanza, origin = event.stanza, event.origin;
	if origin.type ~= "c2s" or not origin.username then return; end
	local t = stanza.attr.type or "normal";
	if t ~= "chat" and t ~= "normal" then return; end
	if not stanza:get_child("body") and not stanza:get_child("x", MSG_NS) then return; end
	local from = jid_bare(origin.full_jid);
	local to = jid_bare(stanza.attr.to);
	if not from or not to then return; end

	local now = stamp_now();
	local key = conversation(from, to);
	local prev = prev_times[key] or 0;
	prev_times[key] = now;
	local count = (sent_counts[from] or 0) + 1;
	sent_counts[from] = count;

	local x = stanza:get_child("x", MSG_NS);
	if not x then
		stanza:add_child(st.stanza("x", { xmlns = MSG_NS }));
		x = stanza:get_child("x", MSG_NS);
	end
	x:maptags(function(tag)
		if tag.name == "f" and (tag.attr.n == "serverTime" or tag.attr.n == "prevServerTime") then
			return nil;
		end
		return tag;
	end);
	x:tag("f", { n = "serverTime" }):text(tostring(now)):up();
	x:tag("f", { n = "prevServerTime" }):text(tostring(prev)):up();

	-- The acknowledgement goes once this stanza's handling (routing, storage, archive) is over:
	-- a server that dies before has acknowledged nothing, and the client sends it again.
	local ack = st.message({ from = module.host, to = origin.full_jid, type = "headline" })
		:tag("ack", { xmlns = ACK_NS, id = stanza.attr.id or "", time = tostring(now),
			prev = tostring(prev), count = tostring(count) });
	pending_acks[#pending_acks + 1] = { origin = origin, ack = ack };
	if #pending_acks == 1 then module:add_timer(0, flush_acks); end
end

module:hook("pre-message/bare", on_outgoing, 50);
module:hook("pre-message/full", on_outgoing, 50);
