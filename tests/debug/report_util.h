// Helpers of the report tests: read and parse a JSON report, run code in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "tests/debug/json_lite.h"
#include "tests/support/test_support.h"

namespace debugtest {

// Parses the file; a failed assertion names the parse error and shows the text.
inline jsonlite::Value parse_report(const std::string &path) {
  std::string text = testsupport::read_text(path);
  jsonlite::Value v;
  jsonlite::Parser p(text);
  EXPECT_TRUE(p.parse(&v)) << path << ": " << p.error() << "\n" << text.substr(0, 4000);
  return v;
}

// Changes into a fresh folder for the life of the object.
class InTempDir {
 public:
  InTempDir() {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : ".";
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
  }
  ~InTempDir() { (void)!chdir(old_.c_str()); }
  std::string file(const std::string &name) const { return dir_.file(name); }

 private:
  testsupport::TempDir dir_;
  std::string old_;
};

}  // namespace debugtest
