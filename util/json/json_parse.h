// The one way this system reads JSON text: from files, from the services, from peers. jsoncpp's
// readers throw on a text nested past their stack limit and recurse once per level, so every
// text goes through here, bounded in size and depth, and a text that does not parse is a
// false answer with a one-line reason, never an exception.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Json {
class Value;
}

namespace tqn::json {

struct parse_options {
  // jsoncpp's strict mode: no comments, the root an object or array, no duplicate keys, no
  // special float values, nothing after the value.
  bool strict = false;
  // Text after the value is an error (implied by strict).
  bool fail_if_extra = false;
  // A key twice in one object is an error (implied by strict).
  bool reject_dup_keys = false;
  // Arrays and objects within each other; the root counts as the first level.
  int max_depth = 64;
  size_t max_bytes = size_t{8} << 20;
};

// Reads `text` into *out. False, with the reason in *error when given (and *out left null),
// for a text that is not JSON, is longer than max_bytes or nests deeper than max_depth.
bool parse(std::string_view text, Json::Value* out, std::string* error = nullptr,
           const parse_options& options = {});

}  // namespace tqn::json
