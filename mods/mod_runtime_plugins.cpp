// The committed plan's plugins run: once at activation and at every VBlank, each as the current
// plugin; the function-entry hooks they register; and the flat interface plugin code calls.
#include <cstring>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "debug/fntrace.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_state.h"
#include "mods/mod_plugin_interface.h"
#include "mods/mod_runtime_internal.h"

namespace FerruleV4 {

namespace {

struct FunctionEntryPlugin {
  // With the address this forms the key that registration checks for duplicates, so one id may
  // hook several addresses and several ids may share one.
  std::string id;
  uint32_t address = 0;  // as the dispatcher reports it: no masking
  PsxModFunctionEntryFn callback = nullptr;
};

// Registration order; never shrinks.
std::vector<FunctionEntryPlugin> &function_entry_plugins() {
  // A function-local static is built on first use, so a plugin that registers from a static
  // initializer in another file finds the list ready whatever the initialization order.
  static std::vector<FunctionEntryPlugin> hooks;
  return hooks;
}

// The gate that run_plugins, the option lookup and the resource lookup share: until the runtime is
// initialized with a good plan, no plugin runs and both lookups answer 0.
bool plan_runs(const RuntimeMods &m) { return m.initialized && m.active.ok; }

// Each plugin of the plan in plan order, current only while its callback runs.
void run_plugins(void (*invoke)(const std::string &)) {
  RuntimeMods &m = state();
  if (!plan_runs(m)) return;
  for (const ModResolution::Plugin &p : m.active.plugins) {
    // Points into the active plan and is set only around the call, because
    // psx_mod_current_resource_path uses it to decide whose resources may be asked for.
    m.current_plugin = &p;
    invoke(p.id);
    m.current_plugin = nullptr;
  }
}

// text with its NUL into out when it is not empty and fits.
int copy_out(const std::string &text, char *out, uint32_t out_size) {
  // The NUL needs room too: a text of 7 bytes fits an out_size of 8 but not 7. Nothing is ever
  // cut, and an empty text gives 0, so callers cannot tell an empty value from a missing one.
  if (text.empty() || text.size() + 1 > out_size) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

// Asks the GPU again on every call, so a display mode change shows up at the next query.
GpuDisplayInfo display() {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info;
}

}  // namespace

}  // namespace FerruleV4

using FerruleV4::state;

extern "C" {

void mod_runtime_activate_plugins(void) { FerruleV4::run_plugins(FerruleV4::mod_invoke_activation_plugin); }

void mod_runtime_on_vblank(void) { FerruleV4::run_plugins(FerruleV4::mod_invoke_vblank_plugin); }

void psx_mod_function_entry(uint32_t *gpr, uint32_t pc) {
  // Without a register file there is nothing to hand to the callbacks, so the entry is skipped.
  if (!gpr) return;
  // By index over the hooks there were: a callback may register more, which run from the next
  // entry on.
  const auto &hooks = FerruleV4::function_entry_plugins();
  const size_t count = hooks.size();
  // The comparison is exact: a hook registered for 0x80010000 does not run when the dispatcher
  // reports 0x00010000. Hooks on the same address run in registration order.
  for (size_t i = 0; i < count; ++i)
    if (hooks[i].address == pc) hooks[i].callback(gpr, pc);
}

int psx_mod_function_entry_hooks(void) { return (int)FerruleV4::function_entry_plugins().size(); }

int psx_mod_register_function_entry_plugin(const char *id, uint32_t address, PsxModFunctionEntryFn callback) {
  // Address 0 is refused along with a missing id or callback, so every stored hook can be called
  // without further checks.
  if (!id || !*id || address == 0 || !callback) return 0;
  auto &hooks = FerruleV4::function_entry_plugins();
  for (const auto &h : hooks)
    if (h.address == address && h.id == id) return 0;
  // Reached only for a new pair of id and address; on a repeated pair the first callback stays and
  // the caller gets 0.
  hooks.push_back({id, address, callback});
  return 1;
}

int psx_mod_game_started(void) { return fntrace_is_game_started() ? 1 : 0; }

int psx_mod_option_value(const char *package_id, const char *feature_id, const char *option_id, char *out,
                         uint32_t out_size) {
  // Emptied before any check, so a caller that ignores the result still reads a valid empty
  // string.
  if (out && out_size) out[0] = 0;
  const FerruleV4::RuntimeMods &m = state();
  if (!package_id || !feature_id || !option_id || !out || !out_size || !FerruleV4::plan_runs(m)) return 0;
  return FerruleV4::copy_out(m.manager.feature_option_value(package_id, feature_id, option_id), out, out_size);
}

int psx_mod_current_resource_path(const char *resource_id, char *out, uint32_t out_size) {
  if (out && out_size) out[0] = 0;
  const FerruleV4::RuntimeMods &m = state();
  // Needs a current plugin, which run_plugins sets for activation and VBlank callbacks;
  // psx_mod_function_entry sets none for its hooks.
  if (!resource_id || !*resource_id || !out || !out_size || !FerruleV4::plan_runs(m) || !m.current_plugin) return 0;
  const FerruleV4::ModResolution::Plugin &p = *m.current_plugin;
  for (const FerruleV4::ModResolution::Resource &r : m.active.resources) {
    // Resource ids are matched within the plugin's own package and feature, so two packages may
    // use the same id.
    if (r.package != p.package || r.feature != p.feature || r.id != resource_id) continue;
    return FerruleV4::copy_out(FerruleV4::mod_path_utf8(r.path), out, out_size);
  }
  return 0;
}

uint32_t psx_mod_read_byte(uint32_t address) { return psx_read_byte(address); }
uint32_t psx_mod_read_half(uint32_t address) { return psx_read_half(address); }
uint32_t psx_mod_read_word(uint32_t address) { return psx_read_word(address); }
// The byte and half writes drop the upper bits first: a byte write of 0x1234 stores 0x34.
void psx_mod_write_byte(uint32_t address, uint32_t value) { psx_write_byte(address, value & 0xFFu); }
void psx_mod_write_half(uint32_t address, uint32_t value) { psx_write_half(address, value & 0xFFFFu); }
void psx_mod_write_word(uint32_t address, uint32_t value) { psx_write_word(address, value); }

void psx_mod_write_code_word(uint32_t address, uint32_t value) {
  // The word is stored before its range is marked, so the mark covers the new instruction. The
  // mask turns the address into a physical one: 0x80010000 becomes 0x00010000.
  psx_write_word(address, value);
  dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment) {
  return psx_mod_memory_alloc(length, alignment);
}
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment) {
  return psx_mod_gpu_dma_memory_alloc(length, alignment);
}

int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
uint32_t psx_mod_display_width(void) { return FerruleV4::display().width; }
uint32_t psx_mod_display_height(void) { return FerruleV4::display().height; }

// Answers 1 unconditionally; the result says nothing about whether a primitive at that address
// exists.
int psx_mod_widescreen_exclude_auto_ui_primitive(uint32_t address) {
  gpu_ws_exclude_auto_ui_primitive(address);
  return 1;
}

}  // extern "C"
