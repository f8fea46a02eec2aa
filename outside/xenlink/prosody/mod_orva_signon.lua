-- Sign-on data: what a client asks right after its session starts.
--
--   <iq type="get" to="host"><signon xmlns="orva:signon"/></iq>
--   -> <signon xmlns="orva:signon" time="server ms" options="N" secret="XMS secret">
--        <kicked>resource</kicked>...</signon>
--
-- options are the configured server option bits (orva_server_options), the secret the setting
-- orva_xms_secret (never logged), and the kicked list the resources of the asking account that
-- a newer sign-on replaced since its last question (then forgotten). Answers only the account
-- that asks.
local st = require "util.stanza";
local now_seconds = require "util.time".now;

local NS = "orva:signon";
local options = module:get_option_number("orva_server_options", 0);
local secret = module:get_option_string("orva_xms_secret", "");

local kicked = {}; -- bare JID -> list of resources replaced by a newer sign-on

local function is_conflict(err)
	if type(err) == "table" then
		return err.condition == "conflict";
	end
	local text = tostring(err or "");
	return text:find("conflict", 1, true) ~= nil or text:find("Replaced by new connection", 1, true) ~= nil;
end

module:hook("resource-unbind", function(event)
	local session = event.session;
	if not session.username or not session.resource or not is_conflict(event.error) then return; end
	local bare = session.username .. "@" .. session.host;
	local list = kicked[bare] or {};
	list[#list + 1] = session.resource;
	kicked[bare] = list;
end);

module:hook("iq-get/host/" .. NS .. ":signon", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local bare = origin.username .. "@" .. origin.host;
	local reply = st.reply(stanza):tag("signon", { xmlns = NS,
		time = tostring(math.floor(now_seconds() * 1000)), options = tostring(options),
		secret = secret });
	for _, resource in ipairs(kicked[bare] or {}) do
		reply:tag("kicked"):text(resource):up();
	end
	kicked[bare] = nil;
	origin.send(reply);
	return true;
end);
