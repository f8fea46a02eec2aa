// The suffix that makes a stored key the signed-in user's own ("<key>.<suffix>"): the user id's
// UTF-8 through the web-service module's text coding (to bytes, then to text), with "+", "/"
// and "=" turned into "-" so that the key stays one plain word. Header-only: the application
// object's room-system history and the messenger side's saved meeting numbers share it.
#pragma once

#include <string>
#include <string_view>

#include "outside/jvt/crypto_util.h"
#include "outside/jvt/jvt_string.h"

// Empty without a user id, without the coding component or when a coding step fails (the key
// then has no suffix).
inline Jvt::CStringW KVPTAppUserKeySuffix(Jvt::IOrvaCryptoUtil* coding,
                                          const Jvt::CStringW& userId) {
  if (coding == nullptr || userId.IsEmpty()) return Jvt::CStringW();
  const Jvt::CStringA utf8 = Jvt::WideToUTF8(std::wstring_view(userId.GetString(), userId.GetLength()));
  Jvt::CStringA bytes;
  Jvt::CStringA text;
  if (coding->TextToBytes(utf8, &bytes) == 0 || coding->Base64Encode(bytes, &text) == 0) {
    return Jvt::CStringW();
  }
  std::string word(text.view());
  for (char& c : word) {
    if (c == '+' || c == '/' || c == '=') c = '-';
  }
  return Jvt::UTF8ToWide(word);
}
