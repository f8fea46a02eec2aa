/*
 * Writes one log line when a contact request is created and one when it is destroyed, both with
 * the object's address, so the two lines of one object can be matched.
 */
#include "kestrinptappmodule/mmessager/MMSubscribeRequest.h"

#include <cstdio>
#include <string>

#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {
std::string Address(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}
}  // namespace

COrvaSubsrcibeRequest::COrvaSubsrcibeRequest() {
  JVT_LOG(1) << "ns_orva_messager::COrvaSubsrcibeRequest::COrvaSubsrcibeRequest" << " -this-:"
             << Address(this);
}

COrvaSubsrcibeRequest::~COrvaSubsrcibeRequest() {
  JVT_LOG(1) << "ns_orva_messager::COrvaSubsrcibeRequest::~COrvaSubsrcibeRequest" << " -this-:"
             << Address(this);
}

}  // namespace ns_orva_messager
