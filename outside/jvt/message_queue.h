// The host message queue: modules register under their id; the host delivers messages to them
// and asks them for interfaces by class id. Payloads are archives of typed fields written with
// plat::rpc's bounded little-endian writer and read with its sticky-error reader; wide texts
// cross as UTF-16LE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace Jvt {

// A message: a type id (the payload's class id) and the payload bytes. Exactly one owner
// releases it.
class JvtMQ_Msg {
 public:
  static JvtMQ_Msg* Create(uint32_t type_id, const void* payload, size_t size);
  void Release();
  uint32_t GetTypeID() const { return type_id_; }
  const uint8_t* GetData() const { return payload_.data(); }
  size_t GetSize() const { return payload_.size(); }

 private:
  JvtMQ_Msg() = default;
  ~JvtMQ_Msg() = default;
  uint32_t type_id_ = 0;
  std::vector<uint8_t> payload_;
};

// The client interface a module implements.
class IJvtMessageQueueClient {
 public:
  virtual ~IJvtMessageQueueClient() = default;
  virtual void AsyncMessageReceived(const char* id, void* reserved1, void* reserved2) = 0;
  virtual int SyncMessageReceived(const char* id, void* reserved1, const JvtMQ_Msg* msg,
                                  void* reserved2) = 0;
  virtual const char* GetModuleID() = 0;
  virtual int ReservedOperation5(void*, void*, void*, void*, void*) { return 0; }
  virtual int ReservedOperation6(void*, void*, void*, void*) { return 0; }
  virtual void* QueryInterfaceByClassID(const char* class_id) = 0;
};

class IJvtMQService {
 public:
  // 0, 1: (un)register a module under its GetModuleID(); false for a null module or id, or an
  // id already taken.
  virtual bool RegisterModule(IJvtMessageQueueClient* module) = 0;
  virtual bool UnregisterModule(const char* module_id) = 0;
  // 2: delivers a message to the module now, on the calling thread; its answer, or -1 when the
  // module is unknown.
  virtual int SendSyncMessage(const char* module_id, const char* msg_id, const JvtMQ_Msg* msg) = 0;
  // 3: delivers an asynchronous message on the UI loop (OrvaWorkerFactory's default loop).
  virtual bool PostAsyncMessage(const char* module_id, const char* msg_id) = 0;
  // 4: the number of registered modules.
  virtual int GetModuleCount() = 0;
  // 5: the module registered under the id, or null.
  virtual IJvtMessageQueueClient* QueryModule(const char* module_id) = 0;

 protected:
  ~IJvtMQService() = default;
};

}  // namespace Jvt

extern "C" Jvt::IJvtMQService* JvtMQ_GetService();

namespace Jvt::Archive {

// Typed fields: each field is a type byte and its value (integers little-endian; texts a
// 32-bit length in bytes then the bytes: narrow UTF-8, wide UTF-16LE). A reader answers false
// for a short payload, a field of another type or a length past the end, and stays failed.
class CJvtArchiveObjHelper {
 public:
  enum field_type : uint8_t { t_bool = 1, t_i32 = 2, t_u32 = 3, t_i64 = 4, t_u64 = 5,
                              t_narrow = 6, t_wide = 7, t_bytes = 8 };
  // Largest text or byte field a reader accepts.
  static constexpr uint32_t kMaxFieldBytes = 16u << 20;

  CJvtArchiveObjHelper();  // a writer
  CJvtArchiveObjHelper(const uint8_t* data, size_t size);  // a reader
  ~CJvtArchiveObjHelper();
  CJvtArchiveObjHelper(const CJvtArchiveObjHelper&) = delete;
  CJvtArchiveObjHelper& operator=(const CJvtArchiveObjHelper&) = delete;

  void WriteBool(bool v);
  void WriteInt32(int32_t v);
  void WriteUInt32(uint32_t v);
  void WriteInt64(int64_t v);
  void WriteUInt64(uint64_t v);
  void WriteString(const CStringA& v);
  void WriteString(const CStringW& v);
  void WriteBytes(const void* data, size_t size);

  bool ReadBool(bool* v);
  bool ReadInt32(int32_t* v);
  bool ReadUInt32(uint32_t* v);
  bool ReadInt64(int64_t* v);
  bool ReadUInt64(uint64_t* v);
  bool ReadString(CStringA* v);
  bool ReadString(CStringW* v);
  bool ReadBytes(std::vector<uint8_t>* v);

  // Overloads for templates.
  void Write(bool v) { WriteBool(v); }
  void Write(int32_t v) { WriteInt32(v); }
  void Write(uint32_t v) { WriteUInt32(v); }
  void Write(int64_t v) { WriteInt64(v); }
  void Write(uint64_t v) { WriteUInt64(v); }
  void Write(const CStringA& v) { WriteString(v); }
  void Write(const CStringW& v) { WriteString(v); }
  bool Read(bool* v) { return ReadBool(v); }
  bool Read(int32_t* v) { return ReadInt32(v); }
  bool Read(uint32_t* v) { return ReadUInt32(v); }
  bool Read(int64_t* v) { return ReadInt64(v); }
  bool Read(uint64_t* v) { return ReadUInt64(v); }
  bool Read(CStringA* v) { return ReadString(v); }
  bool Read(CStringW* v) { return ReadString(v); }

  bool ok() const;
  // Reader: everything read and nothing left over.
  bool done() const;
  // Writer: the bytes written.
  std::vector<uint8_t> TakeBytes();

 private:
  struct impl;
  impl* impl_;
};

// A message class: a class id and its fields.
class IJvtArchiveObj {
 public:
  virtual ~IJvtArchiveObj() = default;
  virtual uint32_t GetClassID() const = 0;
  virtual void WriteFields(CJvtArchiveObjHelper& ar) const = 0;
  virtual bool ReadFields(CJvtArchiveObjHelper& ar) = 0;
};

// The object as a message; type_id -1 takes the class's own id. Null on failure.
JvtMQ_Msg* FlatternToMsg(const IJvtArchiveObj& obj, int64_t type_id = -1);
// Reads a message into the object: non-zero when its type is the object's class and every
// field parsed with nothing left over.
int ParseMsgInto(const JvtMQ_Msg* msg, IJvtArchiveObj& obj);

// A message class without fields.
template <uint32_t ClassId>
class JvtMessageTemplate_0 : public IJvtArchiveObj {
 public:
  static constexpr uint32_t kClassID = ClassId;
  uint32_t GetClassID() const override { return ClassId; }
  void WriteFields(CJvtArchiveObjHelper&) const override {}
  bool ReadFields(CJvtArchiveObjHelper&) override { return true; }
  int ParseMsg(const JvtMQ_Msg* msg) { return ParseMsgInto(msg, *this); }
};

// A message class with one field (further fields: override WriteMore/ReadMore).
template <uint32_t ClassId, typename T1>
class JvtMessageTemplate_1 : public IJvtArchiveObj {
 public:
  static constexpr uint32_t kClassID = ClassId;
  uint32_t GetClassID() const override { return ClassId; }
  void WriteFields(CJvtArchiveObjHelper& ar) const override {
    ar.Write(m_field1);
    WriteMore(ar);
  }
  bool ReadFields(CJvtArchiveObjHelper& ar) override { return ar.Read(&m_field1) && ReadMore(ar); }
  int ParseMsg(const JvtMQ_Msg* msg) { return ParseMsgInto(msg, *this); }

 protected:
  virtual void WriteMore(CJvtArchiveObjHelper&) const {}
  virtual bool ReadMore(CJvtArchiveObjHelper&) { return true; }
  T1 m_field1{};
};

// The six host messages (class ids are this library's).
class CKVMBMessage_NotifyAfterInit : public JvtMessageTemplate_1<0x4B560001u, CStringA> {
 public:
  const CStringA& Get_AppName() const { return m_field1; }
  void Set_AppName(const CStringA& v) { m_field1 = v; }
};
class CKVMBMessage_NotifyBeforeTerm : public JvtMessageTemplate_1<0x4B560002u, CStringA> {
 public:
  const CStringA& Get_AppName() const { return m_field1; }
  void Set_AppName(const CStringA& v) { m_field1 = v; }
};
class CKVMBMessage_NotifyAppActive : public JvtMessageTemplate_1<0x4B560003u, CStringA> {
 public:
  const CStringA& Get_Reason() const { return m_field1; }
  void Set_Reason(const CStringA& v) { m_field1 = v; }
};
class CKVMBMessage_NotifyAppInActive : public JvtMessageTemplate_1<0x4B560004u, CStringA> {
 public:
  const CStringA& Get_Reason() const { return m_field1; }
  void Set_Reason(const CStringA& v) { m_field1 = v; }
};
class CKVMBMessage_NotifyNetworkStateChanged : public JvtMessageTemplate_1<0x4B560005u, uint32_t> {
 public:
  uint32_t Get_State() const { return m_field1; }
  void Set_State(uint32_t v) { m_field1 = v; }
  uint32_t Get_Flag() const { return flag_; }
  void Set_Flag(uint32_t v) { flag_ = v; }

 protected:
  void WriteMore(CJvtArchiveObjHelper& ar) const override { ar.Write(flag_); }
  bool ReadMore(CJvtArchiveObjHelper& ar) override { return ar.Read(&flag_); }

 private:
  uint32_t flag_ = 0;
};
class CKVMBMessage_NotifyAppEvent : public JvtMessageTemplate_1<0x4B560006u, uint32_t> {
 public:
  uint32_t Get_EventID() const { return m_field1; }
  void Set_EventID(uint32_t v) { m_field1 = v; }
  const CStringW& Get_Param() const { return param_; }
  void Set_Param(const CStringW& v) { param_ = v; }

 protected:
  void WriteMore(CJvtArchiveObjHelper& ar) const override { ar.Write(param_); }
  bool ReadMore(CJvtArchiveObjHelper& ar) override { return ar.Read(&param_); }

 private:
  CStringW param_;
};

}  // namespace Jvt::Archive
