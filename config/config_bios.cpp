// The BIOS profile: one BIOS image described for the code generator, read in one strict pass.
#include "config/config_internal.h"

#include <algorithm>

#include "config/bios_resolve.h"

namespace FerruleV4 {

namespace {

namespace fs = std::filesystem;
using toml::value;

// Reads a TOML profile into a BiosConfig for the code generator. The loader makes the path
// absolute, finds the project root, parses the file and rejects a runtime block; then the program
// block is read, followed by the recompiler block. That order matters: relative paths need the
// project root, and the recompiler block may replace the output stem derived from the program
// block. Failures are raised as errors, so no partly filled result is returned.
constexpr uint32_t kNormalizeMask = 0x1FFFFFFFu;

// The fallback covers only an absent key; one that is present always goes through hex_key.
uint32_t hex_or(const value &t, const char *key, const char *field, uint32_t fallback) {
  return t.contains(key) ? hex_key(t, key, field) : fallback;
}

// Keeps the low 32 bits of the 64-bit TOML integer, so 4294967301 becomes 5 and -1 becomes
// 0xFFFFFFFF.
uint32_t low_word(const value &t, const char *key) { return static_cast<uint32_t>(toml::find<int64_t>(t, key)); }

// The entries of an array of tables; none when the key is absent.
const toml::array &entries(const value &t, const char *key) {
  // Static because the function returns a reference, which must stay valid while the caller loops
  // over it.
  static const toml::array kNone;
  return t.contains(key) ? toml::find<toml::array>(t, key) : kNone;
}

void read_program(const value &root, const std::string &file, BiosConfig &cfg) {
  // When both blocks exist, program wins and game is not read.
  const char *key = root.contains("program") ? "program" : root.contains("game") ? "game" : nullptr;
  // Here and below the code relies on config_fail not returning; key would be null in the next
  // statement.
  if (!key) config_fail("{}: missing [program] (or [game]) block", file);
  const value &prog = root.at(key);
  cfg.name = toml::find<std::string>(prog, "name");
  if (prog.contains("id")) cfg.id = toml::find<std::string>(prog, "id");

  std::string image;
  if (prog.contains("rom"))
    image = toml::find<std::string>(prog, "rom");
  else if (prog.contains("exe"))
    image = toml::find<std::string>(prog, "exe");
  else
    config_fail("{}: [program] missing 'rom' or 'exe' field", file);
  // A ROM named by a path that is not there is looked up by its model token beside it.
  cfg.rom_path = resolve_bios_rom(resolve_path(cfg.project_root, image));

  cfg.load_address = hex_key(prog, "load_address", "program.load_address");
  // The entry point defaults to the load address, which therefore has to be read first.
  cfg.entry_pc = hex_or(prog, "entry_pc", "program.entry_pc", cfg.load_address);
  cfg.text_size = hex_key(prog, "text_size", "program.text_size");
  if (prog.contains("image")) {
    const value &img = toml::find(prog, "image");
    if (img.contains("sha256")) cfg.image_sha256 = toml::find<std::string>(img, "sha256");
    read_bool(img, "redistributable", cfg.redistributable);
  }
  // The file-name part of the value as written, either separator counting.
  std::replace(image.begin(), image.end(), '\\', '/');
  // Uses the name written in the profile, not the file the lookup found, so the stem does not
  // depend on which image is present. A value of roms\scph1001.bin is reduced to scph1001.bin
  // before the stem is derived. The separators are changed only after rom_path was resolved from
  // the original spelling.
  cfg.out_stem = derive_out_stem(fs::path(image).filename().string());
}

void read_address_model(const value &model, const std::string &file, BiosConfig &cfg) {
  // The mask is checked but not stored: leaving it out is accepted, and any value other than the
  // constant is an error.
  if (model.contains("normalize_mask") &&
      hex_key(model, "normalize_mask", "address_model.normalize_mask") != kNormalizeMask)
    config_fail("{}: address_model.normalize_mask must be 0x1FFFFFFF", file);
  for (const value &e : entries(model, "copy")) {
    AddressCopyRange c;
    c.name = toml::find<std::string>(e, "name");
    c.rom_lo = hex_key(e, "rom_lo", "address_model.copy.rom_lo");
    c.rom_hi = hex_key(e, "rom_hi", "address_model.copy.rom_hi");
    c.ram_lo = hex_key(e, "ram_lo", "address_model.copy.ram_lo");
    c.runtime_base = hex_key(e, "runtime_base", "address_model.copy.runtime_base");
    const std::string key = toml::find<std::string>(e, "dispatch_key");
    // The comparison is exact, so "RAM" is rejected. Past this check, a false dispatch_key_ram can
    // only mean "rom".
    if (key != "ram" && key != "rom")
      config_fail("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", file, c.name, key);
    c.dispatch_key_ram = key == "ram";
    read_bool(e, "kernel_bless", c.kernel_bless);
    cfg.address_copies.push_back(std::move(c));
  }
}

void read_recompiler(const value &root, const std::string &file, BiosConfig &cfg) {
  if (!root.contains("recompiler")) config_fail("{}: missing [recompiler] block", file);
  const value &rec = root.at("recompiler");
  if (!rec.contains("seeds")) config_fail("{}: [recompiler] missing 'seeds' field", file);
  cfg.seeds_path = resolve_path(cfg.project_root, toml::find<std::string>(rec, "seeds"));
  // Like the seeds path, the output folder is resolved against the project root, including the
  // default name.
  cfg.out_dir = resolve_path(cfg.project_root, rec.contains("out_dir") ? toml::find<std::string>(rec, "out_dir") : "generated");
  read_bool(rec, "strict", cfg.strict);
  // Replaces the stem that read_program derived, so this function must run second.
  if (rec.contains("out_stem")) cfg.out_stem = toml::find<std::string>(rec, "out_stem");

  for (const value &e : entries(rec, "bios_vectors")) {
    BiosVectorTable v;
    v.ram_addr = hex_key(e, "ram_addr", "bios_vectors.ram_addr");
    v.index_reg = low_word(e, "index_reg");
    v.table_rom_addr = hex_key(e, "table_rom_addr", "bios_vectors.table_rom_addr");
    v.table_count = low_word(e, "table_count");
    // An absent RAM address for the table is recorded as 0.
    v.table_ram_addr = hex_or(e, "table_ram_addr", "bios_vectors.table_ram_addr", 0);
    cfg.bios_vectors.push_back(v);
  }
  for (const value &e : entries(rec, "bios_aliases"))
    cfg.bios_aliases.push_back(
        {hex_key(e, "ram_addr", "bios_aliases.ram_addr"), hex_key(e, "target_key", "bios_aliases.target_key")});
  if (rec.contains("address_model")) read_address_model(toml::find(rec, "address_model"), file, cfg);
  for (const value &e : entries(rec, "install_slots"))
    cfg.install_slots.push_back(hex_key(e, "ram_addr", "install_slots.ram_addr"));
  if (rec.contains("runtime_exports")) {
    const value &ex = toml::find(rec, "runtime_exports");
    // Within a present table, a missing export is set to 0. Without the table, both fields keep
    // the values BiosConfig starts with.
    cfg.shell_entry_phys = hex_or(ex, "shell_entry_phys", "runtime_exports.shell_entry_phys", 0);
    cfg.deliver_event_ret = hex_or(ex, "deliver_event_ret", "runtime_exports.deliver_event_ret", 0);
  }
}

}  // namespace

BiosConfig load_bios_config(const std::filesystem::path &path) {
  BiosConfig cfg;
  // Made absolute first, so that error messages show the full path and the project root search
  // does not start from a relative one.
  cfg.config_path = fs::absolute(path);
  const std::string file = cfg.config_path.string();
  // status() raises for anything but a missing entry.
  if (fs::status(cfg.config_path).type() == fs::file_type::not_found) config_fail("config file not found: {}", file);
  cfg.project_root = find_project_root(cfg.config_path);

  // A folder passes the existence test above, so it is refused here with its own message before
  // the parser tries to open it.
  if (fs::is_directory(cfg.config_path)) config_fail("cannot read {}: it is a folder", file);
  // Declared outside the try block because the readers and the type error handler below still need
  // the parsed tree.
  value root;
  try {
    root = parse_toml_file(cfg.config_path);
  } catch (const toml::syntax_error &e) {
    config_fail("TOML syntax error in {}: {}", file, e.what());
  } catch (const toml::file_io_error &e) {
    config_fail("cannot read {}: {}", file, e.what());
  }
  // Refused before any field is read, so a misplaced runtime block is reported ahead of missing or
  // mistyped keys.
  if (root.contains("runtime"))
    config_fail(
        "{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime options "
        "belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
        "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
        "kernel-call HLE tier.)",
        file);
  // One handler serves both readers: a value of the wrong TOML type anywhere in them is rethrown
  // as an error built from the tree and the original exception.
  try {
    read_program(root, file, cfg);
    read_recompiler(root, file, cfg);
  } catch (const toml::type_error &e) {
    throw described_type_error(root, e);
  }
  return cfg;
}

}  // namespace FerruleV4
