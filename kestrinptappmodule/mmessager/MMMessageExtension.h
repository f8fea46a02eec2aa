// The extension items a message carries (a name, four values and two texts each), as the
// sender builds them and the message hands them out.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

class IMessageExtension {
 public:
  virtual bool AddItem(const orva_data::MessageExtension& item) = 0;  // 0
  virtual const std::vector<orva_data::MessageExtension>& GetItems() const = 0;  // 1
  virtual int32_t GetCount() const = 0;  // 2

 protected:
  ~IMessageExtension() = default;
};

}  // namespace ns_orva_messager
