// The fixture of the application object's results suites: an application object of the
// suite's kind, made by a factory of the suite's kind, with a user-interface sink that records
// (both recording kinds by default), and the readings those suites make of the factory's log,
// the doubles' details and the web service's calls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"

namespace ptapp_test {

template <typename App = TestApp, typename Sink = RecordingSink,
          typename Factory = RecordingFactory>
class AppResultsTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<App>(&rf_);
    app_->SetPTAppSink(&sink_);
  }
  void TearDown() override {
    app_->m_KVWebService = nullptr;
    app_.reset();
    PTAppTest::TearDown();
  }
  // How often the doubles recorded the operation ("Class::Operation").
  size_t Count(const std::string& op) const {
    return static_cast<size_t>(std::count(rf_.log.begin(), rf_.log.end(), op));
  }
  // The details the doubles recorded under the prefix, without it.
  static std::vector<std::string> Details(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& d : KVPTAppDoubleAnswersForTesting().detail) {
      if (d.rfind(prefix, 0) == 0) out.push_back(d.substr(prefix.size()));
    }
    return out;
  }
  // The arguments of the web service's calls of one operation.
  std::vector<std::string> WebArgs(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls()) {
      if (c.op == op) out.push_back(c.args);
    }
    return out;
  }

  Factory rf_;
  std::unique_ptr<App> app_;
  Sink sink_;
};

}  // namespace ptapp_test
