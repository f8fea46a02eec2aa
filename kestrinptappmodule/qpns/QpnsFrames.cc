// Composing and parsing the push channel's frames.
#include "kestrinptappmodule/qpns/QpnsFrames.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

#include "kestrinptappmodule/qpns/QpnsWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "util/json/json_parse.h"

namespace ns_qpns {

namespace {

std::string U8(const Jvt::CStringW& text) {
  const Jvt::CStringA a = Jvt::WideToUTF8(text.view());
  return std::string(a.view());
}

Json::Value TopicArray(const QpnsTopicSet& topics) {
  Json::Value array(Json::arrayValue);
  for (const auto& t : topics) array.append(U8(t));
  return array;
}

bool IsInteger(const Json::Value& v) {
  return v.type() == Json::intValue || v.type() == Json::uintValue;
}

}  // namespace

std::string QpnsWriteCompact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value) + "\n";
}

std::string QpnsWrapper::ComposeLoginRequest(const QpnsLoginRequest& login,
                                             Jvt::CStringW* requestId) {
  const Jvt::JvtGUID guid;
  if (requestId != nullptr) *requestId = guid.GetStr();
  Json::Value frame(Json::objectValue);
  frame["type"] = "login";
  frame["id"] = U8(guid.GetStr());
  frame["user"] = U8(login.user);
  frame["token"] = U8(login.token);
  frame["resource"] = U8(login.resource);
  frame["account"] = U8(login.account);
  frame["mail"] = U8(login.mail);
  frame["appType"] = U8(login.appType);
  frame["device"] = U8(login.device);
  frame["dtoken"] = U8(login.dtoken);
  frame["dtype"] = U8(login.dtype);
  frame["platform"] = U8(login.platform);
  frame["version"] = U8(login.version);
  if (!login.subs.empty()) frame["subs"] = TopicArray(login.subs);
  const std::string text = QpnsWriteCompact(frame);
  // The token stays out of the log: only its length is written.
  Json::Value shown = frame;
  shown["token"] = "len:" + std::to_string(frame["token"].asString().size());
  JVT_LOG(1) << "[QpnsWrapper::ComposeLoginRequest], " << QpnsWriteCompact(shown);
  return text;
}

std::string QpnsWrapper::ComposeSubRequest(QpnsSubRequest* request, Jvt::CStringW* requestId) {
  const Jvt::JvtGUID guid;
  Json::Value frame(Json::objectValue);
  frame["type"] = request->isSub != 0 ? "sub" : "unsub";
  frame["id"] = U8(guid.GetStr());
  frame["topics"] = TopicArray(request->topics);
  request->requestId = guid.GetStr();
  if (requestId != nullptr) *requestId = guid.GetStr();
  const std::string text = QpnsWriteCompact(frame);
  JVT_LOG(1) << "[QpnsWrapper::ComposeSubRequest], " << text;
  return text;
}

std::string QpnsWrapper::ComposePushDataAck(std::string* out, const std::string& pushId) {
  Json::Value frame(Json::objectValue);
  frame["type"] = "push-ack";
  // The id goes through the module's wide text and back, as every text of the client does.
  frame["id"] = U8(Jvt::UTF8ToWide(pushId));
  std::string text = QpnsWriteCompact(frame);
  JVT_LOG(1) << "[QpnsWrapper::ComposePushDataAck], " << text;
  if (out != nullptr) *out = text;
  return text;
}

void QpnsWrapper::ParseData(const std::string& text, QpnsFrame* frame) {
  if (frame == nullptr) return;
  if (text.empty()) {
    JVT_LOG(3) << "[QpnsWrapper::ParseData], data is empty";
    return;
  }
  Json::Value root;
  std::string errors;
  if (!tqn::json::parse(text, &root, &errors, {.fail_if_extra = true})) {
    JVT_LOG(3) << "[QpnsWrapper::ParseData], " << errors;
    return;
  }
  if (!root.isObject()) return;
  const Json::Value& obj = root;  // reads only: no member is added
  const Json::Value& type = obj["type"];
  if (type.isString()) {
    const std::string t = type.asString();
    frame->type = t == "login-ack"   ? kQpnsFrameLoginAck
                  : t == "sub-ack"   ? kQpnsFrameSubAck
                  : t == "unsub-ack" ? kQpnsFrameUnsubAck
                  : t == "pub-ack"   ? kQpnsFramePubAck
                  : t == "push"      ? kQpnsFramePush
                                     : kQpnsFrameUnknown;
  }
  if (obj["id"].isString()) frame->id = obj["id"].asString();
  if (frame->type == kQpnsFramePush && obj.isMember("category")) {
    const Json::Value& c = obj["category"];
    if (IsInteger(c) && c.isUInt64()) frame->category = c.asUInt64();
  } else {
    const Json::Value& r = obj["result"];
    if (IsInteger(r) && r.isInt()) {
      frame->result = r.asInt();
      frame->hasResult = true;
    }
    if (obj["msg"].isString()) frame->msg = obj["msg"].asString();
  }
  frame->object = std::move(root);
}

}  // namespace ns_qpns
