// The group-member sync as the application object uses it. The messenger service layer builds
// it; until then the manager factory gives a recording double. Stopping it is safe without a
// start.
#pragma once

namespace ns_orva_messager {

class SyncGroupMemberImpl {
 public:
  virtual ~SyncGroupMemberImpl() = default;
  // Takes two messenger components and starts its sync.
  virtual void Start(void* componentA, void* componentB) = 0;
  virtual void Stop() = 0;
  // Drops the previous user's sync state (sign-in and sign-out).
  virtual void Reset() = 0;
};

}  // namespace ns_orva_messager
