// Network error numbers of the certificate checks and the TLS layer, and their names.
#pragma once

#include <string>

namespace tqn::net {

constexpr int OK = 0;
constexpr int ERR_FAILED = -2;
constexpr int ERR_UNEXPECTED = -9;
constexpr int ERR_SSL_PROTOCOL_ERROR = -107;
constexpr int ERR_SSL_VERSION_OR_CIPHER_MISMATCH = -113;
constexpr int ERR_SSL_PINNED_KEY_NOT_IN_CERT_CHAIN = -150;
constexpr int ERR_CERT_COMMON_NAME_INVALID = -200;
constexpr int ERR_CERT_DATE_INVALID = -201;
constexpr int ERR_CERT_AUTHORITY_INVALID = -202;
constexpr int ERR_CERT_CONTAINS_ERRORS = -203;
constexpr int ERR_CERT_NO_REVOCATION_MECHANISM = -204;
constexpr int ERR_CERT_UNABLE_TO_CHECK_REVOCATION = -205;
constexpr int ERR_CERT_REVOKED = -206;
constexpr int ERR_CERT_INVALID = -207;
constexpr int ERR_CERT_WEAK_SIGNATURE_ALGORITHM = -208;
constexpr int ERR_CERT_NON_UNIQUE_NAME = -210;
constexpr int ERR_CERT_WEAK_KEY = -211;
constexpr int ERR_CERT_NAME_CONSTRAINT_VIOLATION = -212;
constexpr int ERR_CERT_VALIDITY_TOO_LONG = -213;

}  // namespace tqn::net

namespace tqn {
// "net::OK", "net::ERR_<name>", or "net::ERR_<unknown>" for a number not in the table.
std::string net_error_name(int error);
}  // namespace tqn
