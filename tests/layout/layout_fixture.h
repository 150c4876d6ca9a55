// What the layout checks' tests share: a small tree in a temporary folder, the findings as one
// message, and the check that each malformed table is refused naming its line.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace layout_test {

inline std::string joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const auto &l : lines)
    s += l + "\n";
  return s;
}

class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ferrule-layout-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  void file(const std::string &rel, const std::string &text) {
    std::filesystem::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  }
  struct Malformed {
    const char *text;
    const char *message; // the end of the error, after the table's path
  };
  // Writes each text as the table rel and expects read to refuse it with its message, and a
  // missing table to be refused too.
  void expect_refused(const std::string &rel, std::initializer_list<Malformed> cases,
                      const std::function<void(const std::filesystem::path &)> &read) {
    for (const Malformed &c : cases) {
      file(rel, c.text);
      try {
        read(root / rel);
        ADD_FAILURE() << "accepted: " << c.text;
      } catch (const std::runtime_error &e) {
        EXPECT_TRUE(std::string(e.what()).ends_with(c.message)) << e.what();
      }
    }
    EXPECT_THROW(read(root / "missing.txt"), std::runtime_error);
  }
  std::filesystem::path root;
};

}  // namespace layout_test
