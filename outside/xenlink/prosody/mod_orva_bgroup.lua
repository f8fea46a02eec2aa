-- Buddy groups of the directory: their versions, paged fetches and pushed changes.
--
-- The directory's groups are kept by the host's admins and stored by this module. A user sees
-- the groups that list them as a member, and their contacts (the roster) as one group of their
-- own (mine="1", no id, version = the roster's version).
--
--   get <versions xmlns="orva:bgroup"/>  -> <versions> with one
--       <group id name type version [mine="1"]/> per group the asker sees (ids sorted)
--   get <fetch xmlns="orva:bgroup" contacts="0|1"><group id=".."/>...</fetch>
--       starts a run over the named groups the asker sees (and the contacts group first when
--       contacts="1") and answers its first page
--   get <sync xmlns="orva:bgroup"><group id version/>...[<group mine="1" version/>]</sync>
--       starts a run over the groups the asker sees whose version differs from the one given
--       (or that the list does not name) and answers its first page; the contacts group comes
--       first unless the list names it (mine="1") with the roster's version
--   get <page xmlns="orva:bgroup" id="run:offset"/>  -> the page of a run of the asker's
--   A page: <page next="run:offset"> with up to orva_bgroup_page_size (20) groups (fewer when
--       they would pass 512 KiB; a group may not grow past it), each
--       <group id name type version [mine="1"]> with one <member jid name email phone picture
--       subtype/> per member; next is empty on the last page. Runs live for ten minutes.
--
--   set <update xmlns="orva:bgroup" type="N" id="group" [name gtype remove="1"]> with <member/>
--       children (admins only): 0 makes a group (name, gtype), 2 renames it, 1 and 3 delete it,
--       4 removes, 5 adds and 7 updates members. Each change moves the version from v to v+1 and
--       is pushed to the group's members (old and new) as
--       <message type="headline" from="host"><update xmlns="orva:bgroup" type="N"
--       name="display##type##id" version="v:v+1" remove="0|1"><member/>...</update></message>.
--
-- A group's name in pages and pushes is the composite "display##type##id".
local st = require "util.stanza";
local jid_bare = require "util.jid".bare;
local jid_split = require "util.jid".split;
local uuid = require "util.uuid".generate;
local rm_load_roster = require "core.rostermanager".load_roster;
local usermanager = require "core.usermanager";

local NS = "orva:bgroup";
local host = module.host;
local store = module:open_store("orva_bgroup");
local PAGE = module:get_option_number("orva_bgroup_page_size", 20);
local RUN_LIFE = 600;
local MAX_MEMBERS = 10000;
local MAX_GROUPS = 1000;
-- A page stays far below what a client takes as one stanza (1 MiB): groups are added while the
-- page is under this many bytes (one at least), and no group may grow past it.
local PAGE_BYTES = 512 * 1024;

local member_attrs = { "jid", "name", "email", "phone", "picture", "subtype" };

-- The directory: { groups = { [id] = { id, name, gtype, version, members = { [jid] = attrs } } } }.
local function load()
	local d = store:get(nil) or {};
	d.groups = d.groups or {};
	return d;
end

local function composite(g) return (g.name or "") .. "##" .. tostring(g.gtype or 0) .. "##" .. g.id; end

local function sorted_members(g)
	local list = {};
	for _, m in pairs(g.members) do list[#list + 1] = m; end
	table.sort(list, function(a, b) return a.jid < b.jid; end);
	return list;
end

local function visible(g, user) return g.members[user] ~= nil; end

local function contacts_group(username)
	local roster = rm_load_roster(username, host) or {};
	local version = roster[false] and tonumber(roster[false].version) or 0;
	local members = {};
	for contact, item in pairs(roster) do
		if type(contact) == "string" then members[contact] = { jid = contact, name = item.name or "" }; end
	end
	return { mine = true, id = "", name = "Friends", gtype = 0, version = version, members = members };
end

local function group_element(g, with_members)
	local attr = { id = g.id, name = g.mine and g.name or composite(g), type = tostring(g.gtype or 0),
		version = string.format("%d", g.version or 0) };
	if g.mine then attr.mine = "1"; end
	local el = st.stanza("group", attr);
	if with_members then
		for _, m in ipairs(sorted_members(g)) do el:tag("member", m):up(); end
	end
	return el;
end

local function add_group(parent, g, with_members) parent:add_child(group_element(g, with_members)); end

-- Runs: id -> { user, entries (group ids, "" for the contacts group), made }.
local runs = {};

local RUNS_PER_USER = 5;

local function start_run(user, entries)
	local now = os.time();
	-- Expired runs go; a user keeps a few runs at once (a new one ends their oldest).
	local mine, oldest = 0, nil;
	for id, r in pairs(runs) do
		if now - r.made > RUN_LIFE then
			runs[id] = nil;
		elseif r.user == user then
			mine = mine + 1;
			if not oldest or r.made < runs[oldest].made then oldest = id; end
		end
	end
	if mine >= RUNS_PER_USER then runs[oldest] = nil; end
	local id = uuid();
	runs[id] = { user = user, entries = entries, made = now };
	return id;
end

local function page(origin, stanza, run_id, offset)
	local user = jid_bare(stanza.attr.from);
	local run = runs[run_id];
	if not run or run.user ~= user or os.time() - run.made > RUN_LIFE then
		origin.send(st.error_reply(stanza, "cancel", "item-not-found", "No such page"));
		return true;
	end
	local d = load();
	local limit = math.min(#run.entries, offset + PAGE);
	local groups, bytes, last = {}, 0, offset;
	while last < limit do
		local id = run.entries[last + 1];
		local g = id == "" and contacts_group(origin.username) or d.groups[id];
		local el = g and (g.mine or visible(g, user)) and group_element(g, true);
		local size = el and #tostring(el) or 0;
		if #groups > 0 and bytes + size > PAGE_BYTES then break; end
		if el then groups[#groups + 1] = el; end
		bytes, last = bytes + size, last + 1;
	end
	local next_id = last < #run.entries and (run_id .. ":" .. last) or "";
	local reply = st.reply(stanza):tag("page", { xmlns = NS, next = next_id });
	for _, el in ipairs(groups) do reply:add_child(el); end
	if next_id == "" then runs[run_id] = nil; end
	origin.send(reply);
	return true;
end

local function asker(event)
	local origin = event.origin;
	if origin.type ~= "c2s" or not origin.username then return nil; end
	return origin.username .. "@" .. origin.host;
end

module:hook("iq-get/host/" .. NS .. ":versions", function(event)
	local user = asker(event);
	if not user then return; end
	local d = load();
	local reply = st.reply(event.stanza):tag("versions", { xmlns = NS });
	add_group(reply, contacts_group(event.origin.username), false);
	local ids = {};
	for id, g in pairs(d.groups) do if visible(g, user) then ids[#ids + 1] = id; end end
	table.sort(ids);
	for _, id in ipairs(ids) do add_group(reply, d.groups[id], false); end
	event.origin.send(reply);
	return true;
end);

module:hook("iq-get/host/" .. NS .. ":fetch", function(event)
	local user = asker(event);
	if not user then return; end
	local q = event.stanza.tags[1];
	local entries = {};
	if q.attr.contacts == "1" then entries[1] = ""; end
	local d, seen = load(), {};
	for g in q:childtags("group") do
		local id = g.attr.id;
		if id and id ~= "" and not seen[id] and d.groups[id] and visible(d.groups[id], user) then
			seen[id] = true;
			entries[#entries + 1] = id;
		end
		if #entries > MAX_GROUPS then break; end
	end
	return page(event.origin, event.stanza, start_run(user, entries), 0);
end);

module:hook("iq-get/host/" .. NS .. ":sync", function(event)
	local user = asker(event);
	if not user then return; end
	local known, mine = {}, nil;
	for g in event.stanza.tags[1]:childtags("group") do
		if g.attr.mine == "1" then
			mine = g.attr.version;
		elseif g.attr.id then
			known[g.attr.id] = g.attr.version;
		end
	end
	local d, entries = load(), {};
	for id, g in pairs(d.groups) do
		if visible(g, user) and known[id] ~= string.format("%d", g.version) then entries[#entries + 1] = id; end
	end
	table.sort(entries);
	local contacts = contacts_group(event.origin.username);
	if mine ~= string.format("%d", contacts.version) then table.insert(entries, 1, ""); end
	return page(event.origin, event.stanza, start_run(user, entries), 0);
end);

module:hook("iq-get/host/" .. NS .. ":page", function(event)
	if not asker(event) then return; end
	local run_id, offset = (event.stanza.tags[1].attr.id or ""):match("^([^:]+):(%d+)$");
	if not run_id then
		event.origin.send(st.error_reply(event.stanza, "modify", "bad-request", "No page id"));
		return true;
	end
	return page(event.origin, event.stanza, run_id, tonumber(offset));
end);

-- ---- changes by the admins, pushed to the members

local function push(users, update)
	for user in pairs(users) do
		local node = jid_split(user);
		local sessions = node and prosody.hosts[host] and prosody.hosts[host].sessions[node];
		if sessions then
			for _, s in pairs(sessions.sessions) do
				if s.presence then
					s.send(st.message({ type = "headline", from = host, to = s.full_jid }):add_child(update));
				end
			end
		end
	end
end

module:hook("iq-set/host/" .. NS .. ":update", function(event)
	local origin, stanza = event.origin, event.stanza;
	if origin.type ~= "c2s" or not usermanager.is_admin(jid_bare(stanza.attr.from), host) then
		origin.send(st.error_reply(stanza, "auth", "forbidden", "Only the host's admins keep the directory"));
		return true;
	end
	local q = stanza.tags[1];
	local utype, id = tonumber(q.attr.type), q.attr.id;
	if not utype or not id or id == "" or id:find("##", 1, true) then
		origin.send(st.error_reply(stanza, "modify", "bad-request", "Type and group id needed"));
		return true;
	end
	local members = {};
	for m in q:childtags("member") do
		local jid = m.attr.jid and jid_bare(m.attr.jid);
		if jid then
			local rec = {};
			for _, a in ipairs(member_attrs) do rec[a] = m.attr[a]; end
			rec.jid = jid;
			members[#members + 1] = rec;
		end
	end
	local d = load();
	local g = d.groups[id];
	local count = 0;
	for _ in pairs(d.groups) do count = count + 1; end
	if utype == 0 and not g then
		if count >= MAX_GROUPS then
			origin.send(st.error_reply(stanza, "wait", "resource-constraint", "Too many groups"));
			return true;
		end
		g = { id = id, name = q.attr.name or id, gtype = tonumber(q.attr.gtype) or 0, version = 0, members = {} };
		d.groups[id] = g;
	elseif not g then
		origin.send(st.error_reply(stanza, "cancel", "item-not-found", "No such group"));
		return true;
	end
	local told = {};
	for jid in pairs(g.members) do told[jid] = true; end
	if utype == 0 or utype == 2 then
		if q.attr.name then g.name = q.attr.name; end
		if q.attr.gtype then g.gtype = tonumber(q.attr.gtype) or g.gtype; end
		for _, m in ipairs(members) do g.members[m.jid] = m; end
	elseif utype == 1 or utype == 3 then
		d.groups[id] = nil;
	elseif utype == 4 then
		for _, m in ipairs(members) do g.members[m.jid] = nil; end
	elseif utype == 5 or utype == 7 then
		for _, m in ipairs(members) do
			if utype == 5 or g.members[m.jid] then g.members[m.jid] = m; end
		end
	else
		origin.send(st.error_reply(stanza, "modify", "bad-request", "Unknown update type"));
		return true;
	end
	local n = 0;
	for _ in pairs(g.members) do n = n + 1; end
	if n > MAX_MEMBERS or (d.groups[id] and #tostring(group_element(g, true)) > PAGE_BYTES) then
		origin.send(st.error_reply(stanza, "wait", "resource-constraint", "Too many members"));
		return true;
	end
	local from = g.version;
	g.version = g.version + 1;
	local ok, err = store:set(nil, d);
	if not ok then
		origin.send(st.error_reply(stanza, "wait", "internal-server-error", err));
		return true;
	end
	for jid in pairs(g.members) do told[jid] = true; end
	local update = st.stanza("update", { xmlns = NS, type = tostring(utype), name = composite(g),
		version = string.format("%d:%d", from, g.version), remove = q.attr.remove == "1" and "1" or "0" });
	for _, m in ipairs(members) do update:tag("member", m):up(); end
	push(told, update);
	origin.send(st.reply(stanza):tag("update", { xmlns = NS, version = string.format("%d", g.version) }));
	return true;
end);
