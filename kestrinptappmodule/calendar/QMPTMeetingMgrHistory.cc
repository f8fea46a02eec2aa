// The meeting manager's local history: the recordings a meeting produced enter one history item
// of the host's store; when the meeting ends the item gets its duration, and the meeting's chat
// and closed captions are written as UTF-8 text files beside the first recording.
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/meeting_store.h"
#include "outside/jvt/services.h"

namespace {

std::string Utf8(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()).str(); }

// "%H:%M:%S" of a time in seconds (the host's local time).
std::string TimeText(int64_t seconds) {
  char buffer[31] = {};
  Jvt::CTime(seconds).Format(buffer, sizeof(buffer), "%H:%M:%S");
  return buffer;
}

// Where a text file of the meeting goes: the first recording folder, then "\" and the name.
// The list is cut at its first ";" before the entry is decoded, so a folder whose name holds a
// ";" (stored encoded) is kept whole.
Jvt::CStringW TextFilePath(const Jvt::CStringA& paths, const wchar_t* name) {
  const std::string& list = paths.str();
  const std::string first = list.substr(0, list.find(';'));
  Jvt::CStringW path = Jvt::UTF8ToWide(Jvt::URL2A(first).view());
  path += L"\\";
  path += name;
  return path;
}

// Creates the file (or empties an existing one, so no bytes of an earlier, longer save are
// left behind) and writes the bytes in one write. False when it cannot be opened or written.
bool WriteTextFile(const Jvt::CStringW& path, const std::string& bytes) {
  Jvt::CFile file;
  if (!file.Open(path.GetString(), Jvt::CFile::kWrite | Jvt::CFile::kCreate |
                                       Jvt::CFile::kTruncate)) {
    return false;
  }
  return file.Write(bytes.data(), bytes.size()) == static_cast<int64_t>(bytes.size());
}

bool IsChatMessage(const Jvt::MeetingChatEntry& e) {
  return e.sender_id != 0 || e.receiver_id != 0 || !e.sender_name.IsEmpty() ||
         !e.receiver_name.IsEmpty();
}

}  // namespace

void CQMPTMeetingMgr::History_HandleSaveChatPathUpdate(const Jvt::CStringW& path,
                                                       int64_t meetingNumber) {
  m_savedChatPath = path;
  JVT_LOG(1) << "[CQMPTMeetingMgr::History_HandleSaveChatPathUpdate] path:" << path
             << " meeting number:" << meetingNumber;
}

void CQMPTMeetingMgr::History_HandleMeetingRecordingUpdate(const Jvt::CStringW& topic,
                                                           const Jvt::CStringW& path,
                                                           int64_t meetingNumber) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::History_HandleMeetingRecordingUpdate, Topic is:" << topic
             << " path:" << path << " meeting number:" << meetingNumber;
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  if (path.IsEmpty() || store == nullptr) return;
  if (m_currentHistoryItem == nullptr) {
    m_currentHistoryItem = store->CreateItem();
    if (m_currentHistoryItem == nullptr) return;
  }
  const std::string encoded = Jvt::A2URL(Utf8(path)).str();
  std::string paths = Utf8(m_currentHistoryItem->GetRecordingPaths());
  if (paths.empty()) {
    paths = encoded;
  } else if (paths.find(encoded) == std::string::npos) {
    paths += ";" + encoded;
  }
  const Jvt::CStringW widePaths = Jvt::UTF8ToWide(paths);
  if (m_historyRecordId != 0) {
    m_currentHistoryItem->SetRecordingPaths(widePaths.GetString());
    store->SaveItem(m_currentHistoryItem);
    return;
  }
  m_currentHistoryItem->SetKind(3);
  m_currentHistoryItem->SetTopic(topic.IsEmpty() ? L"My Meeting" : topic.GetString());
  m_currentHistoryItem->SetMeetingNumber(meetingNumber);
  m_currentHistoryItem->SetStartTime(Jvt::CTime::GetTickCount());
  m_currentHistoryItem->SetRecordingPaths(widePaths.GetString());
  m_historyRecordId = store->SaveItem(m_currentHistoryItem);
}

void CQMPTMeetingMgr::History_HandleMeetingEnded() {
  if (IsCallingRoomDevice() != 0) CancelRoomDeviceCall();
  IKVPTAppSink* sink = PTApp_GetUISink();
  if (sink == nullptr) return;
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  if (store != nullptr && m_currentHistoryItem != nullptr) {
    Jvt::MeetingHistoryItem* item = m_currentHistoryItem;
    // Whole minutes of each time, so 10:00:59 to 10:01:00 counts one minute.
    const int64_t now = Jvt::CTime::GetTickCount();
    const int64_t start = item->GetStartTime();
    item->SetDuration(static_cast<int32_t>(now / 60 - start / 60));
    store->SaveItem(item);
    if (m_historyRecordId != 0) {
      if (store->QueryItem(m_historyRecordId)) sink->OnAppEventRecord(5, 0, nullptr);
      m_historyRecordId = 0;
    }
    const Jvt::CStringW paths = item->GetRecordingPaths();
    const int64_t number = item->GetMeetingNumber();
    if (!paths.IsEmpty()) {
      const Jvt::CStringA utf8 = Jvt::WideToUTF8(paths.view());
      SaveChat(utf8, this);
      SaveCC(utf8);
      sink->OnMeetingRecordingsSaved(paths, number);
      SyncLocalRec2Web();
    } else if (!m_savedChatPath.IsEmpty()) {
      sink->OnMeetingChatSaved(m_savedChatPath);
    }
    m_savedChatPath.Empty();
    m_currentHistoryItem = nullptr;
    store->ReleaseItem(item);
    return;
  }
  if (!m_savedChatPath.IsEmpty()) {
    sink->OnMeetingChatSaved(m_savedChatPath);
    m_savedChatPath.Empty();
  }
}

void CQMPTMeetingMgr::SaveChat(const Jvt::CStringA& paths, CQMPTMeetingMgr* mgr) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::SaveChat],started at : " << paths;
  if (paths.IsEmpty() || mgr == nullptr) return;
  Jvt::IOrvaMeetingData* data = Jvt::GetOrvaMeetingData();
  if (data == nullptr) {
    JVT_LOG(3) << "[CQMPTMeetingMgr::SaveChat] Failed to get meeting data object.";
    return;
  }
  Jvt::IOrvaMeetingChatData* chat = data->GetChatData();
  if (chat == nullptr) {
    JVT_LOG(3) << "[CQMPTMeetingMgr::SaveChat] Failed to get conf chat data.";
    return;
  }
  std::vector<Jvt::MeetingChatEntry> entries;
  chat->GetEntries(&entries);
  bool anyMessage = false;
  for (const Jvt::MeetingChatEntry& e : entries) anyMessage = anyMessage || IsChatMessage(e);
  if (!anyMessage) {
    data->Close();
    return;
  }
  const std::string privateMark = Utf8(mgr->m_chatLabels[0]);
  const std::string senderLabel = Utf8(mgr->m_chatLabels[3]);
  const std::string receiverLabel = Utf8(mgr->m_chatLabels[6]);
  const std::string allPanelists = Utf8(mgr->m_chatLabels[4]);
  const std::string continuation = Utf8(mgr->m_chatLabels[5]);
  std::string text;
  int32_t control = 0;
  for (const Jvt::MeetingChatEntry& e : entries) {
    if (!IsChatMessage(e)) {
      control = e.control;
      continue;
    }
    if (control == 0) continue;
    std::string line = TimeText(e.time) + "\t " + senderLabel + " " + Utf8(e.sender_name);
    if (e.receiver_id != 0) {
      line += "  " + receiverLabel + "  ";
      if (e.receiver_kind == 1) {
        line += allPanelists;
      } else if (e.receiver_kind == 2) {
        line += Utf8(e.receiver_name) + continuation;
      } else {
        line += Utf8(e.receiver_name);
      }
    }
    if (e.receiver_kind == 3) line += privateMark;
    line += " : " + Utf8(e.content) + "\r\n";
    text += line;
  }
  if (text.empty()) {
    JVT_LOG(1) << "[CQMPTMeetingMgr::SaveChat],No valid Chat";
    data->Close();
    return;
  }
  const Jvt::CStringW file = TextFilePath(paths, L"chat.txt");
  if (!WriteTextFile(file, text)) {
    JVT_LOG(1) << "[CQMPTMeetingMgr::SaveChat],fail to creat file" << file;
  }
  data->Close();
}

void CQMPTMeetingMgr::SaveCC(const Jvt::CStringA& paths) {
  JVT_LOG(1) << "[CQMPTMeetingMgr::SaveCC],started at : " << paths;
  if (paths.IsEmpty()) return;
  Jvt::IOrvaMeetingData* data = Jvt::GetOrvaMeetingData();
  if (data == nullptr) {
    JVT_LOG(3) << "[CQMPTMeetingMgr::SaveCC] Failed to get meeting data object.";
    return;
  }
  Jvt::IOrvaMeetingCaptionData* captions = data->GetCaptionData();
  if (captions == nullptr) {
    JVT_LOG(3) << "[CQMPTMeetingMgr::SaveCC] Failed to get conf CC data.";
    return;
  }
  std::vector<Jvt::MeetingCaptionEntry> entries;
  captions->GetEntries(&entries);
  if (entries.empty()) {
    data->Close();
    return;
  }
  std::string text;
  int32_t control = 0;
  for (const Jvt::MeetingCaptionEntry& e : entries) {
    if (e.content.IsEmpty()) {
      control = e.control;
      continue;
    }
    if (control != 0) text += TimeText(e.time) + " " + Utf8(e.content) + "\r\n";
  }
  if (text.empty()) {
    data->Close();
    return;
  }
  const Jvt::CStringW file = TextFilePath(paths, L"closed_caption.txt");
  if (!WriteTextFile(file, text)) {
    JVT_LOG(1) << "[CQMPTMeetingMgr::SaveCC],fail to creat file" << file;
  }
  data->Close();
}
