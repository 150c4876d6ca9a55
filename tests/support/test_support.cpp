/*
 * Gives tests temporary folders, whole-file reading and writing, child processes, and views of
 * guest symbols and text. File helpers report failure by throwing, while a child's outcome comes
 * back in its RunResult for the test to judge. The death-test guard changes process-wide state,
 * the working folder and the death test style, and restores both when destroyed.
 */
#include "tests/support/test_support.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "platform/platform.h"

// Tests and the children they start that reach SDL (its audio thread, the save-state menu's pad
// and event subsystems) meet D-Bus, whose library keeps one buffer until exit; not ours to free.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace testsupport {

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so path_ can only be taken from the buffer after the
  // call.
  std::string tmpl = (std::filesystem::temp_directory_path() / "ferrule-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Replaces an existing file but creates no folders: a missing parent leaves the stream failed, and
// that throws.
void write_file(const std::string &path, const std::vector<uint8_t> &data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(data.data()), (std::streamsize)data.size());
  if (!f) throw std::runtime_error("cannot write " + path);
}

void write_text(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path);
}

RunResult run(const std::vector<std::string> &argv, int timeout_ms) {
  std::vector<const char *> args;
  for (auto &a : argv) args.push_back(a.c_str());
  // No count is passed to plat_run, so the null marks the end; the pointers borrow argv's strings.
  args.push_back(nullptr);
  plat_process_opts opts{};
  opts.merge_stderr = 1;
  char *out = nullptr;
  size_t len = 0;
  RunResult r;
  r.status = plat_run(args.data(), &opts, timeout_ms, &out, &len);
  if (out) {
    r.output.assign(out, len);
    free(out);
  }
  return r;
}

RunResult run_tool(const std::string &script, const std::vector<std::string> &args, int timeout_ms) {
  std::vector<std::string> argv{FERRULE_PYTHON, source_dir() + "/tools/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, timeout_ms);
}

// The threadsafe style starts the binary again and the child reruns this constructor, so the
// folder may already exist, which create_directories accepts. It also makes the nested folders
// that a slash in a parameterized test's name calls for.
FreshProcessDeathTests::FreshProcessDeathTests()
    : old_style_(testing::FLAGS_gtest_death_test_style), old_cwd_(std::filesystem::current_path().string()) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = std::filesystem::path(binary_dir()) / "tests/death" /
                                    (std::string(t->test_suite_name()) + "." + t->name());
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
}

FreshProcessDeathTests::~FreshProcessDeathTests() {
  std::filesystem::current_path(old_cwd_);
  testing::FLAGS_gtest_death_test_style = old_style_;
}

std::string guest_text_ring(uint32_t addr) {
  const auto word = [](uint32_t a) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (a & PSX_RAM_MASK), 4);
    return v;
  };
  const uint32_t size = word(addr + 4), written = word(addr + 8);
  // A zero size must stop here, since it is the divisor below.
  if (word(addr) != 0x52595454u || size == 0)
    return {};
  const uint8_t *text = memory_get_ram_ptr() + ((addr + 16) & PSX_RAM_MASK);
  std::string out;
  // The written count keeps growing past the size: with size 8 and 10 written, i runs from 2 to 9
  // and reads slots 2 to 7, then 0 and 1.
  for (uint32_t i = written > size ? written - size : 0; i < written; ++i)
    out.push_back((char)text[i % size]);
  return out;
}

std::map<std::string, uint32_t> read_symbols(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the symbol file " + path);
  // A name listed twice keeps its last address.
  std::map<std::string, uint32_t> out;
  std::string addr, name;
  while (in >> addr >> name) out[name] = (uint32_t)std::stoul(addr, nullptr, 16);
  return out;
}

std::string source_dir() { return FERRULE_SOURCE_DIR; }
std::string binary_dir() { return FERRULE_BINARY_DIR; }
std::string test_data(const std::string &relative) { return std::string(FERRULE_TEST_DATA) + "/" + relative; }

}  // namespace testsupport
