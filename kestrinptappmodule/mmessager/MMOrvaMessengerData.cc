// The data model's life cycle: construction, sign-in, the start-up read, sign-off and
// destruction; the buddy look-ups and the user's data folders.
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"

#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

COrvaMessengerData::COrvaMessengerData() : m_loaders(MakeAsynLoaders()) {
  JVT_LOG(1) << "ns_orva_messager::COrvaMessengerData::COrvaMessengerData" << " -this-:"
             << static_cast<const void*>(this);
}

COrvaMessengerData::~COrvaMessengerData() {
  JVT_LOG(1) << "ns_orva_messager::COrvaMessengerData::~COrvaMessengerData" << " -this-:"
             << static_cast<const void*>(this);
  // The sign-off below must touch neither the database nor the messenger.
  m_pMsgData = nullptr;
  m_pSink = nullptr;
  m_pMsgEventDistributor = nullptr;
  m_pFileEventDistributor = nullptr;
  m_loaders = AsynLoaders_s{};
  SignOff();
}

}  // namespace ns_orva_messager
