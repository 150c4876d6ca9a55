// The debug server under test with its replies parsed: shared by the command test files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/debug/json_lite.h"
#include "tests/debug/served.h"

class ServedJson : public Served {
 protected:
  // The reply to request, parsed (a test failure when it is no JSON).
  jsonlite::Value json(const std::string &request) {
    const std::string reply = ask(request);
    jsonlite::Value v;
    jsonlite::Parser p(reply);
    EXPECT_TRUE(p.parse(&v)) << p.error() << " in " << reply.substr(0, 400);
    return v;
  }
  // The member names of an object, in order.
  static std::vector<std::string> keys(const jsonlite::Value &v) {
    std::vector<std::string> out;
    for (const auto &m : v.members) out.push_back(m.first);
    return out;
  }
};
