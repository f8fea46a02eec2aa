// plat::process command lines: Windows command-line text split into arguments and arguments
// quoted into it, with the rules Windows programs' start-up code applies (CommandLineToArgvW).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::process {

// The arguments of a command line. The first (the program) ends at the next blank, or at the
// closing quote when it starts with one, and keeps its backslashes as they are. The others are
// separated by blanks and tabs outside quotes; 2n backslashes before a quote give n and the
// quote opens or closes quoting, 2n+1 give n and a literal quote, other backslashes stay; inside
// quotes "" is one literal quote. An empty or all-blank line gives no arguments.
std::vector<std::wstring> split_command_line(std::wstring_view line);

// The argument written so that split_command_line gives it back (not as the first argument):
// unchanged when it is not empty and holds no blank, tab, line break or quote; otherwise in
// quotes, with backslashes doubled before a quote and at the end, quotes as \".
std::wstring quote_argument(std::wstring_view arg);

// Program and arguments joined with blanks, each argument quoted.
std::wstring join_command_line(std::wstring_view program, const std::vector<std::wstring>& args);

// The line with the value of every option "--<key>=" of the given keys written as "<redacted>",
// so that secrets never reach a log: a value that opens with a double quote (not the line's last
// character) ends at the next double quote, which goes with it; any other value ends at the next
// blank. Keys match as plain case-sensitive text, as the programs that read these options match
// them.
std::wstring redact_option_values(std::wstring_view line, std::initializer_list<std::wstring_view> keys);
// The same for URL query parameters "?<key>=" and "&<key>=": the value up to the next '&' or
// blank is written as "<redacted>".
std::wstring redact_query_values(std::wstring_view line, std::initializer_list<std::wstring_view> keys);

}  // namespace plat::process

PLAT_API_END
