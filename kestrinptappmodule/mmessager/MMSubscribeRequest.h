// A contact request between me and another user, as the messenger and the user interface read
// it, and the record the data model keeps per request row.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

// The number after each method is its place in the declaration order, which is also the order of
// the virtual calls: a method inserted in the middle shifts those after it.
class IOrvaSubscribeRequest {
 public:
  virtual int32_t GetRequestId() const = 0;  // 0
  virtual const Jvt::CStringW& GetJid() const = 0;  // 1
  virtual const int64_t* GetRequestTime() const = 0;  // 2
  virtual const Jvt::CStringW& GetRequestMessage() const = 0;  // 3
  virtual int32_t GetStatus() const = 0;  // 4
  virtual int32_t IsStatusZero() const = 0;  // 5
  virtual int32_t IsFlagSet() const = 0;  // 6
  virtual int32_t GetRequestKind() const = 0;  // 7
  virtual int32_t GetFlag() const = 0;  // 8
  virtual void SetFlag() = 0;  // 9
  virtual void ClearFlag() = 0;  // 10

 protected:
  // Protected and not virtual: nobody can delete a request through this interface, so the owner
  // has to destroy the concrete object.
  ~IOrvaSubscribeRequest() = default;
};

class COrvaSubsrcibeRequest final : public IOrvaSubscribeRequest {
 public:
  COrvaSubsrcibeRequest();
  ~COrvaSubsrcibeRequest();
  COrvaSubsrcibeRequest(const COrvaSubsrcibeRequest&) = delete;
  COrvaSubsrcibeRequest& operator=(const COrvaSubsrcibeRequest&) = delete;

  int32_t GetRequestId() const override { return requestId; }
  const Jvt::CStringW& GetJid() const override { return jid; }
  // Points into this object, so the pointer lasts as long as the request and shows later changes
  // of requestTime.
  const int64_t* GetRequestTime() const override { return &requestTime; }
  const Jvt::CStringW& GetRequestMessage() const override { return message; }
  int32_t GetStatus() const override { return status; }
  int32_t IsStatusZero() const override { return status == 0; }
  int32_t IsFlagSet() const override { return flag == 1; }
  int32_t GetRequestKind() const override { return kind; }
  int32_t GetFlag() const override { return flag; }
  void SetFlag() override { flag = 1; }
  void ClearFlag() override { flag = 0; }

  // A fresh record has id -1 and, below, status 3, so IsStatusZero answers 0 until a status of 0
  // is filled in.
  int32_t requestId = -1;
  Jvt::CStringW jid;
  int64_t requestTime = 0;
  Jvt::CStringW message;
  int32_t status = 3;
  int32_t kind = 0;
  int32_t flag = 0;  // in memory only
};

}  // namespace ns_orva_messager
