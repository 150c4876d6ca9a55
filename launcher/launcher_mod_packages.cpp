// The Mods view's Installed packages panel and the mod widgets the other mod lists share: the
// search rule, the author line with its links, the four option widgets, all features on or off,
// and the Features list order. Everything goes through the provider table; a missing slot hides
// or refuses what needs it.
#include <SDL3/SDL_misc.h>
#include <imgui.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_mod_features.h"
#include "launcher/launcher_mod_pages.h"
#include "launcher/launcher_mod_widgets.h"

namespace {

// Each draw asks the provider afresh for packages, versions and options, while LauncherModel
// carries the selected index, the search text and the status message between frames. An edit
// travels from an option widget, which writes the new text into a caller's buffer and returns
// true, to the caller, which hands that buffer to the provider's setter. A refused call puts the
// provider's error into mod_status, and the next fetch shows whatever value the provider still
// holds. Package and feature options share the same widgets; they differ in the setter and in the
// ChoiceFetch that reads their choices. Integer and text edits in progress live in function
// statics, keyed by ImGui ID, so the code has to run inside an ImGui frame with distinct IDs
// pushed around the options.
const char *tr(const char *text) { return launcher_i18n_text(text); }

constexpr float kWidgetX = 260, kWidgetW = 230, kRowHeight = 52;

// A null end draws up to the terminator; a given end draws just a slice, as the author line needs.
// The text is drawn unformatted, so a percent sign in a package's name stays a plain character.
void text_in(const LauncherTheme &t, int colour, const char *text, const char *end = nullptr) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, colour));
  ImGui::TextUnformatted(text, end);
  ImGui::PopStyleColor();
}

// The provider's own words for the last failure, else the generic text, into mod_status.
void report_failure(LauncherModel *m) {
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  const char *why = mp && mp->error ? mp->error(mp->context) : nullptr;
  std::snprintf(m->mod_status, sizeof m->mod_status, "%s", why && why[0] ? why : "The mod operation failed.");
}

// A link that opens its URL through the platform's opener; only web addresses are opened.
void link(const char *text, const char *url) {
  // The widget's ID comes from its text, so callers push an ID of their own to keep two links with
  // equal text apart.
  if (!ImGui::TextLink(text)) return;
  if (std::strncmp(url, "https://", 8) == 0 || std::strncmp(url, "http://", 7) == 0) SDL_OpenURL(url);
}

// Refers to the item submitted last, so it has to follow its widget directly. The flag lets a
// greyed-out option still show its description.
void tooltip(const char *text) {
  if (text[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Fetches the index-th choice of the option being drawn; false when there is none.
using ChoiceFetch = bool (*)(const void *source, int index, LatticeLauncherCModChoice *out);

struct PackageChoices {
  const LatticeLauncherCModProvider *mp;
  const char *package;
  const char *option;
};
bool package_choice(const void *source, int index, LatticeLauncherCModChoice *out) {
  const auto *s = static_cast<const PackageChoices *>(source);
  return s->mp->choice_get && s->mp->choice_get(s->mp->context, s->package, s->option, index, out);
}

struct FeatureChoices {
  const LatticeLauncherCModProvider *mp;
  const LatticeLauncherCModFeature *feature;
  const char *option;
};
bool feature_choice(const void *source, int index, LatticeLauncherCModChoice *out) {
  const auto *s = static_cast<const FeatureChoices *>(source);
  return s->mp && s->mp->feature_choice_get &&
         s->mp->feature_choice_get(s->mp->context, s->feature->package_id, s->feature->feature_id, s->option, index,
                                   out);
}

// Out must hold 128 bytes. Choosing the entry that is already selected counts as a commit too.
bool draw_choice_option(const LatticeLauncherCModOption &o, char *out, ChoiceFetch fetch, const void *source) {
  std::vector<LatticeLauncherCModChoice> choices;
  for (int i = 0; i < o.choice_count; ++i) {
    LatticeLauncherCModChoice c{};
    // A choice the provider refuses is left out, so positions in the vector can differ from the
    // provider's indexes. Nothing below relies on them matching, as the value text is what gets
    // stored.
    if (fetch(source, i, &c)) choices.push_back(c);
  }
  // Starts as the raw value, so a stored value that matches none of the choices is still visible
  // in the closed combo. The pointer may lead into choices, which is not changed after this.
  const char *preview = o.value;
  for (const LatticeLauncherCModChoice &c : choices)
    if (std::strcmp(c.value, o.value) == 0) {
      preview = c.label[0] ? c.label : c.value;
      break;
    }
  bool committed = false;
  if (ImGui::BeginCombo("##choice", preview)) {
    for (size_t i = 0; i < choices.size(); ++i) {
      const bool selected = std::strcmp(choices[i].value, o.value) == 0;
      // The position as ID keeps two choices with the same label apart.
      ImGui::PushID(int(i));
      if (ImGui::Selectable(choices[i].label, selected)) {
        std::snprintf(out, 128, "%s", choices[i].value);
        committed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return committed;
}

// The widget of the option's type; true in the frame a new value is committed into out.
bool draw_option_widget(const LatticeLauncherCModOption &o, char *out, ChoiceFetch fetch, const void *source) {
  if (o.type == 0) {
    // Only the exact text "true" ticks the box; other text, the empty one included, shows it
    // unticked. A click commits at once, as "true" or "false".
    bool on = std::strcmp(o.value, "true") == 0;
    if (!ImGui::Checkbox(o.label, &on)) return false;
    std::snprintf(out, 128, "%s", on ? "true" : "false");
    return true;
  }
  ImGui::TextUnformatted(o.label);
  ImGui::SameLine(kWidgetX);
  ImGui::SetNextItemWidth(kWidgetW);
  // Type 1 is a choice, 3 a text, and what is left falls to the integer widget. Each of the three
  // writes up to 128 bytes into out, terminator included.
  if (o.type == 1) return draw_choice_option(o, out, fetch, source);
  if (o.type == 3) return draw_mod_text_option(o, out);
  return draw_mod_integer_option(o, out);
}

void draw_package_options(LauncherModel *m, const LauncherTheme &t, const LatticeLauncherCModPackage &pkg) {
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  if (!mp->option_get) return;
  std::string group;
  for (int i = 0; i < pkg.option_count; ++i) {
    LatticeLauncherCModOption o{};
    if (!mp->option_get(mp->context, pkg.id, i, &o)) continue;
    if (m->mod_search[0]) {
      // An option matches on its label, description or group, and on the package's id and author.
      LatticeLauncherCModPackage probe = pkg;
      std::snprintf(probe.name, sizeof probe.name, "%s", o.label);
      const std::string text = std::string(o.description) + " " + o.group;
      std::snprintf(probe.description, sizeof probe.description, "%s", text.c_str());
      if (!mod_text_matches(m->mod_search, probe)) continue;
    }
    // Compares with the option drawn last, so headings follow the provider's order: options of one
    // group have to be adjacent to stand under a single heading.
    if (group != o.group) {
      group = o.group;
      ImGui::Spacing();
      text_in(t, kColAccent, o.group[0] ? o.group : "General");
      ImGui::Separator();
    }
    // The integer and text widgets use fixed inner names, so this ID is what tells one option's
    // edit state from another's.
    ImGui::PushID(o.id);
    char value[128] = {};
    // Built on the stack for this one draw; package_choice reads it back through the void pointer.
    const PackageChoices source{mp, pkg.id, o.id};
    const bool committed = draw_option_widget(o, value, package_choice, &source);
    tooltip(o.description);
    ImGui::PopID();
    // A missing setter counts as a refusal. Nothing is stored here on success, as the next draw
    // fetches the option again.
    if (committed && !(mp->set_option && mp->set_option(mp->context, pkg.id, o.id, value))) report_failure(m);
  }
}

void install_package(LauncherModel *m) {
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  const char *ext = mp->package_extension && mp->package_extension[0] ? mp->package_extension : ".psxmod";
  char label[96];
  std::snprintf(label, sizeof label, "%s %s", tr("Install"), ext);
  if (ImGui::Button(label)) mod_request_install(m);
}

// One row of the list; false when the package cannot be fetched or the search rejects it.
bool draw_package_row(LauncherModel *m, const LauncherTheme &t, bool feature_mode, int i) {
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  LatticeLauncherCModPackage pkg{};
  // The fetch has to come first, because the search reads the fields it fills in.
  if (!mp->package_get(mp->context, i, &pkg) || !mod_text_matches(m->mod_search, pkg)) return false;
  char row[320];
  if (feature_mode) std::snprintf(row, sizeof row, "%s\n%s", pkg.name, pkg.version);
  else std::snprintf(row, sizeof row, "%s\n%s  %s", pkg.name, pkg.version, pkg.enabled ? "[enabled]" : "[disabled]");
  // The provider's index as ID keeps rows with the same name and version apart, and stays the same
  // while a search hides other rows.
  ImGui::PushID(i);
  if (ImGui::Selectable(row, m->mod_package_selected == i, 0, ImVec2(0, kRowHeight))) m->mod_package_selected = i;
  ImGui::PopID();
  if (pkg.has_diagnostic) text_in(t, kColWarn, pkg.diagnostic);
  return true;
}

void draw_package_list(LauncherModel *m, const LauncherTheme &t, bool feature_mode) {
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  const int count = mp->package_count(mp->context);
  if (m->mod_search[0]) {
    // A search must see every row.
    int shown = 0;
    // Each drawn row adds 1 and each rejected one 0, so a sum of 0 means that nothing matched.
    for (int i = 0; i < count; ++i) shown += draw_package_row(m, t, feature_mode, i);
    if (shown == 0) text_in(t, kColTextDim, "No matching packages.");
    return;
  }
  if (count < 1) {
    text_in(t, kColTextDim, "No matching packages.");
    return;
  }
  // Without a search every row is shown: only the visible ones are fetched (each fetch walks the
  // provider's store from its start). A row that cannot be fetched keeps its place empty.
  ImGuiListClipper clipper;
  // The row pitch is given up front, so the clipper need not measure a row. It includes the item
  // spacing because ImGui adds that after each row.
  clipper.Begin(count, kRowHeight + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
      if (!draw_package_row(m, t, feature_mode, i)) ImGui::Dummy(ImVec2(0, kRowHeight));
}

void draw_versions(LauncherModel *m, const LatticeLauncherCModPackage &pkg) {
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  // Tested before SameLine, so a provider without versions leaves the layout untouched. With a
  // single version there is nothing to choose, and no combo appears either.
  if (!mp->version_count || !mp->version_get || !mp->select) return;
  const int count = mp->version_count(mp->context, pkg.id);
  if (count <= 1) return;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(170);
  // False while the combo is closed; EndCombo may be called only after a true result, hence the
  // early return, which still gives the closed combo its tooltip.
  if (!ImGui::BeginCombo("##mod_version", pkg.version)) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select an installed version (rollback)");
    return;
  }
  for (int i = 0; i < count; ++i) {
    LatticeLauncherCModVersion v{};
    if (!mp->version_get(mp->context, pkg.id, i, &v)) continue;
    ImGui::PushID(i);
    if (ImGui::Selectable(v.version, v.selected != 0) && !mp->select(mp->context, pkg.id, v.version))
      report_failure(m);
    if (v.selected) ImGui::SetItemDefaultFocus();
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void draw_remove(LauncherModel *m, const LatticeLauncherCModPackage &pkg) {
  // Only the button depends on inactive. The modal below is submitted on every draw, as ImGui
  // needs that to keep an opened popup showing.
  if (pkg.inactive) {
    ImGui::SameLine();
    if (ImGui::Button("Remove")) ImGui::OpenPopup("Remove mod package?");
  }
  if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  char question[320];
  std::snprintf(question, sizeof question, "Remove %s %s from this installation?", pkg.name, pkg.version);
  // The window sizes itself to its content, so without a wrap position a long name would stretch
  // it instead of breaking the line.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
  ImGui::TextUnformatted(question);
  ImGui::PopTextWrapPos();
  if (ImGui::Button(tr("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  if (ImGui::Button("Remove", ImVec2(110, 0))) {
    const LatticeLauncherCModProvider *mp = m->mod_provider;
    if (mp->remove && mp->remove(mp->context, pkg.id, pkg.version)) {
      // Steps back so the index does not run past the shortened list: removing the last of five
      // rows, index 4, leaves 3 selected. Index 0 stays and then refers to whatever moved into its
      // place.
      if (m->mod_package_selected > 0) --m->mod_package_selected;
    } else {
      report_failure(m);
    }
    // Closes after a refusal as well; the reason is then read from the status message beside the
    // search field.
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_package_detail(LauncherModel *m, const LauncherTheme &t, bool feature_mode) {
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  LatticeLauncherCModPackage pkg{};
  // The provider judges the index, so an empty list or an outdated selection ends in the hint
  // instead of a detail view.
  if (!mp->package_get(mp->context, m->mod_package_selected, &pkg)) {
    text_in(t, kColTextDim, "Install or select a package to configure it.");
    return;
  }
  text_in(t, kColText, pkg.name);
  ImGui::SameLine();
  text_in(t, kColTextDim, pkg.version);
  draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, t);
  if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
  if (pkg.source_url[0]) {
    text_in(t, kColTextDim, "Source: ");
    ImGui::SameLine(0, 0);
    ImGui::PushID("source");
    link(pkg.source_name[0] ? pkg.source_name : "Project page", pkg.source_url);
    ImGui::PopID();
  }
  if (pkg.license[0]) {
    char line[96];
    std::snprintf(line, sizeof line, "License: %s", pkg.license);
    text_in(t, kColTextDim, line);
  }
  if (!feature_mode) {
    // A local copy for the checkbox: if the provider refuses the change, the next draw fetches the
    // old state and the tick falls back.
    bool on = pkg.enabled != 0;
    if (ImGui::Checkbox(tr("Enabled"), &on) && !(mp->enable && mp->enable(mp->context, pkg.id, on ? 1 : 0)))
      report_failure(m);
  }
  draw_versions(m, pkg);
  draw_remove(m, pkg);
  ImGui::Separator();
  if (!feature_mode) draw_package_options(m, t, pkg);
}

}  // namespace

// Package_count and package_get are the least a provider must offer; without them nothing is
// drawn. The other slots are tested where they are used.
void draw_mod_packages(LauncherModel *m, const LauncherTheme &t) {
  const LatticeLauncherCModProvider *mp = m ? m->mod_provider : nullptr;
  if (!mp || !mp->package_count || !mp->package_get) return;
  // All five slots must be present, since a partial set could not list, switch and configure
  // features. In this mode the rows drop their enabled tag and the detail view its checkbox and
  // options.
  const bool feature_mode =
      mp->feature_count && mp->feature_get && mp->feature_option_get && mp->feature_enable && mp->feature_set_option;
  install_package(m);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  // Drawn before the list, so a typed letter filters the rows of the same frame.
  ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mod_search, sizeof m->mod_search);
  if (m->mod_status[0]) {
    ImGui::SameLine();
    text_in(t, kColWarn, m->mod_status);
  }
  ImGui::BeginChild("##mod_list", ImVec2(300, 0), ImGuiChildFlags_Borders);
  draw_package_list(m, t, feature_mode);
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0, 0), ImGuiChildFlags_Borders);
  draw_package_detail(m, t, feature_mode);
  ImGui::EndChild();
}

// A null or empty query matches everything. The fields are joined with spaces, so a query may run
// across two of them: name "Alpha" with id "beta" is found by "alpha beta". Only A to Z are
// folded; bytes of other letters must match exactly.
bool mod_text_matches(const char *query, const LatticeLauncherCModPackage &pkg) {
  if (!query || !query[0]) return true;
  std::string hay = std::string(pkg.name) + " " + pkg.id + " " + pkg.author + " " + pkg.description;
  std::string needle = query;
  for (std::string *s : {&hay, &needle})
    for (char &c : *s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return hay.find(needle) != std::string::npos;
}

// Cuts the author text at the link names, left to right. For "Red and Blue" with links for Blue
// and Red, the first pass finds Red at 0 and moves pos to 3; the second finds Blue at 8, draws "
// and " plain, links Blue and stops at 12. A name that does not occur gets no link.
void draw_linkified_mod_author(const char *author, const LatticeLauncherCModAuthorLink *links, int count,
                               const LauncherTheme &theme) {
  if (!author || !author[0]) return;
  text_in(theme, kColTextDim, "by: ");
  ImGui::SameLine(0, 0);
  if (!links || count < 1) {
    text_in(theme, kColTextDim, author);
    return;
  }
  const size_t length = std::strlen(author);
  size_t pos = 0;
  for (int drawn = 0;; ++drawn) {
    // The link whose name occurs first from pos; the earlier link on a tie.
    int best = -1;
    size_t best_at = 0;
    for (int i = 0; i < count; ++i) {
      // An empty name would be found at once and leave pos where it is, so the loop would never
      // end. A link without a URL leaves its name as plain text.
      if (!links[i].name[0] || !links[i].url[0]) continue;
      const char *hit = std::strstr(author + pos, links[i].name);
      if (hit && (best < 0 || size_t(hit - author) < best_at)) {
        best = i;
        best_at = size_t(hit - author);
      }
    }
    if (best < 0) {
      if (author[pos]) text_in(theme, kColTextDim, author + pos);
      return;
    }
    if (best_at > pos) {
      text_in(theme, kColTextDim, author + pos, author + best_at);
      ImGui::SameLine(0, 0);
    }
    // The running number keeps the IDs apart when the same name occurs twice in the text.
    ImGui::PushID(drawn);
    link(links[best].name, links[best].url);
    ImGui::PopID();
    pos = best_at + std::strlen(links[best].name);
    if (pos >= length) return;
    ImGui::SameLine(0, 0);
  }
}

bool draw_mod_integer_option(const LatticeLauncherCModOption &o, char *out) {
  struct Edit {
    int64_t value = 0;
    std::string source;
  };
  // Holds the number being typed across frames, as the option passed in still carries the old
  // value until a commit.
  static std::unordered_map<ImGuiID, Edit> edits;
  int64_t parsed = 0;
  if (o.value[0]) {
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(o.value, &end, 10);
    // Text that is not wholly a number, such as "12x", or that overflows gives the minimum. An
    // empty value skips this and starts from 0, before the range is applied.
    parsed = errno == 0 && end != o.value && *end == '\0' ? int64_t(v) : o.min;
  }
  Edit &e = edits[ImGui::GetID("##integer")];
  // Loads the value only when the provider's text differs from the one loaded last; doing so every
  // frame would wipe out what is being typed. The minimum is applied after the maximum, so it wins
  // if the two cross.
  if (e.source != o.value) {
    e.value = parsed < o.max ? parsed : o.max;
    if (e.value < o.min) e.value = o.min;
    e.source = o.value;
  }
  const int64_t step = o.step > 0 ? o.step : 1;
  const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, nullptr, "%lld");
  // Typed digits count once the field is left. The second test takes a change made while the item
  // is not active, which no later deactivation would report.
  if (!ImGui::IsItemDeactivatedAfterEdit() && !(changed && !ImGui::IsItemActive())) return false;
  int64_t v = e.value < o.max ? e.value : o.max;
  if (v < o.min) v = o.min;
  // Down to the grid that starts at the minimum; the difference taken unsigned, as it may pass int64.
  const uint64_t span = uint64_t(v) - uint64_t(o.min);
  // With minimum -5, step 10 and value 12, the span is 17, its remainder 7, and the result -5 + 10
  // = 5. Rounding down cannot go below the minimum, and step is at least 1, so the remainder is
  // defined.
  v = int64_t(uint64_t(o.min) + (span - span % uint64_t(step)));
  e.value = v;
  std::snprintf(out, 128, "%lld", static_cast<long long>(v));
  // Remembers the committed text, so a provider that accepts it causes no reload. After a refusal
  // the old text differs from it, and the next draw restores the old value.
  e.source = out;
  return true;
}

bool draw_mod_text_option(const LatticeLauncherCModOption &o, char *out) {
  // One buffer is enough for all text options, as ImGui has one active field at a time; owner is
  // the ID of the field being edited, 0 for none.
  static ImGuiID owner = 0;
  static char edit[128];
  const ImGuiID id = ImGui::GetID("##text");
  // Fields that are not being edited load their value on each draw. For the owner this would
  // overwrite the typing, so it is skipped until the field is left.
  if (id != owner) std::snprintf(edit, sizeof edit, "%s", o.value);
  ImGui::InputText("##text", edit, sizeof edit);
  if (ImGui::IsItemActivated()) owner = id;
  bool committed = false;
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    std::snprintf(out, 128, "%s", edit);
    committed = true;
  }
  // Gives the buffer up even without a change, so the next draw shows the provider's value again.
  // The owner test keeps a field from releasing a buffer that another has already taken.
  if (ImGui::IsItemDeactivated() && owner == id) owner = 0;
  return committed;
}

void draw_mod_feature_option(LauncherModel *m, const LatticeLauncherCModFeature &feature,
                             const LatticeLauncherCModOption &option) {
  if (!m) return;
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  // Covers the option alone; two features with equal option ids need a further ID pushed by the
  // caller.
  ImGui::PushID(option.id);
  const bool disabled = option.disabled != 0;
  if (disabled) ImGui::BeginDisabled();
  char value[128] = {};
  const FeatureChoices source{mp, &feature, option.id};
  const bool committed = draw_option_widget(option, value, feature_choice, &source);
  tooltip(option.description);
  if (disabled) ImGui::EndDisabled();
  if (!disabled && committed &&
      !(mp && mp->feature_set_option &&
        mp->feature_set_option(mp->context, feature.package_id, feature.feature_id, option.id, value)))
    report_failure(m);
  ImGui::PopID();
}

void set_all_mod_features(LauncherModel *m, bool enable) {
  const LatticeLauncherCModProvider *mp = m ? m->mod_provider : nullptr;
  if (!mp || !mp->feature_count || !mp->feature_get || !mp->feature_enable) return;
  const int count = mp->feature_count(mp->context);
  // Every feature is fetched before the first is switched, so a failed fetch leaves the provider
  // unchanged. The vector is not resized afterwards, which keeps the pointers in changed valid.
  std::vector<LatticeLauncherCModFeature> features(size_t(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i)
    if (!mp->feature_get(mp->context, i, &features[size_t(i)])) {
      report_failure(m);
      return;
    }
  std::vector<const LatticeLauncherCModFeature *> changed;
  for (const LatticeLauncherCModFeature &f : features) {
    // Features already in the wanted state are skipped, and so a rollback does not touch them
    // either.
    if ((f.enabled != 0) == enable) continue;
    if (mp->feature_enable(mp->context, f.package_id, f.feature_id, enable ? 1 : 0)) {
      changed.push_back(&f);
      continue;
    }
    const char *why = mp->error ? mp->error(mp->context) : nullptr;
    // Copied before the rollback, whose calls go to the same provider and may replace the error
    // text.
    const std::string kept = why ? why : "";
    // Undoes the switches newest first, using the enabled state saved in the snapshot. If A and B
    // were switched on and C is refused, B is set back and then A.
    for (auto it = changed.rbegin(); it != changed.rend(); ++it)
      mp->feature_enable(mp->context, (*it)->package_id, (*it)->feature_id, (*it)->enabled);
    std::snprintf(m->mod_status, sizeof m->mod_status, "%s", kept.empty() ? "The mod operation failed." : kept.c_str());
    return;
  }
  std::snprintf(m->mod_status, sizeof m->mod_status, "%s",
                enable ? "All mod features enabled. Changes apply on PLAY." : "All mod features disabled. Changes apply on PLAY.");
}

// The first differing key decides: group, name, package id, feature id. The order is by bytes, so
// "Zoom" comes before "audio". Equal items give false both ways, as a sort requires of its
// comparison.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b) {
  const std::pair<const char *, const char *> keys[] = {{a.feature.group, b.feature.group},
                                                        {a.feature.name, b.feature.name},
                                                        {a.feature.package_id, b.feature.package_id},
                                                        {a.feature.feature_id, b.feature.feature_id}};
  for (const auto &[x, y] : keys)
    if (const int c = std::strcmp(x, y)) return c < 0;
  return false;
}
