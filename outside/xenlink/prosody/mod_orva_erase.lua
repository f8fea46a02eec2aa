-- The message erase time: messages older than it have been erased from the history.
--
--   get <erase xmlns="orva:erase"/>  -> <erase xmlns="orva:erase" time="ms"/>
--
-- The time is the host's setting orva_message_erase_time (milliseconds since 1970, 0 when
-- nothing was erased); every account of the host gets the same answer.
local st = require "util.stanza";

local NS = "orva:erase";

module:hook("iq-get/host/" .. NS .. ":erase", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local time = tonumber(module:get_option("orva_message_erase_time", 0)) or 0;
	if time < 0 or time ~= math.floor(time) then time = 0; end
	origin.send(st.reply(stanza):tag("erase", { xmlns = NS, time = string.format("%d", time) }));
	return true;
end);
