#!/usr/bin/python3
"""The names check_no_test_code.py takes for test code, and the real names it must leave alone,
as they stand in demangled symbols of this tree."""
import os
import sys
import unittest

# The test runs from the source tree: it leaves no compiled copy there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_no_test_code as check  # noqa: E402

ALLOWED = {"FakeStickerMgr", "FakeStickerProvider"}

FOUND = [
    ("(anonymous namespace)::PingListDouble::Stop()", "double class", "PingListDouble"),
    ("vtable for (anonymous namespace)::AutoUpdateMgrDouble", "double class", "AutoUpdateMgrDouble"),
    ("KVPTAppDoubleAnswers::~KVPTAppDoubleAnswers()", "double class", "KVPTAppDoubleAnswers"),
    ("int kvptapp_double::Neutral<int>()", "double class", "kvptapp_double"),
    # A double only named as an argument's type still is one.
    ("std::vector<XmppWrapperDouble*, std::allocator<XmppWrapperDouble*> >::~vector()",
     "double class", "XmppWrapperDouble"),
    ("typeinfo name for RecordingMMXmppSink", "recording class", "RecordingMMXmppSink"),
    ("kvptapp_double::Recorder::Rec(char const*) const", "double class", "kvptapp_double"),
    ("typeinfo for ns_orva_messager::testing::MessageContainerStub", "stub class",
     "MessageContainerStub"),
    ("fake_tarvix_control::script()", "fake class", "fake_tarvix_control"),
    ("LaunchWaysForTesting::LaunchWaysForTesting()", "class for testing", "LaunchWaysForTesting"),
    # An unbuilt table's reader is found as a function too.
    ("ns_orva_messager::COrvaMessenger::UnbuiltOperations()", "unbuilt table", "UnbuiltOperations"),
    ("guard variable for ns_orva_messager::NotBuilt(char const*)::told", "unbuilt table",
     "NotBuilt"),
]

REAL = [
    "Json::Value::asDouble() const",
    "ns_orva_messager::FakeStickerMgr::Add(ns_orva_messager::CodeTextPair const&)",
    "Jvt::Archive::CKVMBMessage_NotifyStartRecording::ReadFields(Jvt::Archive::CReader&)",
    "CQMPTMeetingMgr::ClearRecordings()",
    "conf_record::kRemindedRecordingConfUuids",
    "QpnsWrapper::SetRandomForTesting(std::function<int ()>)",
    "g_room_program_for_testing",
    "double std::__cxx11::stod(std::__cxx11::basic_string<char> const&, unsigned long*)",
]


class Rules(unittest.TestCase):
    def test_test_code_is_found_by_its_kind_and_name(self):
        for symbol, kind, name in FOUND:
            with self.subTest(symbol=symbol):
                self.assertIn((kind, name), check.findings(symbol, ALLOWED))

    def test_real_names_are_left_alone(self):
        for symbol in REAL:
            with self.subTest(symbol=symbol):
                self.assertEqual(check.findings(symbol, ALLOWED), [])


if __name__ == "__main__":
    unittest.main()
