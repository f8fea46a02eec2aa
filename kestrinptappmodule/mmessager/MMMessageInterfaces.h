// One chat message as the user interface and the sessions read it, every slot in its table
// place, with the small records its operations carry.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

class IOrvaFile;
class IMessageExtension;

// One member's state of a group message.
struct MemberState_s {
  Jvt::CStringW jid;
  int32_t state = 0;
};

// Character positions within a text, the end included.
struct TextRange_s {
  int32_t start = 0;
  int32_t end = 0;
};

// A search hit: a snippet of the message with the matched ranges within it.
struct SearchHighlightInfo_s {
  Jvt::CStringW snippet;
  int32_t kind = 0;
  Jvt::CStringW prefix;
  Jvt::CStringW suffix;
  std::vector<TextRange_s> ranges;
};

// A file transfer as the user interface shows it. Speed and bytes are 64-bit: files of 2 GiB
// and more are common.
struct FileTransferProgressInfo {
  int32_t state = 0;
  int32_t percent = 0;  // 0-100
  int64_t speed = 0;    // bytes per second
  int64_t doneBytes = 0;
  // 0 none; 23 and 24 the two transfer errors the user interface names, 25 any other.
  int32_t errorKind = 0;
};

class IOrvaMessage {
 public:
  virtual const Jvt::CStringW& GetMessageID() const = 0;  // 0
  virtual const Jvt::CStringW& GetMessageXmppID() const = 0;  // 1
  virtual int32_t GetMessageType() const = 0;  // 2
  virtual Jvt::CStringW GetSessionID() = 0;  // 3
  virtual int32_t GetMessageState() const = 0;  // 4
  virtual bool IsMyNote() const = 0;  // 5
  virtual bool IsSending() const = 0;  // 6
  virtual bool IsSendFailed() const = 0;  // 7
  virtual int32_t IsOfflineMessage() const = 0;  // 8
  virtual int32_t IsContextMessage() const = 0;  // 9
  virtual bool IsReadByDefaultType() const = 0;  // 10
  virtual bool IsUnread() const = 0;  // 11
  virtual bool SetAsReaded(bool readed) = 0;  // 12
  virtual bool IsPlayed() const = 0;  // 13
  virtual void SetAsPlayed(bool played) = 0;  // 14
  virtual const Jvt::CStringW& GetReceiverJID() const = 0;  // 15
  virtual const Jvt::CStringW& GetSenderJID() const = 0;  // 16
  virtual const Jvt::CStringW& GetSenderName() const = 0;  // 17
  virtual const Jvt::CStringW& GetGroupJID() const = 0;  // 18
  virtual const Jvt::Time& GetMessageTime() const = 0;  // 19
  virtual int64_t GetServerTime() const = 0;  // 20
  virtual int64_t GetPrevMessageServerTime() const = 0;  // 21
  virtual int64_t GetEditTime() const = 0;  // 22
  virtual const Jvt::CStringW& GetBody() const = 0;  // 23
  virtual const Jvt::CStringW& GetGiphyInfo() const = 0;  // 24
  virtual const std::vector<Jvt::CStringW>& GetAtList() const = 0;  // 25
  virtual const std::vector<Jvt::CStringW>& SetAtList(const std::vector<Jvt::CStringW>& atList) = 0;  // 26
  virtual bool IsAtAll() const = 0;  // 27
  virtual bool IsAtMe() = 0;  // 28
  virtual const std::vector<EmbeddedMessage_s>& SetEmbeddedMessages(
      const std::vector<EmbeddedMessage_s>& messages) = 0;  // 29
  virtual const std::vector<EmbeddedMessage_s>& GetEmbeddedMessages() const = 0;  // 30
  virtual void SetHasEmbeddedMessages(int32_t has) = 0;  // 31
  virtual int32_t HasEmbeddedMessages() const = 0;  // 32
  virtual IOrvaFile* PeekFile() const = 0;  // 33
  virtual Jvt::CStringW GetFileLocalPath() const = 0;  // 34
  virtual Jvt::CStringW GetPicturePreviewPath() const = 0;  // 35
  virtual bool IsFileAvailableLocally() const = 0;  // 36
  virtual bool IsPicturePreviewDownloaded() const = 0;  // 37
  virtual bool IsPicturePreviewPending() const = 0;  // 38
  virtual bool GetAudioDuration(int32_t& outDuration) const = 0;  // 39
  virtual bool GetVideoDuration(int32_t& outDuration) const = 0;  // 40
  virtual bool GetFileSizeAndName(int64_t& outSize, Jvt::CStringW& outName) const = 0;  // 41
  virtual bool HasFileInfo() const = 0;  // 42
  virtual bool GetFileTransferProgress(FileTransferProgressInfo& out) = 0;  // 43
  virtual bool GetFileType(int32_t& outType) const = 0;  // 44
  virtual bool MarkFileItems(std::vector<FileItemInfo_s>& items) = 0;  // 45
  virtual IMessageExtension* GetMessageExtension() = 0;  // 46
  virtual bool IsE2EMessage() const = 0;  // 47
  virtual bool IsE2EV2Message() const = 0;  // 48
  virtual bool HasStoredFlag08() const = 0;  // 49
  virtual bool IsClientComposed() const = 0;  // 50
  virtual bool HasSendOption() const = 0;  // 51
  virtual bool HasStoredFlag80() const = 0;  // 52
  virtual bool IsValid() const = 0;  // 53
  virtual bool CouldReallySupport() = 0;  // 54
  virtual bool IsUnsupportedNowSupported() = 0;  // 55
  virtual bool HasE2EFileKey() const = 0;  // 56
  virtual bool SetMemberStates(const std::vector<MemberState_s>& states) = 0;  // 57
  virtual int32_t GetNotifyVerdict() const = 0;  // 58
  virtual bool FindKeywordRanges(const Jvt::CStringW& keyword, std::vector<TextRange_s>& out) const = 0;  // 59
  virtual bool MapSearchHighlights(const SearchHighlightInfo_s& hit, std::vector<TextRange_s>& out) const = 0;  // 60
  virtual Jvt::CStringW GetSenderUserName() const = 0;  // 61

 protected:
  ~IOrvaMessage() = default;
};

}  // namespace ns_orva_messager
