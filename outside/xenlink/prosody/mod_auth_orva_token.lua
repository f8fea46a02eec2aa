-- Token authentication of the service: SASL PLAIN whose password is the user's XMPP token.
--
-- Tokens come from the file named by the setting orva_token_file, one per line:
--   <username> <token> <expiry, seconds since 1970>
-- read afresh on every attempt (the file is small and the tests rewrite it). A missing,
-- wrong or expired token is refused with the text "orva:token-invalid" in the SASL failure, so
-- the client can tell a token to refresh from an account that is refused. Tokens never reach
-- the log; only their lengths do.
local new_sasl = require "util.sasl".new;

local host = module.host;
local token_file = module:get_option_string("orva_token_file");

local provider = {};

local function lookup(username)
	if not token_file then return nil; end
	local f = io.open(token_file, "r");
	if not f then return nil; end
	local found;
	for line in f:lines() do
		local user, token, expiry = line:match("^(%S+)%s+(%S+)%s+(%d+)%s*$");
		if user == username then
			found = { token = token, expiry = tonumber(expiry) };
		end
	end
	f:close();
	return found;
end

-- Compares in time independent of where the texts first differ.
local function same(a, b)
	if #a ~= #b then return false; end
	local diff = 0;
	for i = 1, #a do
		diff = diff | (a:byte(i) ~ b:byte(i));
	end
	return diff == 0;
end

local function token_ok(username, password)
	local entry = lookup(username);
	if not entry then return false; end
	if entry.expiry <= os.time() then return false; end
	return same(entry.token, password);
end

function provider.test_password(username, password)
	return token_ok(username, password);
end

function provider.get_password() return nil, "tokens only"; end
function provider.set_password() return nil, "tokens only"; end
function provider.user_exists(username) return lookup(username) ~= nil; end
function provider.create_user() return nil, "accounts come from the token file"; end
function provider.delete_user() return nil, "accounts come from the token file"; end
function provider.users()
	local names = {};
	local f = token_file and io.open(token_file, "r");
	if f then
		for line in f:lines() do
			local user = line:match("^(%S+)");
			if user then names[#names + 1] = user; end
		end
		f:close();
	end
	local i = 0;
	return function() i = i + 1; return names[i]; end;
end

-- A SASL handler whose failures carry our mark when the token was the reason.
local wrap;
local function make_handler()
	local h = new_sasl(host, {
		plain_test = function(sasl, username, password)
			local ok = token_ok(username, password);
			if not ok then
				sasl.orva_token_invalid = true;
				module:log("info", "token refused for %s (token length %d)", username, #password);
			end
			return ok, true;
		end;
	});
	return wrap(h);
end

wrap = function(h)
	local base = getmetatable(h).__index;
	local methods = setmetatable({
		process = function(self, message)
			local status, ret, err = base.process(self, message);
			if status == "failure" and self.orva_token_invalid then
				self.orva_token_invalid = nil;
				return status, "not-authorized", "orva:token-invalid";
			end
			return status, ret, err;
		end;
		clean_clone = function() return make_handler(); end;
	}, { __index = base });
	return setmetatable(h, { __index = methods });
end

function provider.get_sasl_handler() return make_handler(); end

module:provides("auth", provider);
