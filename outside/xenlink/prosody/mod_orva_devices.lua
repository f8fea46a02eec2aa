-- My devices and signing a device out.
--
--   set <device xmlns="orva:devices" id="device id" name="device name" [token="push token"]/>
--       this session's device; a token is kept for the account's device (for pushes while it is
--       away) until cleared
--   set <cleartoken xmlns="orva:devices" id="device id"/>  forgets that device's token
--   get <token xmlns="orva:devices" id="device id"/>  -> <token id=".." has="0|1"/>: whether the
--       asking account holds a token for the device (the token itself is never given out)
--   get <devices xmlns="orva:devices"/>  -> <devices> with one <device resource=".." id=".."
--       name=".."/> per signed-on session of the asking account
--   set <signout xmlns="orva:devices" resource=".."/>  ends that session of the asking account
--       with a stream error: <policy-violation/>, text "orva:forced-signout" and
--       <forced-signout xmlns="orva:stream"/>
--
-- Every request acts on the asking account's own sessions only.
local st = require "util.stanza";

local NS = "orva:devices";
local token_store = module:open_store("orva_device_tokens", "keyval");

local sessions_lib = module:require("orva_sessions");
local own_sessions = sessions_lib.own_sessions;

module:hook("iq-set/host/" .. NS .. ":device", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local d = stanza.tags[1];
	origin.orva_device_id = d.attr.id or "";
	origin.orva_device_name = d.attr.name or "";
	local token = d.attr.token or "";
	if token ~= "" and origin.orva_device_id ~= "" then
		local tokens = token_store:get(origin.username) or {};
		tokens[origin.orva_device_id] = token;
		token_store:set(origin.username, tokens);
	end
	origin.send(st.reply(stanza));
	return true;
end);

module:hook("iq-set/host/" .. NS .. ":cleartoken", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local id = stanza.tags[1].attr.id or "";
	local tokens = token_store:get(origin.username) or {};
	tokens[id] = nil;
	token_store:set(origin.username, next(tokens) and tokens or nil);
	origin.send(st.reply(stanza));
	return true;
end);

module:hook("iq-get/host/" .. NS .. ":token", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local id = stanza.tags[1].attr.id or "";
	local tokens = token_store:get(origin.username) or {};
	origin.send(st.reply(stanza):tag("token", { xmlns = NS, id = id, has = tokens[id] and "1" or "0" }));
	return true;
end);

module:hook("iq-get/host/" .. NS .. ":devices", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local reply = st.reply(stanza):tag("devices", { xmlns = NS });
	local names = {};
	for resource in pairs(own_sessions(origin)) do names[#names + 1] = resource; end
	table.sort(names);
	local sessions = own_sessions(origin);
	for _, resource in ipairs(names) do
		local s = sessions[resource];
		reply:tag("device", { resource = resource, id = s.orva_device_id or "",
			name = s.orva_device_name or "" }):up();
	end
	origin.send(reply);
	return true;
end);

module:hook("iq-set/host/" .. NS .. ":signout", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local resource = stanza.tags[1].attr.resource;
	local target = resource and own_sessions(origin)[resource];
	if not target then
		origin.send(st.error_reply(stanza, "cancel", "item-not-found"));
		return true;
	end
	origin.send(st.reply(stanza));
	if target ~= origin then
		module:log("info", "signing %s/%s out", origin.username, resource);
		target:close({ condition = "policy-violation", text = "orva:forced-signout",
			extra = st.stanza("forced-signout", { xmlns = "orva:stream" }) });
	end
	return true;
end);
