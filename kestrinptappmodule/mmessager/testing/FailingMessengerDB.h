// A messenger database that forwards every call to a real one, records each call with its
// plain arguments, and answers chosen calls with failure (0) without reaching the real one.
// Bind it to the data model (COrvaMessengerData::BindMsgDB) to see how an operation copes with a
// database that refuses one step of several.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager::testing {

class FailingMessengerDB {
 public:
  explicit FailingMessengerDB(orva_data::IOrvaMessengerDB* real);
  ~FailingMessengerDB();
  FailingMessengerDB(const FailingMessengerDB&) = delete;
  FailingMessengerDB& operator=(const FailingMessengerDB&) = delete;

  // The wrapper, to bind in the real one's place.
  orva_data::IOrvaMessengerDB* db();
  // The `nth` call of the operation from now on (1 the next one) fails once; 0: every call
  // fails until Reset.
  void FailCall(const std::string& operation, int nth = 0);
  // Every call of the operation from now on first runs `hook` (before the real one is reached),
  // to look at the file at that very moment from outside.
  void BeforeCall(const std::string& operation, std::function<void()> hook);
  // Nothing fails or is hooked any more; the record is emptied.
  void Reset();
  // Every call in order, as "Name(arg,arg)": texts and numbers as they are, other arguments "_".
  const std::vector<std::string>& Calls() const;
  // The calls of one operation.
  std::vector<std::string> CallsOf(const std::string& operation) const;
  // How many calls failed on purpose.
  int Failed() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ns_orva_messager::testing
