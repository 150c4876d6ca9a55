// Small helpers shared by the test binaries.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it at scope exit.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::vector<uint8_t> read_file(const std::string &path);
std::string read_text(const std::string &path);
void write_file(const std::string &path, const std::vector<uint8_t> &data);
void write_text(const std::string &path, const std::string &text);

struct RunResult {
  int status = -1;     // exit status, 128 + signal, or -1 when it could not start or timed out
  std::string output;  // stdout and stderr together
};
RunResult run(const std::vector<std::string> &argv, int timeout_ms = 120000);

// Runs one of the repository's tools/ scripts with the build's Python.
RunResult run_tool(const std::string &script, const std::vector<std::string> &args, int timeout_ms = 120000);

// Death tests of a fixture that derives from this run in a freshly started copy of the test binary
// (state read once per process, such as environment switches, starts unset), each in a folder of
// its own so that the crash files of tests run side by side do not mix.
class FreshProcessDeathTests {
 public:
  FreshProcessDeathTests();
  ~FreshProcessDeathTests();

 private:
  std::string old_style_, old_cwd_;
};

// A guest image's symbol file ("ADDRESS NAME" a line, hexadecimal) as name to address; throws when
// it cannot be read.
std::map<std::string, uint32_t> read_symbols(const std::string &path);

// The stand-in BIOS's text ring at guest address addr (magic "TTYR", size, bytes written, closed,
// then the text), read from guest RAM: the text still held, oldest first; empty without the magic.
std::string guest_text_ring(uint32_t addr);

// Paths of the source tree, the build tree and the test data folder.
std::string source_dir();
std::string binary_dir();
std::string test_data(const std::string &relative);

}  // namespace testsupport
