// The white-label layer of the application object. It adds nothing yet: the white-label
// change fills it (its feature hooks, its sign-in and its idle step).
#pragma once

#include "kestrinptappmodule/PTApp/KVPTApp.h"

class CKVPTAppPso : public CKVPTApp {
 public:
  explicit CKVPTAppPso(CKVPTAppManagerFactory* factory = DefaultKVPTAppManagerFactory())
      : CKVPTApp(factory) {}
};
