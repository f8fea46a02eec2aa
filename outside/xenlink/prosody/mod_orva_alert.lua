-- Availability alerts: a user asks to be told once when a contact becomes available.
--
--   set <alert xmlns="orva:alert" action="add" jid="bare" expiry="ms since 1970"/>
--       stores (or renews) the asker's alert on that contact; answered with the element
--   set <alert xmlns="orva:alert" action="remove" jid="bare"/>
--       drops it (a result also when there was none); answered with the element
--   Each change is pushed to the asker's other sessions in a headline holding the element with
--   the request's id as "id", so every device of the user shows the same alerts.
--
-- When a contact sends an available presence without <show> (or with "chat"), every user of
-- this host who is subscribed to that contact ("to" or "both") and holds an alert on it that
-- has not expired gets, on each available session, a presence from the contact's full JID
-- carrying <alert xmlns="orva:alert"/>; the alert is then dropped (it fires once). Expired
-- alerts are dropped without a word. An alert never reveals the presence of a contact the user
-- may not see, and a mark a client puts on its own presence is removed.
local st = require "util.stanza";
local jid_split = require "util.jid".split;
local rm_load_roster = require "core.rostermanager".load_roster;
local now_seconds = require "util.time".now;
local lib = module:require("orva_sessions");

local NS = "orva:alert";
local store = module:open_store("orva_alert", "keyval");

local function now_ms() return math.floor(now_seconds() * 1000); end

module:hook("iq-set/host/" .. NS .. ":alert", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not origin.username then return; end
	local q = stanza.tags[1];
	local action = q.attr.action;
	local user, host = jid_split(q.attr.jid or "");
	local contact = user and host and (user .. "@" .. host);
	local expiry = tonumber(q.attr.expiry or "");
	if not contact or contact == origin.username .. "@" .. origin.host
		or (action == "add" and (not expiry or expiry <= 0 or expiry ~= math.floor(expiry)))
		or (action ~= "add" and action ~= "remove") then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local alerts = store:get(origin.username) or {};
	local element = { xmlns = NS, action = action, jid = contact };
	if action == "add" then
		alerts[contact] = string.format("%d", expiry);
		element.expiry = alerts[contact];
	else
		alerts[contact] = nil;
	end
	if not store:set(origin.username, alerts) then
		origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
		return true;
	end
	origin.send(st.reply(stanza):tag("alert", element));
	element.id = stanza.attr.id;
	lib.push_others(origin, st.stanza("alert", element));
	return true;
end, 1);

-- Fires the alerts of the users subscribed to the sender of an available presence.
module:hook("presence/bare", function(event)
	local origin, stanza = event.origin, event.stanza;
	if stanza.attr.to or stanza.attr.type or origin.type ~= "c2s" or not origin.username then return; end
	local show = stanza:get_child_text("show");
	if show and show ~= "chat" then return; end
	local contact = origin.username .. "@" .. origin.host;
	local roster = rm_load_roster(origin.username, origin.host) or {};
	local host = prosody.hosts[origin.host];
	local now = now_ms();
	for watcher, item in pairs(roster) do
		if type(watcher) == "string" and (item.subscription == "from" or item.subscription == "both") then
			local wuser, whost = jid_split(watcher);
			local alerts = wuser and whost == origin.host and store:get(wuser);
			local expiry = alerts and tonumber(alerts[contact]);
			if expiry then
				alerts[contact] = nil;
				store:set(wuser, alerts);
				local sessions = host.sessions[wuser];
				if expiry > now and sessions then
					for _, session in pairs(sessions.sessions) do
						if session.presence then
							session.send(st.presence({ from = origin.full_jid, to = session.full_jid })
								:tag("alert", { xmlns = NS }):up());
						end
					end
				end
			end
		end
	end
end, 1);

-- Never stored on behalf of another account: a user's alerts go with the user.
module:hook("user-deleted", function(event)
	if event.host == module.host then store:set(event.username, nil); end
end);

-- Only this module marks a presence: a client's own mark is removed before anyone sees it.
module:hook("pre-stanza", function(event)
	local stanza = event.stanza;
	if event.origin.type ~= "c2s" or stanza.name ~= "presence" then return; end
	stanza:maptags(function(tag)
		if tag.attr.xmlns == NS then return nil; end
		return tag;
	end);
end, 10);
