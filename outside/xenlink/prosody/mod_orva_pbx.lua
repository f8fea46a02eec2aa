-- PBX notices: the telephone system's word to a user (a voice mail waiting: how many are unread,
-- the operator, the voice mail's id), sent from the host as a message whose orva:msg fields are
-- the record's pbxActionKind, pbxUnreadCount, pbxOperator and pbxVoiceMailId.
--
--   set <notice xmlns="orva:pbx" user="account" kind="N" unread="N" operator="text"
--       voicemail="id"/>  (operators only: the host's admins) sends the notice to the account's
--       bare JID and answers <notice xmlns="orva:pbx" sent="1"/>.
-- Anyone else is refused (forbidden); a user that is not a plain account, a kind or count that
-- is not a number, or a text longer than 256 bytes is a bad request. Nothing is sent then.
local st = require "util.stanza";
local nodeprep = require "util.encodings".stringprep.nodeprep;
local from_admin = module:require("orva_sessions").from_admin;

local NS = "orva:pbx";
local MSG_NS = "orva:msg";

local sent = 0;

local function field(x, name, value)
	x:tag("f", { n = name }):text(value):up();
end

module:hook("iq-set/host/" .. NS .. ":notice", function(event)
	local admin = from_admin(module, event);
	if admin == nil then return; end
	if not admin then return true; end
	local origin, stanza = event.origin, event.stanza;
	local q = stanza.tags[1];
	local a = q.attr;
	local node = a.user and nodeprep(a.user);
	local kind, unread = a.kind or "", a.unread or "0";
	local operator, voicemail = a.operator or "", a.voicemail or "";
	if not node or node == "" or node:find("[@/]") or not kind:match("^%-?%d+$") or not unread:match("^%d+$")
		or #operator > 256 or #voicemail > 256 then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local message = st.message({ from = module.host, to = node .. "@" .. module.host, type = "chat",
		id = "pbx-" .. tostring(sent + 1) });
	sent = sent + 1;
	message:tag("x", { xmlns = MSG_NS });
	field(message, "pbxActionKind", kind);
	field(message, "pbxUnreadCount", unread);
	if operator ~= "" then field(message, "pbxOperator", operator); end
	if voicemail ~= "" then field(message, "pbxVoiceMailId", voicemail); end
	message:up();
	module:send(message);
	origin.send(st.reply(stanza):tag("notice", { xmlns = NS, sent = "1" }));
	return true;
end);
