// Interim bodies of the telephone URL and the run of a parsed URL action, which come with the
// web start and launch actions (they replace this file). Until then a telephone URL is no
// telephone action and a parsed action is not run.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "outside/jvt/jvt_log.h"

int CKVPTApp::HandleUrlActionForPBX(const Jvt::CStringW&) { return 0; }

int CKVPTApp::RunParsedUrlAction(KV_webservice::PTJoinParam& record, int* signedIn, int*, int*) {
  if (signedIn != nullptr) *signedIn = 0;
  JVT_LOG(2) << "[CKVPTApp::RunParsedUrlAction] not available yet, action:" << record.actionType;
  return 0;
}
