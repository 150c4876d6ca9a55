// The debug server under test (served.h) with its replies read as JSON.
#pragma once

#include <string>

#include "tests/debug/json_lite.h"
#include "tests/debug/served.h"

class ServedJson : public Served {
 protected:
  // The reply to request parsed (a failure when it is not one JSON value); raw gets its text.
  jsonlite::Value json(const std::string &request, std::string *raw = nullptr) {
    const std::string reply = ask(request);
    if (raw) *raw = reply;
    jsonlite::Value v;
    jsonlite::Parser p(reply);
    EXPECT_TRUE(p.parse(&v)) << p.error() << " in " << reply.substr(0, 400);
    return v;
  }
  std::string error_of(const std::string &request) { return json(request)["error"].str; }
};
