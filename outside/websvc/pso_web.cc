// The partner interface of the web-service stand-in.
#include <initializer_list>
#include <string>

#include "outside/websvc/webservice.h"
#include "platform/text/text.h"

namespace outside::websvc {

// The call is logged before its rule is read, so a refused one still shows in the log. The counter
// moves only when an accepted caller passes a requestId: with pso_ids_ at 4, that caller gets
// "pso-5".
int WebService::StartClientSync(const Jvt::CStringW& kind, const Jvt::CStringW& parameter,
                                Jvt::CStringW* requestId) {
  script_.Log("ClientSync", plat::text::wide_to_utf8(kind.view()) + "|" +
                                plat::text::wide_to_utf8(parameter.view()));
  if (script_.RuleFor("ClientSync").how == Script::answer::refused) return 0;
  if (requestId != nullptr) *requestId = Jvt::UTF8ToWide("pso-" + std::to_string(++pso_ids_));
  return 1;
}

namespace {

std::string Join(std::initializer_list<intptr_t> values) {
  std::string out;
  // std::to_string never returns an empty text, so an empty `out` means the first value: {0, 7}
  // gives "0|7".
  for (intptr_t v : values) {
    if (!out.empty()) out += "|";
    out += std::to_string(v);
  }
  return out;
}

}  // namespace

// A value rule returns its number narrowed to int, so a rule with number 0 looks like a refusal to
// the caller. Each kind other than refused and value gives 1.
int WebService::PSOPhoneRegistration::Answer(const std::string& op, const std::string& args) {
  script_->Log(op, args);
  const Script::rule r = script_->RuleFor(op);
  if (r.how == Script::answer::refused) return 0;
  if (r.how == Script::answer::value) return static_cast<int>(r.number);
  return 1;
}

int WebService::PSOPhoneRegistration::SendVCode(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  return Answer("PSO_SendVCode", Join({a, b, c, d}));
}

int WebService::PSOPhoneRegistration::RegUser(intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                                              intptr_t e, intptr_t f, intptr_t g) {
  return Answer("PSO_RegUser", Join({a, b, c, d, e, f, g}));
}

int WebService::PSOPhoneRegistration::ForgotPassword(intptr_t a, intptr_t b) {
  return Answer("PSO_ForgotPassword", Join({a, b}));
}

int WebService::PSOPhoneRegistration::GetValidationCode(intptr_t a) {
  return Answer("PSO_GetValidationCode", Join({a}));
}

// Callers must be ready for null; otherwise they get a pointer to pso_phone_ itself, which they do
// not own.
KV_webservice::IOrvaPSOPhoneRegistration* WebService::GetPhoneRegistration() {
  return pso_phone_present_ ? &pso_phone_ : nullptr;
}

int WebService::LoginWithLocalToken(const KV_webservice::PSOLocalTokenRequest& request) {
  // The token stays out of the log: its length only.
  std::string args = std::to_string(request.loginType) + "|" +
                     Script::Secret(static_cast<size_t>(request.token.GetLength()));
  // The map iterates in key order, so the log text does not depend on insertion order: type 1, a
  // token of length 5 and the pair a=b give "1|<5 bytes>|a=b".
  for (const auto& [key, value] : request.extra) {
    args += "|" + plat::text::wide_to_utf8(key.view()) + "=" +
            plat::text::wide_to_utf8(value.view());
  }
  script_.Log("PSOLocalTokenLogin", args);
  return script_.RuleFor("PSOLocalTokenLogin").how == Script::answer::refused ? 0 : 1;
}

int WebService::ExtractLoginError(intptr_t result, Jvt::CStringW* errorText, int32_t flag) {
  script_.Log("PSOExtractLoginError", std::to_string(result) + "|" + std::to_string(flag));
  const Script::rule r = script_.RuleFor("PSOExtractLoginError");
  // The default rule has no text, so an error is found only once a rule supplies one. On 0
  // *errorText keeps its old content.
  if (r.how == Script::answer::refused || r.text.empty()) return 0;
  if (errorText != nullptr) *errorText = Jvt::UTF8ToWide(r.text);
  return 1;
}

}  // namespace outside::websvc
