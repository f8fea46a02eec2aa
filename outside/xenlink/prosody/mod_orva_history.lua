-- History sync: the asker's stored conversation with one contact, read from the message
-- archive that prosody's mod_mam keeps (both parties' copies are stored).
--
--   get <query xmlns="orva:history" with="bare JID" [before="ms"] [max="n"]/>
--       -> <history xmlns="orva:history" complete="true|false"> holding the stored
--          <message/> stanzas of that conversation whose server time is at or before `before`
--          (default now), oldest
--          first, at most `max` (default and bound: orva_history_max, 50) and no more than
--          512 KiB of them; complete is "false" when older messages remain
--
--   set <delete xmlns="orva:history" with="bare JID" [before="ms"] [id="message id"]/>
--       -> an empty result once the asker's stored messages of that conversation at or before
--          `before` (default: all of them), or only the one whose id is `id`, are gone
--
-- Only the asker's own archive is read or changed.
local st = require "util.stanza";
local jid_bare = require "util.jid".bare;

local NS = "orva:history";
local archive = module:open_store("archive", "archive");
local MAX = module:get_option_number("orva_history_max", 50);
local BYTES = 512 * 1024;

module:depends("mam");

local function server_time(stanza)
	local x = stanza:get_child("x", "orva:msg");
	if not x then return nil; end
	for f in x:childtags("f") do
		if f.attr.n == "serverTime" then return tonumber(f:get_text()); end
	end
	return nil;
end

module:hook("iq-get/host/" .. NS .. ":query", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local q = stanza.tags[1];
	local with = q.attr.with and jid_bare(q.attr.with);
	local before = tonumber(q.attr.before);
	local max = tonumber(q.attr.max) or MAX;
	if not with or not with:find("@", 1, true) or (q.attr.before and not before) or max < 1 then
		origin.send(st.error_reply(stanza, "modify", "bad-request", "with, before and max as documented"));
		return true;
	end
	max = math.min(math.floor(max), MAX);
	-- `before` is a server time (the messages' serverTime stamp, which runs ahead of the clock
	-- in a burst): the archive is read back from that moment and the stamps decide.
	local query = { with = with, reverse = true };
	if before then query["end"] = before / 1000; end
	local items, err = archive:find(origin.username, query);
	if not items then
		origin.send(st.error_reply(stanza, "wait", "internal-server-error", err));
		return true;
	end
	-- Newest first, until max or the byte bound (the newest one at least): an answer stays
	-- below what a client takes as one stanza (1 MiB).
	local found, bytes, complete = {}, 0, true;
	for _, item in items do
		if not st.is_stanza(item) and type(item) == "table" and item.name then item = st.deserialize(item); end
		local stamp = st.is_stanza(item) and server_time(item);
		if st.is_stanza(item) and not (before and stamp and stamp > before) then
			local size = #tostring(item);
			if #found >= max or (#found > 0 and bytes + size > BYTES) then complete = false; break; end
			found[#found + 1], bytes = item, bytes + size;
		end
	end
	local reply = st.reply(stanza):tag("history", { xmlns = NS, complete = complete and "true" or "false" });
	for i = #found, 1, -1 do reply:add_child(found[i]); end
	origin.send(reply);
	return true;
end);

module:hook("iq-set/host/" .. NS .. ":delete", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local d = stanza.tags[1];
	local with = d.attr.with and jid_bare(d.attr.with);
	local before = tonumber(d.attr.before);
	local id = d.attr.id;
	if not with or not with:find("@", 1, true) or (d.attr.before and not before) or id == "" then
		origin.send(st.error_reply(stanza, "modify", "bad-request", "with, before and id as documented"));
		return true;
	end
	local query = { with = with };
	if before then query["end"] = before / 1000; end
	local items, err = archive:find(origin.username, query);
	if not items then
		origin.send(st.error_reply(stanza, "wait", "internal-server-error", err));
		return true;
	end
	-- The store's own deletion drops whatever matches any one of its criteria: each message of
	-- the conversation goes by its key instead.
	local keys = {};
	for key, item in items do
		if not st.is_stanza(item) and type(item) == "table" and item.name then item = st.deserialize(item); end
		if not id or (st.is_stanza(item) and item.attr.id == id) then keys[#keys + 1] = key; end
	end
	for _, key in ipairs(keys) do
		local ok, derr = archive:delete(origin.username, { key = key });
		if not ok and derr then
			origin.send(st.error_reply(stanza, "wait", "internal-server-error", derr));
			return true;
		end
	end
	origin.send(st.reply(stanza));
	return true;
end);
