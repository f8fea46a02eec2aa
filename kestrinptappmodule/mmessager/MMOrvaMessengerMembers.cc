// The messenger's own members: its event distributors, request trackers, notification texts and
// option word, and its starred-session listener. The member factory of this build makes these; the members whose classes other
// subsystems build stay empty here.
#include "kestrinptappmodule/mmessager/MMOrvaMessengerMembers.h"

#include "kestrinptappmodule/mmessager/MMEventDistributors.h"
#include "kestrinptappmodule/mmessager/MMMessengerListeners.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMSNSContext.h"

namespace ns_orva_messager {
namespace {

template <typename T>
void DeleteOwnMessengerMember(void* p) {
  delete static_cast<T*>(p);
}

template <typename T>
MessengerMemberObject MakeOwn() {
  return {new T(), &DeleteOwnMessengerMember<T>};
}

class OwnMembersFactory final : public COrvaMessengerMemberFactory {
 public:
  MessengerMemberObject Create(MessengerMember which, COrvaMessenger* messenger) override {
    return MakeOwnMessengerMember(which, messenger);
  }
};

}  // namespace

MessengerMemberObject MakeOwnMessengerMember(MessengerMember which, COrvaMessenger* messenger) {
  using M = MessengerMember;
  switch (which) {
    case M::MsgEventDistributor: return MakeOwn<CMSGEventDistributor>();
    case M::FileEventDistributor: return MakeOwn<CFileEventDistributor>();
    case M::FileShareMessageTracker: return MakeOwn<FileShareMessageTracker>();
    case M::RevokeMsgReqTracker: return MakeOwn<RevokeMsgReqTracker>();
    case M::EditMsgReqTracker: return MakeOwn<EditMsgReqTracker>();
    case M::SNSContext: return MakeOwn<SNSContext>();
    case M::OptionBitState: return MakeOwn<OptionBitState>();
    case M::StickerReqTracker: return MakeOwn<StickerReqTracker>();
    case M::AddonCommandMsgTracker: return MakeOwn<AddonCommandMsgTracker>();
    case M::GiphyDownloadReqTracker: return MakeOwn<GiphyDownloadReqTracker>();
    case M::CallActionTracker: return MakeOwn<CallActionTracker>();
    case M::AvailableAlertNotifier: return MakeOwn<AvailableAlertNotifier>();
    case M::SyncFileAttachRequestTracker: return MakeOwn<SyncFileAttachRequestTracker>();
    case M::StarSessionListener:
      return {new StarSessionEventListener(messenger), &DeleteOwnMessengerMember<StarSessionEventListener>};
    default: return {};
  }
}

COrvaMessengerMemberFactory* DefaultMessengerMemberFactory() {
  static OwnMembersFactory factory;
  return &factory;
}

}  // namespace ns_orva_messager
