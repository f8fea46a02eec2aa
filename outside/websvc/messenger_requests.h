// Web-service requests the messenger builds itself, besides those of the message service
// (xms_requests.h): a user's profile and the picture-search service's two queries. Header only;
// the module fills the answer fields and runs Complete(), the messenger's subclasses carry the
// completion.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/requests.h"

namespace KV_webservice {

// The profile a user-profile request answers with.
struct FetchedUserProfile_s {
  Jvt::CStringW jid;
  Jvt::CStringW name;
  Jvt::CStringW email;
  Jvt::CStringW pictureUrl;
  int32_t accountType = 0;
};

// Another user's profile (type 2, second value 1).
class FetchUserProfileRequest : public BaseRequest {
 public:
  static constexpr int kType = 2;
  static constexpr int kOption = 1;
  FetchUserProfileRequest() {
    requestType = kType;
    option = kOption;
  }

  Jvt::CStringW jid;
  FetchedUserProfile_s profile;  // answer
  int32_t value1 = 0;
  Jvt::CStringW text1;
  int32_t value2 = 0;
  Jvt::CStringW text2;
  int32_t value3 = 0;
};

// One size of a picture: its address and the service's two size figures.
struct GiphyImage_s {
  Jvt::CStringW url;
  int64_t value1 = 0;
  int64_t value2 = 0;
};

// One picture of a picture-search answer: its id, a second text and its sizes by name
// ("fixed_height_small", ...).
struct GiphyResultItem_s {
  Jvt::CStringW giphyId;
  Jvt::CStringW secondText;
  std::map<Jvt::CStringW, GiphyImage_s> images;
};

// A picture-search answer: the service's code and its pictures.
struct GiphyResultBlock_s {
  int32_t code = 0;
  std::vector<GiphyResultItem_s> items;
};

// Pictures matching a search text.
class GetGIFFromGiphyByStrRequest : public GiphyBaseRequest {
 public:
  static constexpr int kType = 2000;
  GetGIFFromGiphyByStrRequest() { requestType = kType; }

  Jvt::CStringW searchText;
  Jvt::CStringW text2;
  Jvt::CStringW text3;
  GiphyResultBlock_s result;  // answer
};

// Pictures by their ids.
class GetGiphyInfoByGiphyIDRequest : public GiphyBaseRequest {
 public:
  static constexpr int kType = 2002;
  GetGiphyInfoByGiphyIDRequest() { requestType = kType; }

  std::vector<Jvt::CStringW> giphyIds;
  GiphyResultBlock_s result;  // answer
};

}  // namespace KV_webservice
