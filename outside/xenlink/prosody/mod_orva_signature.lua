-- The signature: one short text per account, shown to its buddies.
--
--   set <signature xmlns="orva:signature" word="N">text</signature>  stores the account's
--       signature and its word (a caller's value kept beside it); at most 1024 characters
--   get <signature xmlns="orva:signature" jid="account"/>  -> the stored element of that account
--       (an empty text when none); any signed-on user may read any account's signature
--
-- A set changes only the asking account's signature.
local st = require "util.stanza";
local jid_split = require "util.jid".split;

local NS = "orva:signature";
local store = module:open_store("orva_signature", "keyval");
local MAX_CHARS = 1024;

module:hook("iq-set/host/" .. NS .. ":signature", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local q = stanza.tags[1];
	local text = q:get_text() or "";
	local word = tonumber(q.attr.word or "0");
	if #text > MAX_CHARS * 4 or not word or word ~= math.floor(word) then
		origin.send(st.error_reply(stanza, "modify", "not-acceptable"));
		return true;
	end
	if not store:set(origin.username, { text = text, word = string.format("%d", word) }) then
		origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
		return true;
	end
	origin.send(st.reply(stanza));
	return true;
end);

module:hook("iq-get/host/" .. NS .. ":signature", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local user, host = jid_split(stanza.tags[1].attr.jid or "");
	if not user or host ~= origin.host then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local data = store:get(user) or {};
	origin.send(st.reply(stanza):tag("signature", { xmlns = NS, jid = user .. "@" .. host,
		word = data.word or "0" }):text(data.text or ""));
	return true;
end);
