// The file interface of the stand-in: created requests keep their record's log form and kind;
// a sent one is held by the runner as a FileCall until its rule delivers the answer.
#include <string>
#include <utility>

#include "outside/websvc/webservice.h"
#include "outside/websvc/webservice_sink.h"

namespace KV_webservice {

// Turns file request records into handles and sent handles into calls that are answered by rule.
// Creating and sending are separate steps with separate rules, so a script can refuse either one.
// CreateFileRequest makes the handle with its kind and log text; SendFileRequest builds a FileCall
// from it and passes that to Hold; FileCall::Complete later picks the sink method by kind and
// deletes the call. The handle stays the caller's throughout and ends in FreeFileRequest, which
// keeps open_file_requests_ in balance.
class FileWebRequest {
 public:
  FileWebRequest(std::string n, std::string a, outside::websvc::FileCall::kind k)
      : name(std::move(n)), args(std::move(a)), what(k) {}
  const std::string name;  // the send's rule
  const std::string args;  // the record's log form
  const outside::websvc::FileCall::kind what;
  // Filled by CreateFileContentSearchRequest alone; for the other kinds it keeps its defaults,
  // though SendFileRequest copies it regardless.
  KV_webservice::FileContentSearchRequest_s searched;  // a content search's record
};

}  // namespace KV_webservice

namespace outside::websvc {

namespace {

// Puts commas between entries and none at the ends: a, b and c give "a,b,c", and an empty list
// gives an empty text. Commas inside an entry are not escaped.
std::string Join(const std::vector<Jvt::CStringW>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i != 0 ? "," : "") + Script::Text(list[i]);
  return out;
}

// Gives the rule name for the send step, which differs from the one for creation: a share is
// created under "CreateShareFileRequest" and sent under "ShareFile". Without a default label,
// compilers that check enum switches can point out a new kind that has no name yet.
const char* NameOf(FileCall::kind what) {
  switch (what) {
    case FileCall::kind::share: return "ShareFile";
    case FileCall::kind::unshare: return "UnshareFile";
    case FileCall::kind::rename: return "RenameFile";
    case FileCall::kind::list: return "ListFileInfo";
    case FileCall::kind::list_by_id: return "ListFileByID";
    case FileCall::kind::attach_info: return "ListFileAttachInfo";
    case FileCall::kind::storage: return "FileStorage";
    case FileCall::kind::content_search: return "SearchFileContent";
    case FileCall::kind::message_search: return "SearchMessageContent";
  }
  return "";
}

}  // namespace

// Delivers the answer stored in the call to the sinks and then frees the call, so a caller must
// not touch it afterwards unless it was cancelled.
void FileCall::Complete() {
  // A cancelled call belongs to the runner, which frees it after this returns.
  if (IsCanceled()) return;
  // Id and code are copied into locals so that the closures capture values and need no pointer to
  // this call, which is deleted below.
  const Jvt::CStringW id = requestId;
  const int32_t code = resultCode;
  switch (what) {
    case kind::share:
      // The answer is copied into the closure and the sink gets a pointer to that copy. It is
      // valid only as long as the closure, so a sink that needs the data later has to copy it.
      owner_->CallSinks([id, code, a = action](KV_webservice::IKVWebServiceSink* s) { s->SinkShareFile(id, code, &a); });
      break;
    case kind::unshare:
      owner_->CallSinks([id, code, a = action](KV_webservice::IKVWebServiceSink* s) { s->SinkUnshareFile(id, code, &a); });
      break;
    case kind::rename:
      owner_->CallSinks([id, code, a = action](KV_webservice::IKVWebServiceSink* s) { s->SinkRenameFile(id, code, &a, 0); });
      break;
    case kind::list:
    // Listing by id shares the list answer, so a sink tells the two apart by request id and not by
    // method.
    case kind::list_by_id:
      owner_->CallSinks([id, code, l = list](KV_webservice::IKVWebServiceSink* s) { s->SinkListFileInfo(id, code, &l); });
      break;
    case kind::attach_info:
      owner_->CallSinks([id, code, a = attachInfo](KV_webservice::IKVWebServiceSink* s) {
        s->SinkListFileAttachInfo(id, code, &a);
      });
      break;
    case kind::content_search:
      owner_->CallSinks([id, code, a = contentSearch](KV_webservice::IKVWebServiceSink* s) {
        s->SinkSearchFileContent(id, code, &a);
      });
      break;
    case kind::message_search:
      owner_->CallSinks([id, code, a = messageSearch](KV_webservice::IKVWebServiceSink* s) {
        s->SinkSearchMessageContent(id, code, &a);
      });
      break;
    // A storage request has no sink method here: it ends without an answer and the call is simply
    // freed.
    case kind::storage:
      break;
  }
  // Must stay last, since no member may be used after it. It also requires that the call was made
  // with new, as SendFileRequest does.
  delete this;
}

// The common path of the Create methods. A refusal returns null and leaves the open count alone,
// so only handles that really exist have to be freed.
KV_webservice::FileWebRequest* WebService::CreateFileRequest(const char* op, std::string args, FileCall::kind what) {
  // The log has to come first because args is moved into the handle further down.
  script_.Log(op, args);
  if (script_.RuleFor(op).how == Script::answer::refused) return nullptr;
  // Counts handles, not sent calls; FreeFileRequest takes the count down again whether or not the
  // handle was sent.
  ++open_file_requests_;
  return new KV_webservice::FileWebRequest(NameOf(what), std::move(args), what);
}

// The account enters the log text by its length only. A non-zero unshare flag selects the unshare
// kind, and with it the "UnshareFile" rule and SinkUnshareFile, though creation uses the same rule
// for both.
KV_webservice::FileWebRequest* WebService::CreateShareFileRequest(const KV_webservice::ShareFileParam_s& p) {
  std::string args = Script::Secret(static_cast<size_t>(p.account.GetLength())) + "|" + Script::Text(p.myJid) + "|" +
                     Join(p.sessionIds) + "|" + Script::Text(p.webFileId) + "|" + std::to_string(p.unshare) + "|" +
                     std::to_string(p.fileType) + "|" + std::to_string(p.sticker);
  return CreateFileRequest("CreateShareFileRequest", std::move(args),
                           p.unshare != 0 ? FileCall::kind::unshare : FileCall::kind::share);
}

KV_webservice::FileWebRequest* WebService::CreateRenameFileRequest(const KV_webservice::RenameFileParam_s& p) {
  return CreateFileRequest("CreateRenameFileRequest",
                           Script::Text(p.myJid) + "|" + Script::Text(p.webFileId) + "|" + Script::Text(p.newName), FileCall::kind::rename);
}

KV_webservice::FileWebRequest* WebService::CreateListFileInfoRequest(const KV_webservice::ListFileInfoParam_s& p) {
  // Fields are separated by bars, but count and fromTime share one field: 50 and 1000 appear as
  // "50,1000". Scripts that compare log text depend on this order.
  std::string args = std::to_string(p.kind) + "|" + Script::Text(p.myJid) + "|" +
                     Script::Secret(static_cast<size_t>(p.account.GetLength())) + "|" + Script::Text(p.sessionId) + "|" +
                     Script::Text(p.targetId) + "|" + std::to_string(p.count) + "," + std::to_string(p.fromTime) + "|" +
                     Join(p.list) + "|" + std::to_string(p.lowerTime);
  return CreateFileRequest("CreateListFileInfoRequest", std::move(args), FileCall::kind::list);
}

KV_webservice::FileWebRequest* WebService::CreateListFileByIDRequest(const Jvt::CStringW& fileId) {
  return CreateFileRequest("CreateListFileByIDRequest", Script::Text(fileId), FileCall::kind::list_by_id);
}

KV_webservice::FileWebRequest* WebService::CreateListFileAttachInfoRequest(const Jvt::CStringW& fileId) {
  return CreateFileRequest("CreateListFileAttachInfoRequest", Script::Text(fileId), FileCall::kind::attach_info);
}

KV_webservice::FileWebRequest* WebService::CreateFileStorageRequest(const KV_webservice::FileStorageParam_s& p) {
  return CreateFileRequest("CreateFileStorageRequest",
                           Script::Text(p.fileId) + "|" + std::to_string(p.kind) + "|" + Script::Text(p.name),
                           FileCall::kind::storage);
}

KV_webservice::FileWebRequest* WebService::CreateFileContentSearchRequest(
    const KV_webservice::FileContentSearchRequest_s& p) {
  std::string args = std::to_string(p.scope) + "|" + Script::Text(p.text1) + "|" + Script::Text(p.text2) + "|" +
                     Script::Text(p.extraText) + "|" + Script::Text(p.sessionId) + "|" + std::to_string(p.pageSize) +
                     "|" + std::to_string(p.pageNum) + "|" + Script::Text(p.keyword) + "|" + std::to_string(p.option) +
                     "|" + Join(p.extensions) + "|" + std::to_string(p.fromTime) + "|" + std::to_string(p.toTime) +
                     "|" + Script::Text(p.sendBy);
  KV_webservice::FileWebRequest* request =
      CreateFileRequest("CreateFileContentSearchRequest", std::move(args), FileCall::kind::content_search);
  // The full record travels with the handle so that the sent call can carry it; a refused creation
  // returned null and has nowhere to put it.
  if (request != nullptr) request->searched = p;
  return request;
}

KV_webservice::FileWebRequest* WebService::CreateMessageContentSearchRequest(
    const KV_webservice::MessageContentSearchRequest_s& p) {
  std::string filters;
  for (size_t i = 0; i < p.filters.size(); ++i) {
    const KV_webservice::SessionFilter_s& f = p.filters[i];
    // Each filter becomes type:flag:jid:text and filters are joined by commas, so type 1 and flag
    // 0 give an entry starting with "1:0:".
    filters += (i != 0 ? "," : "") + std::to_string(f.type) + ":" + std::to_string(f.flag) + ":" + Script::Text(f.jid) +
               ":" + Script::Text(f.text);
  }
  std::string args = Script::Text(p.keyword) + "|" + std::to_string(p.pageSize) + "|" + std::to_string(p.pageNum) + "|" +
                     filters + "|" + Script::Text(p.sendBy) + "|" + std::to_string(p.fromTime) + "|" +
                     std::to_string(p.toTime) + "|" + std::to_string(p.searchTime) + "|" +
                     std::to_string(p.lastRecordTime) + "|" + std::to_string(p.scope);
  // The record is kept before the creation rule is consulted, so message_searches_ also holds
  // searches that were refused.
  message_searches_.push_back(p);
  return CreateFileRequest("CreateMessageContentSearchRequest", std::move(args), FileCall::kind::message_search);
}

// Consults a second rule, this time under the handle's send name. Returns 0 for a null handle or a
// refusal, and then writes no request id.
int32_t WebService::SendFileRequest(KV_webservice::FileWebRequest* request, Jvt::CStringW* requestId) {
  if (request == nullptr) return 0;
  script_.Log("SendFileRequest", request->name + " " + request->args);
  const Script::rule rule = script_.RuleFor(request->name);
  if (rule.how == Script::answer::refused) return 0;
  // The call takes copies of the kind and the search record and keeps no link to the handle, so
  // the caller may free the handle right after sending.
  auto* call = new FileCall(this, request->what);
  call->searched = request->searched;
  Hold(call, rule);
  if (requestId != nullptr) *requestId = call->requestId;
  return 1;
}

// Null is ignored without changing the count, so a caller can pass on the result of a refused
// creation unchecked.
void WebService::FreeFileRequest(KV_webservice::FileWebRequest* request) {
  if (request == nullptr) return;
  --open_file_requests_;
  delete request;
}

}  // namespace outside::websvc
