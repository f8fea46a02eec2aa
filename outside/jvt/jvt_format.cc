// The formatter behind CStringT::Format: printf conversions with the host's rules for texts and
// 64-bit values, checked against the arguments' types.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "platform/text/text.h"

namespace Jvt::fmt_detail {
namespace {

// Width and precision beyond this are refused (a '*' value may come from data).
constexpr long kMaxWidth = 65536;

enum class len_mod { none, h, hh, l, ll, i64, i32, big_l, w };

template <typename Ch>
struct sink {
  std::basic_string<Ch>* out;
  void ascii(const std::string& s) {
    for (const char c : s) out->push_back(static_cast<Ch>(static_cast<unsigned char>(c)));
  }
  void text(std::wstring_view w) {
    if constexpr (std::is_same_v<Ch, char>)
      out->append(plat::text::wide_to_utf8(w));
    else
      out->append(w);
  }
  void pad(long n, bool zero) {
    for (long i = 0; i < n; ++i) out->push_back(zero ? Ch('0') : Ch(' '));
  }
};

// The spec is built from a checked conversion, never taken from data.
std::string c_format(const char* spec, ...) {
  va_list ap;
  va_start(ap, spec);
  va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, spec, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), spec, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

template <typename Ch>
bool run(std::basic_string<Ch>* out, std::basic_string_view<Ch> fmt, const arg* args, size_t count,
         std::string* why) {
  sink<Ch> o{out};
  size_t next = 0;
  auto take = [&](const arg** a) {
    if (next >= count) {
      *why = "too few arguments";
      return false;
    }
    *a = &args[next++];
    return true;
  };
  for (size_t i = 0; i < fmt.size(); ++i) {
    const Ch c = fmt[i];
    if (c != Ch('%')) {
      out->push_back(c);
      continue;
    }
    if (++i >= fmt.size()) {
      *why = "a lone '%' at the end";
      return false;
    }
    if (fmt[i] == Ch('%')) {
      out->push_back(Ch('%'));
      continue;
    }
    std::string flags;
    while (i < fmt.size() && (fmt[i] == Ch('-') || fmt[i] == Ch('+') || fmt[i] == Ch(' ') ||
                              fmt[i] == Ch('0') || fmt[i] == Ch('#'))) {
      flags += static_cast<char>(fmt[i]);
      ++i;
    }
    long width = -1, precision = -1;
    auto number = [&](long* v) {
      long n = 0;
      while (i < fmt.size() && fmt[i] >= Ch('0') && fmt[i] <= Ch('9')) {
        n = n * 10 + static_cast<long>(fmt[i] - Ch('0'));
        if (n > kMaxWidth) return false;
        ++i;
      }
      *v = n;
      return true;
    };
    auto star = [&](long* v) {
      const arg* a = nullptr;
      if (!take(&a)) return false;
      if ((a->kind != arg::sint && a->kind != arg::uint) || a->size > 4) {
        *why = "'*' needs an int";
        return false;
      }
      *v = a->kind == arg::sint ? static_cast<long>(a->i) : static_cast<long>(a->u);
      return true;
    };
    if (i < fmt.size() && fmt[i] == Ch('*')) {
      ++i;
      if (!star(&width)) return false;
      if (width < 0) {
        flags += '-';
        width = -width;
      }
    } else if (!number(&width)) {
      *why = "width too large";
      return false;
    }
    if (i < fmt.size() && fmt[i] == Ch('.')) {
      ++i;
      if (i < fmt.size() && fmt[i] == Ch('*')) {
        ++i;
        if (!star(&precision)) return false;
        if (precision < 0) precision = -1;
      } else if (!number(&precision)) {
        *why = "precision too large";
        return false;
      }
    }
    if (width > kMaxWidth || precision > kMaxWidth) {
      *why = "width or precision too large";
      return false;
    }
    len_mod lm = len_mod::none;
    auto at = [&](const char* s) {
      size_t k = 0;
      for (; s[k]; ++k)
        if (i + k >= fmt.size() || fmt[i + k] != Ch(s[k])) return false;
      i += k;
      return true;
    };
    if (at("I64")) lm = len_mod::i64;
    else if (at("I32")) lm = len_mod::i32;
    else if (at("ll")) lm = len_mod::ll;
    else if (at("hh")) lm = len_mod::hh;
    else if (at("h")) lm = len_mod::h;
    else if (at("l")) lm = len_mod::l;
    else if (at("w")) lm = len_mod::w;
    else if (at("L")) lm = len_mod::big_l;
    else if (at("I") || at("z") || at("j") || at("t")) lm = len_mod::ll;
    if (i >= fmt.size()) {
      *why = "conversion missing";
      return false;
    }
    const char conv = static_cast<char>(fmt[i]);
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    const arg* a = nullptr;
    switch (conv) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': {
        if (!take(&a)) return false;
        if (a->kind != arg::sint && a->kind != arg::uint) {
          *why = "an integer conversion met a non-integer";
          return false;
        }
        const bool wide64 = lm == len_mod::i64 || lm == len_mod::ll || lm == len_mod::l;
        if (!wide64 && a->size > 4) {
          *why = "a 64-bit value for a 32-bit conversion";
          return false;
        }
        const bool is_signed_conv = conv == 'd' || conv == 'i';
        long long sv;
        unsigned long long uv;
        if (wide64) {
          sv = a->i;
          uv = a->u;
        } else {
          sv = static_cast<int32_t>(static_cast<uint32_t>(a->u));
          uv = static_cast<uint32_t>(a->u);
          if (lm == len_mod::h) {
            sv = static_cast<int16_t>(uv);
            uv = static_cast<uint16_t>(uv);
          } else if (lm == len_mod::hh) {
            sv = static_cast<int8_t>(uv);
            uv = static_cast<uint8_t>(uv);
          }
        }
        spec += "ll";
        spec += conv;
        o.ascii(is_signed_conv ? c_format(spec.c_str(), sv) : c_format(spec.c_str(), uv));
        break;
      }
      case 'c': case 'C': {
        if (!take(&a)) return false;
        if (a->kind != arg::sint && a->kind != arg::uint) {
          *why = "%c met a non-integer";
          return false;
        }
        const wchar_t ch = static_cast<wchar_t>(a->u & 0x1FFFFF);
        const long padn = width > 1 ? width - 1 : 0;
        const bool left = flags.find('-') != std::string::npos;
        if (!left) o.pad(padn, false);
        o.text(std::wstring_view(&ch, 1));
        if (left) o.pad(padn, false);
        break;
      }
      case 's': case 'S': {
        if (!take(&a)) return false;
        bool want_wide;
        if (lm == len_mod::h || lm == len_mod::hh) want_wide = false;
        else if (lm == len_mod::l || lm == len_mod::w) want_wide = true;
        else if (lm == len_mod::none) want_wide = (conv == 's') == std::is_same_v<Ch, wchar_t>;
        else {
          *why = "a length modifier %s does not take";
          return false;
        }
        if (a->kind != (want_wide ? arg::wide : arg::narrow)) {
          *why = want_wide ? "%s wants a wide text here" : "%s wants a narrow text here";
          return false;
        }
        const bool left = flags.find('-') != std::string::npos;
        // The text cut to the precision and padded to the width (in characters).
        auto padded = [&](std::wstring t) {
          if (precision >= 0 && static_cast<size_t>(precision) < t.size()) t.resize(static_cast<size_t>(precision));
          const long padn = width > static_cast<long>(t.size()) ? width - static_cast<long>(t.size()) : 0;
          if (!left) o.pad(padn, false);
          o.text(t);
          if (left) o.pad(padn, false);
        };
        const bool null_text = want_wide ? a->ws == nullptr : a->ns == nullptr;
        if (null_text) {
          padded(L"(null)");
        } else if (!want_wide && std::is_same_v<Ch, char> && precision < 0) {
          // Narrow into narrow: the bytes as they are.
          const long n = static_cast<long>(a->len);
          const long padn = width > n ? width - n : 0;
          if (!left) o.pad(padn, false);
          out->append(reinterpret_cast<const Ch*>(a->ns), a->len);
          if (left) o.pad(padn, false);
        } else {
          padded(want_wide ? std::wstring(a->ws, a->len)
                           : plat::text::utf8_to_wide(std::string_view(a->ns, a->len)));
        }
        break;
      }
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
        if (!take(&a)) return false;
        if (a->kind != arg::real) {
          *why = "a floating conversion met a non-floating value";
          return false;
        }
        spec += conv;
        o.ascii(c_format(spec.c_str(), a->d));
        break;
      }
      case 'p': {
        if (!take(&a)) return false;
        if (a->kind != arg::ptr && a->kind != arg::narrow && a->kind != arg::wide) {
          *why = "%p met a non-pointer";
          return false;
        }
        const void* p = a->kind == arg::ptr ? a->p
                        : a->kind == arg::narrow ? static_cast<const void*>(a->ns)
                                                 : static_cast<const void*>(a->ws);
        o.ascii(c_format("%0*llX", static_cast<int>(sizeof(void*) * 2),
                         static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p))));
        break;
      }
      case 'n':
        *why = "%n is refused";
        return false;
      default:
        *why = std::string("unknown conversion '") + conv + "'";
        return false;
    }
  }
  if (next != count) {
    *why = "too many arguments";
    return false;
  }
  return true;
}

template <typename Ch>
bool checked(std::basic_string<Ch>* out, std::basic_string_view<Ch> fmt, const arg* args,
             size_t count) {
  std::string why;
  std::basic_string<Ch> built;
  if (run(&built, fmt, args, count, &why)) {
    out->append(built);
    return true;
  }
  std::string shown;
  if constexpr (std::is_same_v<Ch, char>)
    shown = std::string(fmt);
  else
    shown = plat::text::wide_to_utf8(fmt);
  JVT_LOG(3) << "[Jvt::CStringT::Format] Error! format \"" << shown << "\" does not fit its "
             << count << " arguments: " << why;
  return false;
}

}  // namespace

bool format(std::string* out, std::string_view fmt, const arg* args, size_t count) {
  return checked(out, fmt, args, count);
}

bool format(std::wstring* out, std::wstring_view fmt, const arg* args, size_t count) {
  return checked(out, fmt, args, count);
}

}  // namespace Jvt::fmt_detail
