// The built product as another user meets it: the libraries it loads from outside the system are
// found through a library path beside it, never through the builder's dependency cache.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// DT_RUNPATH and DT_RPATH entries of an ELF64 file, split at ':'.
std::vector<std::string> library_paths(const std::string &file) {
  const std::vector<uint8_t> b = testsupport::read_file(file);
  std::vector<std::string> out;
  // A file that is too short, or is not ELF64, gives an empty list, which the test below reports
  // as a failure, not as a pass.
  if (b.size() < sizeof(Elf64_Ehdr)) return out;
  Elf64_Ehdr eh;
  std::memcpy(&eh, b.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return out;
  // A header that would reach past the end of the file stays all zero. Its type is then SHT_NULL,
  // so the loop below passes over it.
  auto section = [&](size_t i) {
    Elf64_Shdr sh{};
    const size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (at + sizeof sh <= b.size()) std::memcpy(&sh, b.data() + at, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr dyn = section(i);
    if (dyn.sh_type != SHT_DYNAMIC) continue;
    // For a dynamic section, sh_link is the index of the string table that its entries' offsets
    // refer to.
    const Elf64_Shdr str = section(dyn.sh_link);
    // Bounded by the section and by the file, so a section size larger than the file cannot lead
    // to a read past the buffer.
    for (size_t at = dyn.sh_offset; at + sizeof(Elf64_Dyn) <= dyn.sh_offset + dyn.sh_size && at + sizeof(Elf64_Dyn) <= b.size();
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, b.data() + at, sizeof d);
      if (d.d_tag != DT_RUNPATH && d.d_tag != DT_RPATH) continue;
      const size_t s = str.sh_offset + d.d_un.d_val;
      std::string text;
      for (size_t k = s; k < b.size() && b[k]; ++k) text += static_cast<char>(b[k]);
      size_t from = 0;
      for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1)
        out.push_back(text.substr(from, colon - from));
      // The piece after the last colon, or the whole text if there is none: "$ORIGIN/lib:/opt/x"
      // gives two entries.
      out.push_back(text.substr(from));
    }
  }
  return out;
}

TEST(ProductLayout, TheLibraryPathIsBesideTheProduct) {
  const std::vector<std::string> paths = library_paths(FERRULE_PRODUCT_EXE);
  ASSERT_FALSE(paths.empty()) << "no library path: SDL3 would be looked for only in the system's folders";
  // rfind with position 0 is a prefix test. The loader replaces $ORIGIN with the folder of the
  // binary, so an absolute entry, or an empty one, fails here.
  for (const std::string &p : paths) EXPECT_EQ(p.rfind("$ORIGIN", 0), 0u) << p;
  const std::filesystem::path dir = std::filesystem::path(FERRULE_PRODUCT_EXE).parent_path();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "lib" / "libSDL3.so.0")) << dir;
}

}  // namespace
