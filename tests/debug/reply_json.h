// A debug server reply's text read as JSON, for tests that check both the text and its values.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/debug/json_lite.h"

// The reply parsed (a test failure when it is not one JSON value).
inline jsonlite::Value parse_reply(const std::string &reply) {
  jsonlite::Value v;
  jsonlite::Parser p(reply);
  EXPECT_TRUE(p.parse(&v)) << p.error() << " in " << reply.substr(0, 400);
  return v;
}
