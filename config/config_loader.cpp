// game.toml: one strict pass in a fixed order, the first problem ends it. The [widescreen] table
// and the run-time tables have their own files (config_widescreen.cpp, config_runtime.cpp).
#include "config/config_loader.h"

#include "config/config_internal.h"
#include "core/exe/ps1_exe_parser.h"

#include <optional>
#include <set>

namespace FerruleV4 {

namespace {

namespace fs = std::filesystem;
using toml::value;

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr uint32_t kDefaultStack = 0x801FFFF0u;

std::string read_string(const value &t, const char *key) {
  return t.contains(key) ? toml::find<std::string>(t, key) : std::string();
}

// The boot executable of the run's disc, read when first wanted. Without a reader there is no
// disc, and the messages stay those of a game.toml read on its own.
class DiscExe {
 public:
  DiscExe(const DiscBootReader *reader, const std::vector<fs::path> &discs)
      : reader_(reader && *reader ? reader : nullptr), discs_(discs) {}

  // The reader's answer; null when there is no disc.
  const DiscBootExe *disc() {
    if (!reader_) return nullptr;
    if (!read_) {
      exe_ = (*reader_)(discs_);
      read_ = true;
    }
    return exe_.disc.empty() ? nullptr : &exe_;
  }
  const Ferrule::PS1ExeHeader *header() {
    const DiscBootExe *d = disc();
    return d && d->header ? &*d->header : nullptr;
  }
  std::string boot_name() {
    const DiscBootExe *d = disc();
    return d ? d->boot_name : std::string();
  }
  // The end of a message about a missing executable: why the disc gave none.
  std::string why_none() {
    if (!reader_) return "";
    const DiscBootExe *d = disc();
    if (!d) return "; " + exe_.why;
    return fmt::format("; the boot executable of the disc {} could not be read: {}", d->disc.string(), d->why);
  }

 private:
  const DiscBootReader *reader_;
  const std::vector<fs::path> &discs_;
  bool read_ = false;
  DiscBootExe exe_;
};

// load_address, entry_pc, text_size and stack_base: the keys, else the header of the executable
// [game] exe names, else that of the disc's boot executable.
void read_load_layout(const value &game, GameConfig &cfg, DiscExe &disc) {
  const bool all_given = game.contains("load_address") && game.contains("entry_pc") && game.contains("text_size") &&
                         game.contains("stack_base");
  std::optional<Ferrule::PS1Executable> exe;
  const Ferrule::PS1ExeHeader *header = nullptr;
  if (!all_given) {
    std::string ignored;  // an unreadable executable only means the keys are required
    if (!cfg.exe_path.empty()) exe = Ferrule::PS1ExeParser::parse_file(cfg.exe_path, ignored);
    header = exe ? &exe->header : disc.header();
  }

  if (game.contains("load_address"))
    cfg.load_address = hex_key(game, "load_address", "game.load_address");
  else if (header)
    cfg.load_address = header->load_address;
  else
    config_fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header{}",
                disc.why_none());

  if (game.contains("entry_pc"))
    cfg.entry_pc = hex_key(game, "entry_pc", "game.entry_pc");
  else
    cfg.entry_pc = header ? header->initial_pc : cfg.load_address;

  if (game.contains("text_size"))
    cfg.text_size = hex_key(game, "text_size", "game.text_size");
  else if (header)
    cfg.text_size = (header->text_size + 0xFFFu) & ~0xFFFu;  // the header size is at most 2 MiB
  else
    config_fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header{}",
                disc.why_none());

  // The default stack is the header word at 0x38, not the stack base word at 0x30.
  if (game.contains("stack_base"))
    cfg.stack_base = hex_key(game, "stack_base", "game.stack_base");
  else if (header && header->reserved1[0] != 0)
    cfg.stack_base = header->reserved1[0];
  else
    cfg.stack_base = kDefaultStack;
}

void read_netplay(const value &n, GameConfig &cfg) {
  read_bool(n, "require_cue", cfg.netplay_require_cue);
  if (n.contains("required_tracks"))
    cfg.netplay_required_tracks = static_cast<int32_t>(toml::find<int64_t>(n, "required_tracks"));
  if (n.contains("required_leadout_lba")) {
    cfg.netplay_required_leadout_lba = static_cast<uint32_t>(toml::find<int64_t>(n, "required_leadout_lba"));
    cfg.has_netplay_required_leadout_lba = true;
  }
  cfg.netplay_required_disc_fp = lower_ascii(read_string(n, "required_disc_fp"));
  if (n.contains("required_disc_fps"))
    for (const std::string &fp : toml::find<std::vector<std::string>>(n, "required_disc_fps"))
      cfg.netplay_required_disc_fps.push_back(lower_ascii(fp));
  cfg.netplay_local_viewport = lower_ascii(read_string(n, "local_viewport"));
  if (!cfg.netplay_local_viewport.empty() && cfg.netplay_local_viewport != "vertical_split")
    config_fail("[netplay] local_viewport must be \"vertical_split\", got '{}'", cfg.netplay_local_viewport);
  const std::string aspect = lower_ascii(read_string(n, "local_viewport_aspect"));
  if (!aspect.empty()) {
    if (aspect != "16:9" && aspect != "21:9" && aspect != "adaptive")
      config_fail("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '{}'", aspect);
    if (cfg.netplay_local_viewport.empty()) config_fail("[netplay] local_viewport_aspect requires local_viewport");
  }
  cfg.netplay_local_viewport_aspect = aspect;
}

void read_patches(const value &rec, const std::string &file, GameConfig &cfg) {
  std::set<std::string> ids;
  std::set<uint32_t> physical;
  for (const value &entry : toml::find<toml::array>(rec, "patch")) {
    RecompilerPatch p;
    p.id = toml::find<std::string>(entry, "id");
    p.address = hex_key(entry, "address", "recompiler.patch.address");
    p.expected = hex_key(entry, "expected", "recompiler.patch.expected");
    p.replacement = hex_key(entry, "replacement", "recompiler.patch.replacement");
    p.note = read_string(entry, "note");
    if (p.id.empty()) config_fail("recompiler.patch.id must not be empty");
    if (p.address % 4 != 0)
      config_fail("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", file, p.id, p.address);
    if (!ids.insert(p.id).second) config_fail("{}: duplicate [[recompiler.patch]] id '{}'", file, p.id);
    if (!physical.insert(p.address & kPhysicalMask).second)
      config_fail("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)", file,
                  p.address & kPhysicalMask);
    cfg.patches.push_back(std::move(p));
  }
}

// stem_name: the executable's file name, from which the stem comes when out_stem is not given.
void read_recompiler(const value &root, const std::string &file, const std::string &stem_name, DiscExe &disc,
                     GameConfig &cfg) {
  if (!root.contains("recompiler")) config_fail("{}: missing [recompiler] block", file);
  const value &rec = root.at("recompiler");
  // With a disc the seeds may be left out: the entry is the executable's own.
  if (rec.contains("seeds"))
    cfg.seeds = resolve_path(cfg.project_root, toml::find<std::string>(rec, "seeds"));
  else if (!disc.disc())
    config_fail("{}: [recompiler] missing 'seeds' field", file);
  if (rec.contains("bios_thunks")) cfg.bios_thunks = resolve_path(cfg.project_root, toml::find<std::string>(rec, "bios_thunks"));
  if (rec.contains("bios_config")) cfg.bios_config = resolve_path(cfg.project_root, toml::find<std::string>(rec, "bios_config"));
  cfg.out_dir = resolve_path(cfg.project_root, rec.contains("out_dir") ? toml::find<std::string>(rec, "out_dir") : "generated");
  read_bool(rec, "strict", cfg.strict);
  if (rec.contains("discovery")) cfg.discovery = toml::find<std::string>(rec, "discovery");
  if (cfg.discovery != "whole-image" && cfg.discovery != "reachable")
    config_fail("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", file);
  cfg.out_stem = rec.contains("out_stem") ? toml::find<std::string>(rec, "out_stem") : derive_out_stem(stem_name);
  if (rec.contains("patch")) read_patches(rec, file, cfg);
}

void read_code_lists(const value &root, GameConfig &cfg) {
  if (root.contains("data_shards")) {
    const value &shards = root.at("data_shards");
    if (shards.contains("funcs")) cfg.data_shard_funcs = hex_list(shards, "funcs", "data_shards.funcs");
  }
  const value &rec = root.at("recompiler");
  if (rec.contains("mod_function_entry_funcs"))
    cfg.mod_function_entry_funcs = hex_list(rec, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs");
  if (rec.contains("hot_funcs")) cfg.hot_funcs = hex_list(rec, "hot_funcs", "recompiler.hot_funcs");
  read_bool(rec, "load_charge_batch", cfg.load_charge_batch);
  if (rec.contains("load_charge_batch_funcs"))
    cfg.load_charge_batch_funcs = hex_list(rec, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs");
  if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty()) cfg.load_charge_batch_funcs = cfg.hot_funcs;
}

void read_vsync_query(const value &root, const std::string &file, GameConfig &cfg) {
  if (!root.contains("load_accel")) return;
  const value &accel = root.at("load_accel");
  if (!accel.contains("vsync_query")) return;
  const value &q = accel.at("vsync_query");
  const std::pair<const char *, uint32_t *> words[] = {
      {"func", &cfg.vsync_query_func},
      {"counter_addr", &cfg.vsync_query_counter_addr},
      {"gpustat_ptr_addr", &cfg.vsync_query_gpustat_ptr_addr},
      {"timer1_ptr_addr", &cfg.vsync_query_timer1_ptr_addr},
      {"timer1_cache_addr", &cfg.vsync_query_timer1_cache_addr},
  };
  int given = 0;
  for (auto [key, out] : words) given += q.contains(key) ? 1 : 0;
  if (given == 0) return;
  if (given != 5)
    config_fail(
        "{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
        "must be set together",
        file);
  for (auto [key, out] : words) *out = hex_key(q, key, fmt::format("load_accel.vsync_query.{}", key));
  if (q.contains("event_horizon_sites"))
    cfg.vsync_query_event_horizon_sites =
        hex_list(q, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites");
  if (q.contains("event_horizon_extra_sites"))
    cfg.vsync_query_event_horizon_extra_sites =
        hex_list(q, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites");
  read_bool(q, "event_horizon_any", cfg.vsync_query_event_horizon_any);
}

// Everything of game.toml but the file checks: root is the parsed document.
void read_document(const value &root, const std::string &file, const DiscBootReader *disc_boot, GameConfig &cfg) {
  const char *game_key = root.contains("game") ? "game" : root.contains("program") ? "program" : nullptr;
  if (!game_key) config_fail("{}: missing [game] (or [program]) block", file);
  const value &game = root.at(game_key);
  cfg.name = toml::find<std::string>(game, "name");
  cfg.id = read_string(game, "id");
  cfg.region = read_string(game, "region");
  if (game.contains("players")) cfg.players = static_cast<int32_t>(toml::find<int64_t>(game, "players"));

  // The discs first: one of them may name the executable.
  if (game.contains("discs")) {
    for (const std::string &disc : toml::find<std::vector<std::string>>(game, "discs"))
      cfg.discs.push_back(resolve_path(cfg.project_root, disc));
  } else if (game.contains("disc")) {
    cfg.discs.push_back(resolve_path(cfg.project_root, toml::find<std::string>(game, "disc")));
  }
  DiscExe disc(disc_boot, cfg.discs);

  // The executable's file name as written in game.toml ("bin/" has an empty last component),
  // else the disc's boot file.
  std::string stem_name;
  if (game.contains("exe") || game.contains("rom")) {
    const std::string exe_value = toml::find<std::string>(game, game.contains("exe") ? "exe" : "rom");
    cfg.exe_path = resolve_path(cfg.project_root, exe_value);
    stem_name = fs::path(exe_value).filename().string();
  } else if (!disc.disc()) {
    config_fail("{}: [game] missing 'exe' or 'rom' field{}", file, disc.why_none());
  }
  read_load_layout(game, cfg, disc);
  if (cfg.exe_path.empty()) stem_name = disc.boot_name();
  if (game.contains("disc_serials")) cfg.disc_serials = toml::find<std::vector<std::string>>(game, "disc_serials");
  if (game.contains("disc_crc")) {
    cfg.disc_crc = hex_key(game, "disc_crc", "game.disc_crc");
    cfg.has_disc_crc = true;
  }
  cfg.disc_sha1 = lower_ascii(read_string(game, "disc_sha1"));

  if (root.contains("netplay")) read_netplay(root.at("netplay"), cfg);
  read_recompiler(root, file, stem_name, disc, cfg);
  if (root.contains("video")) read_bool(root.at("video"), "offer_vulkan", cfg.offer_vulkan);
  read_code_lists(root, cfg);
  read_vsync_query(root, file, cfg);
  read_widescreen(root, file, cfg);
  cfg.runtime = parse_runtime_block(root, cfg.project_root);
}

}  // namespace

GameConfig load_game_config(const std::filesystem::path &config) { return load_game_config(config, nullptr); }

GameConfig load_game_config(const std::filesystem::path &config, const DiscBootReader &disc_boot) {
  GameConfig cfg;
  cfg.config_path = fs::absolute(config);
  const std::string file = cfg.config_path.string();
  // status() raises for anything but a missing entry (an unreadable folder on the way, say).
  if (fs::status(cfg.config_path).type() == fs::file_type::not_found) config_fail("game config not found: {}", file);
  cfg.project_root = find_project_root(cfg.config_path);

  // The TOML reader would take a folder's size from the seek position and fail on the allocation.
  if (fs::is_directory(cfg.config_path)) config_fail("cannot read game config {}: it is a folder", file);
  value root;
  try {
    root = parse_toml_file(cfg.config_path);
  } catch (const toml::syntax_error &e) {
    config_fail("TOML syntax error in {}: {}", file, e.what());
  }

  try {
    read_document(root, file, &disc_boot, cfg);
  } catch (const toml::type_error &e) {
    throw described_type_error(root, e);
  }
  return cfg;
}

}  // namespace FerruleV4
