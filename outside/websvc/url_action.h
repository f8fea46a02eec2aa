// URL-action records: ParseURLAction reads "dovena://<web host>/join?..." and "/start?..." as
// the launch URL writer builds them (its seventeen keys), and forms of ours for the other
// actions: "/google?" (8: code, state, error, error_description), "/facebook?" (10: token,
// uid, uname) and "/ui?" (11). Keys not named go to extParams. Values are percent-decoded
// UTF-8.
#pragma once

#include <string>

#include "outside/websvc/kv_webservice.h"

namespace outside::websvc {

// Error numbers kept by a failed parse.
inline constexpr int kUrlNotAction = 1;     // another scheme or no "://"
inline constexpr int kUrlUnknownPath = 2;   // a path of no action
inline constexpr int kUrlBadEncoding = 3;   // broken percent-encoding or UTF-8
inline constexpr int kUrlTooLong = 4;

// Percent-decodes "%XX" escapes ("+" stays); false for a broken escape or a result that is
// not well-formed UTF-8.
bool percent_decode(const std::string& in, std::string* out);

// 0 on success (out filled), else an error number (out unchanged).
int parse_url_action(const std::string& url, KV_webservice::PTJoinParam* out);

}  // namespace outside::websvc
