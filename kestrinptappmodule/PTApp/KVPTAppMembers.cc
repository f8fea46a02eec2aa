// The members the user interface and the managers ask the application object for: each is
// the member as it is (null when it is not made).
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/phone/PhoneManagers.h"

CQMPTMeetingMgr* CKVPTApp::GetMeetingMgr() { return m_meetingMgr; }
CKVPTDataHelper* CKVPTApp::GetBuddyHelper() { return m_dataHelper; }
CKVPTDataHelper* CKVPTApp::GetSettingHelper() { return m_dataHelper; }
ns_phone::CSipCallServiceMgr* CKVPTApp::GetSipCallServiceMgr() { return m_assistantAppMgr != nullptr ? m_assistantAppMgr->GetSipCallServiceMgr() : nullptr; }
ns_orva_messager::MSGFileContentMgr* CKVPTApp::GetFileContentMgr() { return m_fileContentMgr; }
ns_orva_messager::MSGFileInfoChecker* CKVPTApp::GetFileInfoChecker() { return m_fileInfoChecker; }
ns_orva_messager::PrivateStickerMgrImp* CKVPTApp::GetPrivateStickerMgr() { return m_privateStickerMgr; }
ns_im_notification::NotificationSettingMgrImpl* CKVPTApp::GetNotificationSettingMgr() { return m_notificationSettingMgr; }
ns_orva_messager::LinkCrawlerImpl* CKVPTApp::GetLinkCrawler_34() { return m_linkCrawler; }
ns_orva_messager::SyncGroupMemberImpl* CKVPTApp::GetSyncGroupMember() { return m_syncGroupMember; }
ns_orva_messager::COrvaMessageTemplate* CKVPTApp::GetMessageTemplate() { return m_messageTemplate; }
ns_orva_messager::UnsupportMessageMgrImpl* CKVPTApp::GetUnsupportMessageMgr() { return m_unsupportMessageMgr; }
ns_orva_messager::SearchMgrImpl* CKVPTApp::GetSearchMgr() { return m_searchMgr; }
ns_qpns::QpnsMgrImpl* CKVPTApp::GetQpnsMgr() { return m_qpnsMgr; }
CFBAuthHelper* CKVPTApp::GetFBAuthHelper() { return m_fbAuthHelper; }
COrvaAccountManager* CKVPTApp::GetAccountManager() { return m_accountMgr; }
CTQNPTXmppMgr* CKVPTApp::GetXmppMgr() { return m_xmppMgr; }
COrvaABContactsHelper* CKVPTApp::GetABContactsHelper() { return m_abContactsHelper; }
// The messaging utility has operations of these two names with an int result; they answer
// nothing until that interface gives them their member types.
int CKVPTApp::GetLinkCrawler() { return 0; }
int CKVPTApp::GetCallHistoryMgr() { return 0; }
