// Forced into every C++ file of the fuzz build. clang 14 with libstdc++ 12 has an empty
// <source_location> (it lacks __builtin_source_location), which the TOML library takes for a
// working one; this supplies the class from the builtins clang 14 does have. Newer compilers
// skip it.
#pragma once
#if defined(__cplusplus) && defined(__clang__) && !__has_builtin(__builtin_source_location)
#include <source_location>
#include <cstdint>
namespace std {
struct source_location {
  static constexpr source_location current(uint_least32_t line = __builtin_LINE(),
                                           uint_least32_t column = __builtin_COLUMN(),
                                           const char *file = __builtin_FILE(),
                                           const char *function = __builtin_FUNCTION()) noexcept {
    source_location s;
    s.line_ = line;
    s.column_ = column;
    s.file_ = file;
    s.function_ = function;
    return s;
  }
  constexpr uint_least32_t line() const noexcept { return line_; }
  constexpr uint_least32_t column() const noexcept { return column_; }
  constexpr const char *file_name() const noexcept { return file_; }
  constexpr const char *function_name() const noexcept { return function_; }

 private:
  uint_least32_t line_ = 0;
  uint_least32_t column_ = 0;
  const char *file_ = "";
  const char *function_ = "";
};
}  // namespace std
#endif
