// The text translation over the real guest RAM and the software renderer's VRAM, with table files
// written into a temporary game folder: each test starts from empty tables, an empty inventory,
// zero counters and an empty scratch ring, the environment switches unset.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "gpu/gpu.h"
#include "mods/text_xlate_internal.h"
#include "render/gpu_render_backend.h"
#include "tests/support/switches.h"
#include "tests/support/test_support.h"

namespace xlatetest {

using Bytes = std::vector<uint8_t>;
using FerruleV4::xlate_state;

inline Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }
inline Bytes with(Bytes b, uint8_t last) {
  b.push_back(last);
  return b;
}

class Xlate : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *s : {"PSX_LANG", "PSX_XLATE_CAPTURE", "PSX_XLATE_LE", "PSX_XLATE_ALLOW_NUL"})
      testsupport::set_switch(s, nullptr);
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
    gr_set_backend(GPU_RENDER_SOFTWARE);
    gpu_init();
    FerruleV4::XlateState &st = xlate_state();
    {
      std::lock_guard<std::mutex> hold(st.mtx);
      st.inv.clear();
      std::memset(st.scratch_ring, 0, sizeof st.scratch_ring);
      st.scratch_pos = 0;
      st.calls = 0;
      st.hits = 0;
      st.capture_on = false;
      st.lang = "en";
      st.dir.clear();
      FerruleV4::load_tables_locked(); // no folder: empty tables, apply off
    }
    std::filesystem::create_directories(dir_.file("translations"));
  }
  void TearDown() override {
    for (const char *s : {"PSX_LANG", "PSX_XLATE_CAPTURE", "PSX_XLATE_LE", "PSX_XLATE_ALLOW_NUL"})
      testsupport::set_switch(s, nullptr);
  }

  // A table file in the translations folder.
  void table(const std::string &name, const std::string &toml) {
    testsupport::write_text(dir_.file("translations/" + name), toml);
  }
  // Loads the folder for lang; returns what the load printed.
  std::string load(const char *lang = "en") {
    ::testing::internal::CaptureStderr();
    text_xlate_init(dir_.path().c_str(), lang);
    return ::testing::internal::GetCapturedStderr();
  }
  std::string folder() const { return dir_.file("translations"); }

  static uint8_t *ram() { return memory_get_ram_ptr(); }
  static void poke(uint32_t addr, const Bytes &b) {
    for (size_t i = 0; i < b.size(); ++i)
      ram()[(addr + i) & 0x1FFFFFu] = b[i];
  }
  static Bytes peek(uint32_t addr, size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
      b[i] = ram()[(addr + i) & 0x1FFFFFu];
    return b;
  }
  // One dispatch with these argument registers and stack pointer; returns the registers after it.
  std::array<uint32_t, 4> call(uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
                               uint32_t sp = 0x801FFF00u) {
    CPUState cpu{};
    cpu.gpr[4] = a0;
    cpu.gpr[5] = a1;
    cpu.gpr[6] = a2;
    cpu.gpr[7] = a3;
    cpu.gpr[29] = sp;
    cpu.gpr[31] = 0x80012344u;
    text_xlate_on_dispatch(&cpu, 0x80012000u);
    return {cpu.gpr[4], cpu.gpr[5], cpu.gpr[6], cpu.gpr[7]};
  }
  static std::string report(const char *word) {
    std::vector<char> out(1 << 20);
    const int n = text_xlate_debug_json(word, out.data(), (int)out.size());
    return std::string(out.data(), (size_t)n);
  }

  testsupport::TempDir dir_;
};

} // namespace xlatetest
