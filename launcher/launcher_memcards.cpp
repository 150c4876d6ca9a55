// The two memory-card slots: each card file's path and enabled flag, what the host's inspection
// says the card holds, and a new formatted card.
#include "core/sio/memcard.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"

using launcher_setup::copy_text;

namespace {

bool valid_slot(const LauncherModel *m, int32_t slot) { return m && (slot == 0 || slot == 1); }

}  // namespace

namespace launcher_setup {

void inspect_memcard(LauncherModel &m, int s) {
  m.card_inspected[s] = false;
  m.card_formatted[s] = false;
  const char *path = m.settings.memcard_path[s];
  if (!m.memcard_inspect || !path[0])
    return;
  LatticeLauncherCMemcard card{};
  if (!m.memcard_inspect(path, &card))
    return;
  uint16_t mask = 0;
  for (int i = 0; i < 15; ++i)
    if (card.block_used[i])
      mask = static_cast<uint16_t>(mask | (1u << i));
  m.card_block_mask[s] = mask;
  m.card_inspected[s] = true;
  m.card_formatted[s] = card.formatted != 0;
}

}  // namespace launcher_setup

extern "C" {

void launcher_model_set_memcard_path(LauncherModel *m, int32_t slot, const char *path) {
  if (!valid_slot(m, slot))
    return;
  copy_text(m->settings.memcard_path[slot], path);
  m->card_created[slot] = false;
  launcher_setup::inspect_memcard(*m, slot);
}

void launcher_model_toggle_memcard(LauncherModel *m, int32_t slot) {
  if (valid_slot(m, slot))
    m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] ? 0 : 1;
}

void launcher_model_new_memcard(LauncherModel *m, int32_t slot, const char *path) {
  if (!valid_slot(m, slot) || !path || !path[0])
    return;
  // The card is written as a new file: a card already there, with its saves, is refused.
  if (trellis_memcard_format_file(path) != 0)
    return;
  launcher_model_set_memcard_path(m, slot, path);
  m->card_created[slot] = true;
}

}  // extern "C"
