#include "util/json/json_parse.h"

#include <json/json.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace tqn::json {

namespace {

void set_error(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

// The deepest nesting of arrays and objects outside strings, stopping once past `limit`: the
// reader is never handed a text it would have to refuse by throwing or recurse through.
bool nests_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

bool parse(std::string_view text, Json::Value* out, std::string* error, const parse_options& options) {
  if (out == nullptr) {
    set_error(error, "no place for the value");
    return false;
  }
  *out = Json::Value();
  if (text.size() > options.max_bytes) {
    set_error(error, "JSON text of " + std::to_string(text.size()) + " bytes is past the limit of " +
                         std::to_string(options.max_bytes));
    return false;
  }
  const int depth = options.max_depth < 1 ? 1 : options.max_depth;
  if (!nests_within(text, depth)) {
    set_error(error, "JSON text nests deeper than " + std::to_string(depth) + " levels");
    return false;
  }
  Json::CharReaderBuilder builder;
  if (options.strict) Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder["collectComments"] = false;
  if (options.fail_if_extra) builder["failIfExtra"] = true;
  if (options.reject_dup_keys) builder["rejectDupKeys"] = true;
  // The scan above keeps the reader below this; it is the reader's own bound all the same.
  builder["stackLimit"] = depth + 1;
  std::string errors;
  try {
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (reader->parse(text.data(), text.data() + text.size(), out, &errors)) return true;
  } catch (const std::exception& e) {
    errors = e.what();
  }
  *out = Json::Value();
  // jsoncpp's messages span lines; the first one names the place and the fault.
  const size_t end = errors.find_first_of("\r\n", errors.find_first_not_of("\r\n "));
  std::string first = errors.substr(0, end);
  while (!first.empty() && first.front() == ' ') first.erase(first.begin());
  set_error(error, first.empty() ? std::string("not a JSON text") : "not a JSON text: " + first);
  return false;
}

}  // namespace tqn::json
