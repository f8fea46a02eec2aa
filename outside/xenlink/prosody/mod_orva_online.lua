-- Online buddies: the signed-on sessions of the contacts whose presence the asker may see.
--
--   get <online xmlns="orva:online"/>  -> <online> with one
--       <buddy jid="bare" resource=".." show="..">status</buddy> per available session of a
--       roster contact of the asker on this host with subscription "to" or "both"
--
-- Only contacts the asker is subscribed to are listed: nobody else's presence leaks.
local st = require "util.stanza";
local rm_load_roster = require "core.rostermanager".load_roster;
local lib = module:require("orva_sessions");

local NS = "orva:online";

module:hook("iq-get/host/" .. NS .. ":online", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local roster = rm_load_roster(origin.username, origin.host) or {};
	local reply = st.reply(stanza):tag("online", { xmlns = NS });
	local contacts = {};
	for contact, item in pairs(roster) do
		if type(contact) == "string" and (item.subscription == "to" or item.subscription == "both") then
			contacts[#contacts + 1] = contact;
		end
	end
	table.sort(contacts);
	for _, contact in ipairs(contacts) do lib.add_buddies(reply, origin.host, contact); end
	origin.send(reply);
	return true;
end);
