-- My group chats: the rooms of the group-chat service a user belongs to, with a version.
-- Loaded on the MUC component.
--
--   get <rooms xmlns="orva:muclist"/>  -> <rooms version="V"> with one
--       <room jid="room" name="room name" owner="an owner's bare JID"/> per room in which the
--       asker is a member, admin or owner (room JIDs sorted)
--   get <version xmlns="orva:muclist" hash="H"/>  -> <version value="V" changed="0|1"/>, changed
--       when H is not the asker's current version
--   A change of the asker's list (an affiliation of theirs set or removed, a room of theirs
--       renamed or destroyed) is pushed to the user as
--       <message to="bare"><roomlist xmlns="orva:muclist" version="V"/></message> from the
--       service.
--
--   set <options xmlns="orva:muclist" value="N"/> to a room  (owners and admins) stores the
--       room's option bits (an unsigned 64-bit decimal); with name="..." it also renames the room
--   The rooms list carries each room's options="N" (0 when never set).
--
--   get <search xmlns="orva:muclist" key="text" max="n" after="room JID"/>  -> <search next="J">
--       with one <room jid name options members="count"/> per public room (not hidden, not
--       being destroyed) whose name or JID holds the key (case-insensitive; empty: every
--       public room), JIDs sorted, those after `after` only, at most max (1-100, default 20);
--       next is the last room's JID when more follow, else empty
--
-- V is the hex SHA-1 of the asker's sorted "room jid TAB name" lines: equal lists, equal
-- versions. Each request answers only the asker's own list.
local st = require "util.stanza";
local jid_bare = require "util.jid".bare;
local sha1 = require "util.hashes".sha1;

local NS = "orva:muclist";
local mod_muc = module:depends("muc");

local function belongs(room, user)
	local a = room:get_affiliation(user);
	return a == "member" or a == "admin" or a == "owner";
end

-- The user's rooms as sorted { jid, name, owner } records, and their version.
local function rooms_of(user)
	local list = {};
	for room in mod_muc.all_rooms() do
		-- A room being destroyed, or the tombstone a destroyed persistent room leaves, is gone.
		if not room.destroying and not room._data.destroyed and belongs(room, user) then
			local owner = "";
			for j in room:each_affiliation("owner") do owner = j; break; end
			list[#list + 1] = { jid = room.jid, name = room:get_name() or "", owner = owner,
				options = room._data.orva_options or "0" };
		end
	end
	table.sort(list, function(a, b) return a.jid < b.jid; end);
	local lines = {};
	for i, r in ipairs(list) do lines[i] = r.jid .. "\t" .. r.name; end
	return list, sha1(table.concat(lines, "\n"), true);
end

module:hook("iq-get/host/" .. NS .. ":rooms", function(event)
	local origin, stanza = event.origin, event.stanza;
	local user = jid_bare(stanza.attr.from);
	local list, version = rooms_of(user);
	local reply = st.reply(stanza):tag("rooms", { xmlns = NS, version = version });
	for _, r in ipairs(list) do reply:tag("room", r):up(); end
	origin.send(reply);
	return true;
end);

module:hook("iq-get/host/" .. NS .. ":version", function(event)
	local origin, stanza = event.origin, event.stanza;
	local _, version = rooms_of(jid_bare(stanza.attr.from));
	local hash = stanza.tags[1].attr.hash or "";
	origin.send(st.reply(stanza):tag("version", { xmlns = NS, value = version,
		changed = hash == version and "0" or "1" }));
	return true;
end);

module:hook("iq-set/bare/" .. NS .. ":options", function(event)
	local origin, stanza = event.origin, event.stanza;
	local room = mod_muc.get_room_from_jid(jid_bare(stanza.attr.to));
	if not room or room.destroying or room._data.destroyed then
		origin.send(st.error_reply(stanza, "cancel", "item-not-found"));
		return true;
	end
	local aff = room:get_affiliation(stanza.attr.from);
	if aff ~= "owner" and aff ~= "admin" then
		origin.send(st.error_reply(stanza, "auth", "forbidden"));
		return true;
	end
	local q = stanza.tags[1];
	local value = q.attr.value or "";
	local name = q.attr.name;
	-- At most 20 digits and no more than 2^64 - 1.
	if not value:match("^%d+$") or #value > 20 or (#value == 20 and value > "18446744073709551615")
		or (name and (name == "" or #name > 1024)) then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	room._data.orva_options = value:gsub("^0+(%d)", "%1");
	if name and name ~= room:get_name() then
		room:set_name(name);
		for user, a in pairs(room._affiliations or {}) do
			if a == "member" or a == "admin" or a == "owner" then
				module:fire_event("orva-muclist-changed", { user = user });
			end
		end
	end
	room:save(true);
	origin.send(st.reply(stanza));
	return true;
end);

local function push(user)
	local _, version = rooms_of(user);
	module:send(st.message({ from = module.host, to = user })
		:tag("roomlist", { xmlns = NS, version = version }):up());
end

local function member(a) return a == "member" or a == "admin" or a == "owner"; end

module:hook("muc-set-affiliation", function(event)
	if member(event.previous_affiliation) ~= member(event.affiliation) then push(jid_bare(event.jid)); end
end, -10);

-- A name submitted (it may be the same): every member hears the version, which changes only
-- when the name did.
module:hook("muc-config-submitted/muc#roomconfig_roomname", function(event)
	for user, aff in pairs(event.room._affiliations or {}) do
		if member(aff) then push(user); end
	end
end, -10);

-- A destroyed room is marked as going before this runs, so it is no longer counted. Before
-- the service's own handlers: the one that leaves a tombstone ends the event.
module:hook("muc-room-destroyed", function(event)
	for user, aff in pairs(event.room._affiliations or {}) do
		if member(aff) then push(user); end
	end
end, 10);

module:hook("orva-muclist-changed", function(event) push(event.user); end);

module:hook("iq-get/host/" .. NS .. ":search", function(event)
	local origin, stanza = event.origin, event.stanza;
	local q = stanza.tags[1];
	local key = (q.attr.key or ""):lower();
	local after = q.attr.after or "";
	local max = tonumber(q.attr.max or "20");
	if not max or max < 1 or max > 100 or #key > 1024 then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local found = {};
	for room in mod_muc.all_rooms() do
		if not room.destroying and not room._data.destroyed and not room:get_hidden() and room.jid > after then
			local name = room:get_name() or "";
			if key == "" or name:lower():find(key, 1, true) or room.jid:lower():find(key, 1, true) then
				found[#found + 1] = room;
			end
		end
	end
	table.sort(found, function(a, b) return a.jid < b.jid; end);
	local next_jid = #found > max and found[max].jid or "";
	local reply = st.reply(stanza):tag("search", { xmlns = NS, next = next_jid });
	for i = 1, math.min(#found, max) do
		local room = found[i];
		local n = 0;
		for _, a in pairs(room._affiliations or {}) do if member(a) then n = n + 1; end end
		reply:tag("room", { jid = room.jid, name = room:get_name() or "", options = room._data.orva_options or "0",
			members = tostring(n) }):up();
	end
	origin.send(reply);
	return true;
end);
