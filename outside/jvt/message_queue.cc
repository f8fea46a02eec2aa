/*
 * Routes messages to registered modules by id and packs typed fields into message payloads. An
 * outgoing object writes its fields through an archive helper, and FlatternToMsg copies the bytes
 * into a message. SendSyncMessage hands that message to the module on the calling thread, and
 * ParseMsgInto turns it back into an object. Asynchronous messages carry just an id and travel
 * through the UI loop. The module table is shared between threads under one mutex, which is not
 * held while a module's code runs.
 */
#include "outside/jvt/message_queue.h"

#include <cstring>
#include <map>
#include <optional>
#include <mutex>
#include <string>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/message_loop.h"
#include "platform/rpc/rpc.h"
#include "platform/text/text.h"

namespace Jvt {

JvtMQ_Msg* JvtMQ_Msg::Create(uint32_t type_id, const void* payload, size_t size) {
  // A null payload with size 0 is a valid empty message; FlatternToMsg can pass that for a class
  // without fields.
  if (payload == nullptr && size != 0) return nullptr;
  auto* m = new JvtMQ_Msg;
  m->type_id_ = type_id;
  if (size) m->payload_.assign(static_cast<const uint8_t*>(payload),
                               static_cast<const uint8_t*>(payload) + size);
  return m;
}

// The destructor is private, so messages must come from Create and end here. Pointers taken from
// GetData die with the message.
void JvtMQ_Msg::Release() { delete this; }

namespace {

// The table holds bare pointers and owns no module: a module must stay alive while it is
// registered and while a call into it runs.
class mq_service final : public IJvtMQService {
 public:
  bool RegisterModule(IJvtMessageQueueClient* module) override {
    if (module == nullptr) return false;
    // Asked before the lock is taken: mu_ is not recursive, so a module calling back into the
    // service from here would otherwise deadlock.
    const char* id = module->GetModuleID();
    if (id == nullptr || *id == 0) return false;
    std::lock_guard<std::mutex> lock(mu_);
    // emplace leaves an existing entry alone, so the first module keeps a contested id. The key is
    // a copy of the id text.
    return modules_.emplace(id, module).second;
  }
  bool UnregisterModule(const char* module_id) override {
    if (module_id == nullptr) return false;
    std::lock_guard<std::mutex> lock(mu_);
    return modules_.erase(module_id) == 1;
  }
  int SendSyncMessage(const char* module_id, const char* msg_id, const JvtMQ_Msg* msg) override {
    IJvtMessageQueueClient* m = QueryModule(module_id);
    if (m == nullptr) return -1;
    // The message stays the caller's to release. A module may itself answer -1, which looks the
    // same as an unknown module.
    return m->SyncMessageReceived(msg_id, nullptr, msg, nullptr);
  }
  // True means queued, not delivered: the module is looked up again by id when the task runs, and
  // the message is dropped if nothing is registered then.
  bool PostAsyncMessage(const char* module_id, const char* msg_id) override {
    if (module_id == nullptr || msg_id == nullptr || QueryModule(module_id) == nullptr) return false;
    // Copies, because the task can run after the caller's strings are gone.
    std::string mod(module_id), id(msg_id);
    // If no default loop was set, this call makes the calling thread's loop the default, so the UI
    // loop should be set before other threads post.
    OrvaWorkerFactory::GetDefaultMessageLoop()->PostTask([this, mod, id] {
      // The module may have gone meanwhile.
      if (IJvtMessageQueueClient* m = QueryModule(mod.c_str()))
        m->AsyncMessageReceived(id.c_str(), nullptr, nullptr);
    });
    return true;
  }
  int GetModuleCount() override {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(modules_.size());
  }
  IJvtMessageQueueClient* QueryModule(const char* module_id) override {
    if (module_id == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(mu_);
    auto it = modules_.find(module_id);
    return it == modules_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mu_;
  std::map<std::string, IJvtMessageQueueClient*> modules_;
};

}  // namespace

}  // namespace Jvt

extern "C" Jvt::IJvtMQService* JvtMQ_GetService() {
  // One per loaded library: destroyed with it (a module unloads before the library does).
  static Jvt::mq_service service;
  return &service;
}

namespace Jvt::Archive {

// r is filled for a reader and stays empty for a writer. ok records failures the byte reader
// cannot notice itself, such as a wrong field type, and never returns to true.
struct CJvtArchiveObjHelper::impl {
  plat::rpc::writer w;
  std::optional<plat::rpc::reader> r;
  bool ok = true;
};

CJvtArchiveObjHelper::CJvtArchiveObjHelper() : impl_(new impl) {}

CJvtArchiveObjHelper::CJvtArchiveObjHelper(const uint8_t* data, size_t size) : impl_(new impl) {
  static const uint8_t kEmpty = 0;
  impl_->r.emplace(data ? data : &kEmpty, data ? size : 0);
}

CJvtArchiveObjHelper::~CJvtArchiveObjHelper() { delete impl_; }

void CJvtArchiveObjHelper::WriteBool(bool v) { impl_->w.u8(t_bool).u8(v ? 1 : 0); }
void CJvtArchiveObjHelper::WriteInt32(int32_t v) { impl_->w.u8(t_i32).i32(v); }
void CJvtArchiveObjHelper::WriteUInt32(uint32_t v) { impl_->w.u8(t_u32).u32(v); }
// Stored as its two's complement bits: -1 becomes 0xFFFFFFFFFFFFFFFF, and ReadInt64 casts it back.
void CJvtArchiveObjHelper::WriteInt64(int64_t v) { impl_->w.u8(t_i64).u64(static_cast<uint64_t>(v)); }
void CJvtArchiveObjHelper::WriteUInt64(uint64_t v) { impl_->w.u8(t_u64).u64(v); }

void CJvtArchiveObjHelper::WriteString(const CStringA& v) {
  impl_->w.u8(t_narrow).u32(static_cast<uint32_t>(v.str().size())).bytes(v.str().data(), v.str().size());
}

// The length counts bytes, not characters: "Hi" is written as type 7, length 4, then 48 00 69 00.
void CJvtArchiveObjHelper::WriteString(const CStringW& v) {
  const std::string le = plat::text::wide_to_utf16le(v.view());
  impl_->w.u8(t_wide).u32(static_cast<uint32_t>(le.size())).bytes(le.data(), le.size());
}

// No size limit is applied when writing, but read_len refuses a field above kMaxFieldBytes, so
// callers must stay within it.
void CJvtArchiveObjHelper::WriteBytes(const void* data, size_t size) {
  impl_->w.u8(t_bytes).u32(static_cast<uint32_t>(size));
  if (size) impl_->w.bytes(data, size);
}

namespace {

// The type byte of the next field; false (and the reader failed) on another type.
bool expect(plat::rpc::reader& r, bool& ok, uint8_t type) {
  if (!ok) return false;
  const uint8_t t = r.u8();
  // The type byte is already consumed on a mismatch, so the position no longer fits a field start
  // and later reads must fail too.
  if (!r.ok() || t != type) ok = false;
  return ok;
}

bool read_len(plat::rpc::reader& r, bool& ok, uint32_t* len) {
  *len = r.u32();
  // Checked before the callers allocate: a length of 100 with 40 bytes left fails here without a
  // buffer being made.
  if (!r.ok() || *len > CJvtArchiveObjHelper::kMaxFieldBytes || *len > r.remaining()) ok = false;
  return ok;
}

}  // namespace

// As in the other reads, a null v skips the field, a failure leaves *v untouched, and reading from
// a writer fails.
bool CJvtArchiveObjHelper::ReadBool(bool* v) {
  if (!impl_->r || !expect(*impl_->r, impl_->ok, t_bool)) return impl_->ok = false;
  const uint8_t b = impl_->r->u8();
  if (!impl_->r->ok() || b > 1) return impl_->ok = false;
  if (v) *v = b != 0;
  return true;
}

bool CJvtArchiveObjHelper::ReadInt32(int32_t* v) {
  if (!impl_->r || !expect(*impl_->r, impl_->ok, t_i32)) return impl_->ok = false;
  const int32_t x = impl_->r->i32();
  if (!impl_->r->ok()) return impl_->ok = false;
  if (v) *v = x;
  return true;
}

bool CJvtArchiveObjHelper::ReadUInt32(uint32_t* v) {
  if (!impl_->r || !expect(*impl_->r, impl_->ok, t_u32)) return impl_->ok = false;
  const uint32_t x = impl_->r->u32();
  if (!impl_->r->ok()) return impl_->ok = false;
  if (v) *v = x;
  return true;
}

bool CJvtArchiveObjHelper::ReadInt64(int64_t* v) {
  if (!impl_->r || !expect(*impl_->r, impl_->ok, t_i64)) return impl_->ok = false;
  const uint64_t x = impl_->r->u64();
  if (!impl_->r->ok()) return impl_->ok = false;
  if (v) *v = static_cast<int64_t>(x);
  return true;
}

bool CJvtArchiveObjHelper::ReadUInt64(uint64_t* v) {
  if (!impl_->r || !expect(*impl_->r, impl_->ok, t_u64)) return impl_->ok = false;
  const uint64_t x = impl_->r->u64();
  if (!impl_->r->ok()) return impl_->ok = false;
  if (v) *v = x;
  return true;
}

bool CJvtArchiveObjHelper::ReadString(CStringA* v) {
  if (!impl_->r || !expect(*impl_->r, impl_->ok, t_narrow)) return impl_->ok = false;
  uint32_t len = 0;
  if (!read_len(*impl_->r, impl_->ok, &len)) return false;
  std::string s(len, '\0');
  if (len && !impl_->r->bytes(s.data(), len)) return impl_->ok = false;
  if (v) *v = CStringA(std::move(s));
  return true;
}

bool CJvtArchiveObjHelper::ReadString(CStringW* v) {
  if (!impl_->r || !expect(*impl_->r, impl_->ok, t_wide)) return impl_->ok = false;
  uint32_t len = 0;
  if (!read_len(*impl_->r, impl_->ok, &len)) return false;
  // UTF-16 units take two bytes, so an odd length such as 3 cannot be a whole text.
  if (len % 2 != 0) return impl_->ok = false;
  std::string s(len, '\0');
  if (len && !impl_->r->bytes(s.data(), len)) return impl_->ok = false;
  if (v) *v = CStringW(plat::text::utf16le_to_wide(s));
  return true;
}

bool CJvtArchiveObjHelper::ReadBytes(std::vector<uint8_t>* v) {
  if (!impl_->r || !expect(*impl_->r, impl_->ok, t_bytes)) return impl_->ok = false;
  uint32_t len = 0;
  if (!read_len(*impl_->r, impl_->ok, &len)) return false;
  std::vector<uint8_t> b(len);
  if (len && !impl_->r->bytes(b.data(), len)) return impl_->ok = false;
  if (v) *v = std::move(b);
  return true;
}

bool CJvtArchiveObjHelper::ok() const { return impl_->ok && (!impl_->r || impl_->r->ok()); }

// False for a writer, which has no reader to exhaust.
bool CJvtArchiveObjHelper::done() const { return ok() && impl_->r && impl_->r->remaining() == 0; }

std::vector<uint8_t> CJvtArchiveObjHelper::TakeBytes() {
  plat::rpc::block b = impl_->w.take();
  return std::vector<uint8_t>(b.begin(), b.end());
}

JvtMQ_Msg* FlatternToMsg(const IJvtArchiveObj& obj, int64_t type_id) {
  CJvtArchiveObjHelper ar;
  obj.WriteFields(ar);
  const std::vector<uint8_t> bytes = ar.TakeBytes();
  // The parameter is 64 bits wide so that -1 stays distinct from the id 0xFFFFFFFF; other values
  // keep their low 32 bits.
  const uint32_t type = type_id == -1 ? obj.GetClassID() : static_cast<uint32_t>(type_id);
  return JvtMQ_Msg::Create(type, bytes.data(), bytes.size());
}

// On a 0 answer obj may already hold the fields read before the failure.
int ParseMsgInto(const JvtMQ_Msg* msg, IJvtArchiveObj& obj) {
  if (msg == nullptr || msg->GetTypeID() != obj.GetClassID()) return 0;
  CJvtArchiveObjHelper ar(msg->GetData(), msg->GetSize());
  // Leftover bytes are refused as well: two uint32 fields take 5 bytes each, so a 12-byte payload
  // for them leaves 2 and answers 0.
  if (!obj.ReadFields(ar) || !ar.done()) return 0;
  return 1;
}

}  // namespace Jvt::Archive
