// The byte streams of the framing tests and what a server sees of each, shared by the direct
// tests and the loopback tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "skylent/server/tests/upper_sink.h"

namespace skylent_test {

struct framing_case {
  std::string name;
  std::string bytes;
  seen_t expected;
  bool http = true;  // run on the HTTP transport
  bool rtsp = true;  // run on the RTSP transport
};

inline void PrintTo(const framing_case& c, std::ostream* os) { *os << c.name; }

inline std::vector<framing_case> framing_cases() {
  auto req = [](std::string line, std::string cseq, std::string body) {
    return request_t{std::move(line), std::move(cseq), std::move(body)};
  };
  std::vector<framing_case> c;
  c.push_back({"HeaderOnly", "GET /info RTSP/1.0\r\nCSeq: 1\r\nX-Apple-Device-ID: 0xa4d1d2800b68\r\n\r\n",
               {{req("GET /info RTSP/1.0", "1", "")}, ""}});
  c.push_back({"Body", "POST /pair-setup RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 10\r\n\r\n0123456789",
               {{req("POST /pair-setup RTSP/1.0", "2", "0123456789")}, ""}});
  c.push_back({"TwoRequestsFirstWithBody",
               "SETUP rtsp://10.0.0.2/1 RTSP/1.0\r\nContent-Length: 4\r\nCSeq: 3\r\n\r\nabcd"
               "RECORD rtsp://10.0.0.2/1 RTSP/1.0\r\nCSeq: 4\r\n\r\n",
               {{req("SETUP rtsp://10.0.0.2/1 RTSP/1.0", "3", "abcd"),
                 req("RECORD rtsp://10.0.0.2/1 RTSP/1.0", "4", "")}, ""}});
  c.push_back({"TwoRequestsWithoutBody",
               "OPTIONS * RTSP/1.0\r\nCSeq: 5\r\n\r\nOPTIONS * RTSP/1.0\r\nCSeq: 6\r\n\r\n",
               {{req("OPTIONS * RTSP/1.0", "5", ""), req("OPTIONS * RTSP/1.0", "6", "")}, ""}});
  c.push_back({"NoContentLengthThenBody",
               "GET /server-info HTTP/1.1\r\nCSeq: 7\r\n\r\n"
               "POST /play HTTP/1.1\r\nCSeq: 8\r\nContent-Length: 3\r\n\r\nxyz",
               {{req("GET /server-info HTTP/1.1", "7", ""), req("POST /play HTTP/1.1", "8", "xyz")}, ""}});
  c.push_back({"TwoHttpRequests",
               "POST /a HTTP/1.1\r\nContent-Length: 2\r\nCSeq: 9\r\n\r\nhi"
               "GET /b HTTP/1.1\r\nContent-Length: 0\r\nCSeq: 10\r\n\r\n",
               {{req("POST /a HTTP/1.1", "9", "hi"), req("GET /b HTTP/1.1", "10", "")}, ""}});
  c.push_back({"NegativeContentLength",
               "GET /c HTTP/1.1\r\nContent-Length: -4\r\nCSeq: 11\r\n\r\nGET /d HTTP/1.1\r\nCSeq: 12\r\n\r\n",
               {{req("GET /c HTTP/1.1", "11", ""), req("GET /d HTTP/1.1", "12", "")}, ""}});
  // The mirroring connection: POST /stream is not reset, the bytes after it are the stream.
  c.push_back({"StreamAfterPostStream",
               std::string("POST /stream HTTP/1.1\r\nCSeq: 13\r\nContent-Length: 5\r\n\r\nplist"
                           "\x80\x00\x00\x00\r\n\r\nGET / HTTP/1.1\r\n\r\nframes", 91),
               {{req("POST /stream HTTP/1.1", "13", "plist")},
                std::string("\x80\x00\x00\x00\r\n\r\nGET / HTTP/1.1\r\n\r\nframes", 32)},
               true, false});
  return c;
}

}  // namespace skylent_test
