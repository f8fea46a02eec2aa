// A double of the transfer-state answer a message asks for its file, recording what it is asked.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"

namespace ns_orva_messager::testing {

// Reports an active transfer when `active` is set, filling the record with `progress`.
class TransferInfoDouble : public IFileTransferInfoDelegate {
 public:
  virtual ~TransferInfoDouble() = default;
  bool GetTransferInfo(IOrvaMessage* message, FileTransferProgressInfo& out) override {
    ++asks;
    lastMessage = message;
    if (!active) return false;
    out = progress;
    return true;
  }

  bool active = false;
  FileTransferProgressInfo progress;
  int asks = 0;
  IOrvaMessage* lastMessage = nullptr;
};

}  // namespace ns_orva_messager::testing
