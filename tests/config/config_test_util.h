// A temporary project folder with a game.toml for the configuration reader's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/config_loader.h"
#include "tests/support/test_support.h"

namespace configtest {

// [game] with all four load keys, so no executable is needed, and the one required key of
// [recompiler]. Tests append the tables they exercise.
inline const char *const kGame = R"(
[game]
name = "Test Game"
exe = "bin/MAIN.EXE"
load_address = "80010000"
entry_pc = "80010010"
text_size = "2000"
stack_base = "801FFF00"
)";
inline const char *const kRecompiler = R"(
[recompiler]
seeds = "seeds.txt"
)";
inline std::string base() { return std::string(kGame) + kRecompiler; }

class Project : public ::testing::Test {
 protected:
  void SetUp() override { write("CMakeLists.txt", ""); }

  std::filesystem::path root() const { return dir_.path(); }
  std::string file(const std::string &name) const { return dir_.file(name); }

  void write(const std::string &name, const std::string &text) const {
    const std::filesystem::path p = file(name);
    std::filesystem::create_directories(p.parent_path());
    testsupport::write_text(p.string(), text);
  }

  FerruleV4::GameConfig load(const std::string &toml) const {
    write("game.toml", toml);
    return FerruleV4::load_game_config(file("game.toml"));
  }

  // The message of the error that loading raises, "" when it loads. "{file}" in expected texts
  // stands for the configuration file's path.
  std::string error(const std::string &toml) const {
    try {
      load(toml);
    } catch (const std::exception &e) {
      return e.what();
    }
    return "";
  }

  std::string with_file(std::string message) const {
    const size_t at = message.find("{file}");
    if (at != std::string::npos) message.replace(at, 6, file("game.toml"));
    return message;
  }

 private:
  testsupport::TempDir dir_;
};

}  // namespace configtest
