// Saving a file received in a chat to a cloud drive.
//
// The manager offers the drives the account allows for saving, asks the web service for a
// public download link of the chat file, composes the drive's save page address with that link
// and the file name, hands the address to the user interface to open, and matches the drive's
// answer (a launch action of the application) to the request it belongs to by the nonce the
// address carried. The link, the nonce and the address are capabilities: no log line holds
// them, only their lengths.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class IFileIntegrationSink;
class IOrvaFile;
class IOrvaMessageContainer;
class IOrvaMessagerUtil;

// The cloud-drive codes (also the type of an integration file record).
enum FileIntegrationType : int32_t {
  kIntegrationDropbox = 1,
  kIntegrationOneDrive = 2,
  kIntegrationGDrive = 3,
  kIntegrationBox = 4,
};

// "dropbox", "onedrive", "gdrive", "box" for 1 to 4; empty for any other code.
Jvt::CStringW CFileIntegrationTypeName(int32_t code);
// The code of a name (exact comparison); 0 for any other text.
int32_t CFileIntegrationTypeCode(const Jvt::CStringW& name);

class CFileIntegrationMgr {
 public:
  CFileIntegrationMgr();
  virtual ~CFileIntegrationMgr();
  CFileIntegrationMgr(const CFileIntegrationMgr&) = delete;
  CFileIntegrationMgr& operator=(const CFileIntegrationMgr&) = delete;

  // The messenger's set-up: the application's messenger utility (the setting and the crypto
  // utility), the messenger data (messages by id) and the sink; none owned.
  void SetCollaborators(IOrvaMessagerUtil* util, IOrvaMessageContainer* data, IFileIntegrationSink* integrationSink);

  // The drives offered for saving: only Dropbox entries are listed. False without the setting.
  bool GetListForIntegrationSave(std::vector<FileIntegrationItem_s>& list);
  // 0 a request under way, 1 failure, 3 a preview link is not available.
  int32_t RequestOpenUrlForIntegrationSave(const IntegrationRequest& request, Jvt::CStringW& outRequestId);
  // The web service's answer to the link request.
  void ResponseForGetPublicDownloadLink(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& link);
  // The drive's answer: the launch URL's parameters ("cnonce", "result", "previewUrl").
  virtual void ResponseForIntegrationSave(const std::map<Jvt::CStringW, Jvt::CStringW>& params);

  // The file of a chat message (not owned), or null.
  IOrvaFile* GetOrvaFile(const Jvt::CStringW& messageId, const Jvt::CStringW& sessionId);
  int32_t RequestDownloadLink(const IntegrationRequest& request, const Jvt::CStringW& launchUrl,
                              Jvt::CStringW& outRequestId);
  // Nothing feeds preview links yet: 3 once the file is found, else 1.
  int32_t RequestPreviewLink(const IntegrationRequest& request, Jvt::CStringW& outRequestId);
  // The web-service module's save page base address and nonce.
  bool GetComposedUrl(const Jvt::CStringW& launchUrl, const Jvt::CStringW& typeName, Jvt::CStringW* nonce,
                      Jvt::CStringW* baseUrl);

  IOrvaMessagerUtil* appUtil = nullptr;
  IOrvaMessageContainer* messengerData = nullptr;
  IFileIntegrationSink* sink = nullptr;
  std::map<Jvt::CStringW, IntegrationRequest> pending;  // by request id

 private:
  bool Ready() const { return appUtil != nullptr && messengerData != nullptr && sink != nullptr; }
  // The open-URL answer with no address and result 3; the request goes.
  void FailOpenUrl(const Jvt::CStringW& requestId);
};

}  // namespace ns_orva_messager
