// Helpers of the start-up tests: headless notices, a folder to run in, forged BIOS images and the
// fake registry of tests/app/fake_bios_registry.c.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "cdrom/crc32.h"
#include "core/psx_bios_backend.h"
#include "frontend/host_settings.h"
#include "tests/support/test_support.h"

extern "C" void fake_bios_registry_set(const void *const *backends, uint32_t count);

namespace apptest {

constexpr uint32_t kBiosSize = 524288;

// A forged 512 KiB image: every byte from a seed, so two seeds give two CRC-32s.
inline std::vector<uint8_t> forged_bios(uint8_t seed, size_t size = kBiosSize) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 131 + (i >> 11));
  return data;
}

// A BIOS backend whose image is the forged image of seed.
struct FakeBios {
  PsxBiosImage image{};
  PsxBiosBackend backend{};
  FakeBios(const char *name, uint8_t seed, bool built_in, size_t size = kBiosSize) {
    const std::vector<uint8_t> bytes = forged_bios(seed, size);
    image.rom_size = static_cast<uint32_t>(size);
    image.second_checksum = crc32_compute(bytes.data(), bytes.size());
    image.name = name;
    image.built_in = built_in ? 1 : 0;
    backend.image = &image;
  }
};

inline void set_registry(std::initializer_list<const PsxBiosBackend *> backends) {
  std::vector<const void *> list(backends.begin(), backends.end());
  fake_bios_registry_set(list.data(), static_cast<uint32_t>(list.size()));
  psx_bios_active = nullptr;
}

// Runs the test headless (no message box, no dialog) in a fresh temporary folder.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    g_headless = 1;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  std::string file(const std::string &name) const { return dir_.file(name); }
  void write(const std::string &name, const std::vector<uint8_t> &data) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    testsupport::write_file(file(name), data);
  }
  void write_text(const std::string &name, const std::string &text) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    testsupport::write_text(file(name), text);
  }
  // An ISO 9660 image made by discmaker holding DATA.BIN and, unless boot is empty, a SYSTEM.CNF
  // that boots it; its path.
  std::string make_boot_iso(const std::string &name, const std::string &boot) const {
    const std::string src = file(name + ".src");
    std::filesystem::create_directories(src);
    if (!boot.empty()) testsupport::write_text(src + "/SYSTEM.CNF", "BOOT = cdrom:\\" + boot + ";1\r\n");
    testsupport::write_text(src + "/DATA.BIN", "data");
    const auto r = testsupport::run_tool("discmaker.py", {"iso", "--dir", src, "--out", file(name)});
    EXPECT_EQ(r.status, 0) << r.output;
    return file(name);
  }
  testsupport::TempDir dir_;

 private:
  std::filesystem::path old_;
};

}  // namespace apptest
