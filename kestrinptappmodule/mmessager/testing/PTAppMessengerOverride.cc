/*
 * Flips the accessors' test override through one setter: the constructor passes true, so even a
 * null messenger counts as set, and the destructor passes false.
 */
#include "kestrinptappmodule/mmessager/testing/PTAppMessengerOverride.h"

#include "kestrinptappmodule/PTAppAccessors.h"

namespace ns_orva_messager::testing {

ScopedPTAppMessenger::ScopedPTAppMessenger(COrvaMessenger* messenger, IOrvaMessagerUtil* util) {
  PTApp_SetMessengerTestOverride(true, messenger, util);
}

ScopedPTAppMessenger::~ScopedPTAppMessenger() {
  PTApp_SetMessengerTestOverride(false, nullptr, nullptr);
}

}  // namespace ns_orva_messager::testing
