#include "platform/process/command_line.h"

namespace plat::process {
namespace {

bool blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> split_command_line(std::wstring_view line) {
  std::vector<std::wstring> out;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n && blank(line[i])) ++i;
  if (i >= n) return out;

  // The program: no backslash rules.
  std::wstring program;
  if (line[i] == L'"') {
    ++i;
    while (i < n && line[i] != L'"') program += line[i++];
    if (i < n) ++i;  // the closing quote
  } else {
    while (i < n && !blank(line[i])) program += line[i++];
  }
  out.push_back(std::move(program));

  for (;;) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) break;
    std::wstring arg;
    bool quoted = false;
    while (i < n) {
      wchar_t c = line[i];
      if (c == L'\\') {
        size_t slashes = 0;
        while (i < n && line[i] == L'\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == L'"') {
          arg.append(slashes / 2, L'\\');
          if (slashes % 2 == 1) {
            arg += L'"';
            ++i;
          }
          // An even run leaves the quote to the quoting rule below.
        } else {
          arg.append(slashes, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        if (quoted && i + 1 < n && line[i + 1] == L'"') {
          arg += L'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && blank(c)) break;
      arg += c;
      ++i;
    }
    out.push_back(std::move(arg));
  }
  return out;
}

std::wstring quote_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(arg);
  }
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
      out += L'"';
    } else {
      out.append(slashes, L'\\');
      out += c;
    }
    slashes = 0;
  }
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring join_command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
  std::wstring out;
  if (program.find_first_of(L" \t") != std::wstring_view::npos || program.empty()) {
    out = L"\"" + std::wstring(program) + L"\"";
  } else {
    out = program;
  }
  for (const std::wstring& a : args) {
    out += L' ';
    out += quote_argument(a);
  }
  return out;
}

std::wstring redact_option_values(std::wstring_view line, std::initializer_list<std::wstring_view> keys) {
  static constexpr std::wstring_view kRedacted = L"<redacted>";
  std::wstring out(line);
  for (std::wstring_view key : keys) {
    std::wstring mark = L"--";
    mark += key;
    mark += L'=';
    size_t from = 0;
    for (;;) {
      size_t pos = out.find(mark, from);
      if (pos == std::wstring::npos) break;
      size_t start = pos + mark.size(), end;
      if (start + 1 < out.size() && out[start] == L'"') {
        size_t close = out.find(L'"', start + 1);
        end = close == std::wstring::npos ? out.size() : close + 1;
      } else {
        end = out.find(L' ', start);
        if (end == std::wstring::npos) end = out.size();
      }
      out.replace(start, end - start, kRedacted);
      from = start + kRedacted.size();
    }
  }
  return out;
}

std::wstring redact_query_values(std::wstring_view line, std::initializer_list<std::wstring_view> keys) {
  static constexpr std::wstring_view kRedacted = L"<redacted>";
  std::wstring out(line);
  for (std::wstring_view key : keys) {
    std::wstring mark(key);
    mark += L'=';
    size_t from = 0;
    for (;;) {
      size_t pos = out.find(mark, from);
      if (pos == std::wstring::npos) break;
      size_t start = pos + mark.size();
      if (pos == 0 || (out[pos - 1] != L'?' && out[pos - 1] != L'&')) {
        from = start;
        continue;
      }
      size_t end = out.find_first_of(L"& ", start);
      if (end == std::wstring::npos) end = out.size();
      out.replace(start, end - start, kRedacted);
      from = start + kRedacted.size();
    }
  }
  return out;
}

}  // namespace plat::process
