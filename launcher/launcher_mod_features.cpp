// The Mods view's Features page: install and all-on/off toolbar with the search, the grouped list of
// features with their switches, and the selected feature's detail: origin, camera note, owner files,
// validation and options. Everything comes from and goes to the mod provider's table.
#include "launcher/launcher_mod_features.h"

#include <imgui.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_mod_pages.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_platform.h"

namespace {

// Draws the Features page anew each frame from the mod provider's callbacks. draw_mod_features
// checks the callbacks the page cannot do without, mod_feature_list fetches, filters and sorts the
// features, draw_feature_list shows them as rows, and draw_detail shows the selected one with its
// files, messages and options. The selection is the provider's index rather than a row number, so
// searching and sorting do not shift it. Search text, selection and the status message live in the
// LauncherModel; the functions after the unnamed namespace also serve installing and failure
// reports.
const char *tr(const char *s) { return launcher_i18n_text(s); }

constexpr size_t kPathBytes = 1024;

// Drawn unformatted, so a "%" in a mod's own text is shown as it is. The colour push and pop must
// stay paired.
void text_in(const LauncherTheme &t, int colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, colour));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void wrapped_in(const LauncherTheme &t, int colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, colour));
  // A wrap position of 0 means the right edge of the window's content.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void wrapped(const char *text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

void heading(const LauncherTheme &t, const char *text) { text_in(t, kColAccent, text); }

void status(LauncherModel *m, const char *text) { std::snprintf(m->mod_status, sizeof m->mod_status, "%s", text); }

// Folded to lower case letter by letter (ASCII).
std::string lower(const char *s) {
  std::string out(s);
  // The cast to unsigned char is needed: tolower is undefined for the negative values that bytes
  // above 127 can have as char.
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// These callbacks are called further down without another check. Those for resources, diagnostics,
// install and error text are optional and are tested where they are used.
bool fits_slots(const LatticeLauncherCModProvider *mp) {
  return mp && mp->feature_count && mp->feature_get && mp->feature_option_get && mp->feature_enable &&
         mp->feature_set_option;
}

const char *package_shown(const LatticeLauncherCModFeature &f) {
  return f.package_name[0] ? f.package_name : f.package_id;
}

void draw_toolbar(LauncherModel *m, const LatticeLauncherCModProvider *mp) {
  const char *ext = mp->package_extension && mp->package_extension[0] ? mp->package_extension : ".psxmod";
  char label[96];
  // The translated text serves as the format, so a translation must keep exactly one %s.
  std::snprintf(label, sizeof label, tr("Install %s"), ext);
  if (ImGui::Button(label)) mod_request_install(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Enable all"))) set_all_mod_features(m, true);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Enable every installed mod feature"));
  ImGui::SameLine();
  if (ImGui::Button(tr("Disable all"))) set_all_mod_features(m, false);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  // ImGui edits mod_search in place, and the list is built after the toolbar, so typing filters
  // the rows in the same frame.
  ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), m->mod_search,
                           sizeof m->mod_search);
}

void draw_feature_row(LauncherModel *m, const LatticeLauncherCModProvider *mp, const ModFeatureListItem &item,
                      const LauncherTheme &t) {
  const LatticeLauncherCModFeature &f = item.feature;
  // Both ids are pushed because "##enabled" is the same in each row, and two packages may use the
  // same feature id.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.feature_id);
  bool on = f.enabled != 0;
  // The provider is called only in the frame of the click. When it refuses, the next frame fetches
  // its unchanged state and the box goes back.
  if (ImGui::Checkbox("##enabled", &on) && !mp->feature_enable(mp->context, f.package_id, f.feature_id, on ? 1 : 0))
    mod_report_failure(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", on ? tr("Disable") : tr("Enable"), f.name);
  if (f.has_diagnostic) {
    ImGui::SameLine();
    text_in(t, kColWarn, "!");
    if (f.diagnostic[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
  }
  ImGui::SameLine();
  char label[320];
  // The newline makes a two-line row, name above package and version; the fixed height of 44
  // leaves room for both.
  std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, package_shown(f), f.version[0] ? "  " : "", f.version);
  if (ImGui::Selectable(label, item.index == m->mod_feature_selected, ImGuiSelectableFlags_None, ImVec2(0, 44)))
    m->mod_feature_selected = item.index;
  ImGui::PopID();
  ImGui::PopID();
}

void draw_feature_list(LauncherModel *m, const LatticeLauncherCModProvider *mp,
                       const std::vector<ModFeatureListItem> &list, int count, const LauncherTheme &t) {
  ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), ImGuiChildFlags_Borders);
  if (list.empty()) {
    // count is the number before filtering, so it tells a search without hits from a provider
    // without features.
    text_in(t, kColTextDim, count > 0 ? tr("No matching features.") : tr("No mod features installed."));
    ImGui::EndChild();
    return;
  }
  const bool searching = m->mod_search[0] != '\0';
  // Each pass takes one run of equal group names: groups A, A, B give the runs 0 to 1 and 2. This
  // relies on the sorted list; a group split in two would get two headers with the same id.
  for (size_t i = 0; i < list.size();) {
    const char *group = list[i].feature.group;
    size_t end = i + 1;
    while (end < list.size() && std::strcmp(list[end].feature.group, group) == 0) ++end;
    ImGui::PushID(group[0] ? group : "##general");
    // Forced open in each frame of a search, since a group the user had folded would hide its
    // hits.
    if (searching) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
    if (ImGui::CollapsingHeader(group[0] ? group : tr("General"), ImGuiTreeNodeFlags_DefaultOpen))
      for (size_t k = i; k < end; ++k) draw_feature_row(m, mp, list[k], t);
    ImGui::PopID();
    i = end;
  }
  ImGui::EndChild();
}

// The source line: the link opens only a web address; any other is its label as plain text.
void draw_source(const LatticeLauncherCModFeature &f, const LauncherTheme &t) {
  text_in(t, kColTextDim, tr("Source: "));
  ImGui::SameLine(0, 0);
  const char *label = f.source_name[0] ? f.source_name : tr("Project page");
  if (mod_link_opens(f.source_url)) {
    ImGui::TextLinkOpenURL(label, f.source_url);
  } else {
    ImGui::TextUnformatted(label);
  }
}

void draw_camera(LauncherModel *m, const LatticeLauncherCModFeature &f, const LauncherTheme &t) {
  ImGui::Separator();
  ImGui::Spacing();
  heading(t, tr("3D camera controls"));
  if (f.enabled) {
    wrapped(tr("This mod adds live camera input. Review the current right-stick and keyboard bindings before "
               "playing."));
    if (ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
  } else {
    wrapped(tr("Enable this feature to expose its camera bindings on the Controller page."));
  }
  ImGui::Spacing();
}

void choose_resource(LauncherModel *m, const LatticeLauncherCModProvider *mp, const LatticeLauncherCModFeature &f,
                     const LatticeLauncherCModResource &r) {
  char path[kPathBytes] = {};
  bool chosen = false;
  if (mod_resource_folder_mode(r.format)) {
    chosen = launcher_pick_folder(r.label, path, sizeof path);
  } else {
    const std::vector<std::string> pieces = mod_resource_patterns(r.file_patterns);
    // Holds pointers into the strings of pieces, so pieces must stay alive and unchanged until the
    // picker returns.
    std::vector<const char *> patterns;
    for (const std::string &p : pieces) patterns.push_back(p.c_str());
    chosen = launcher_pick_file(r.label, patterns.empty() ? nullptr : patterns.data(), static_cast<int>(patterns.size()),
                                r.file_description[0] ? r.file_description : nullptr, path, sizeof path);
  }
  // A cancelled dialog leaves the old path and the status message as they were.
  if (!chosen) return;
  // The provider decides whether the path is accepted; only then does the status say verified.
  if (mp->feature_resource_set_path(mp->context, f.package_id, f.feature_id, r.id, path)) {
    char text[256];
    std::snprintf(text, sizeof text, tr("%s verified. Changes apply on PLAY."), r.label);
    status(m, text);
  } else {
    mod_report_failure(m);
  }
}

void draw_resources(LauncherModel *m, const LatticeLauncherCModProvider *mp, const LatticeLauncherCModFeature &f,
                    const LauncherTheme &t) {
  if (!mp->feature_resource_count || !mp->feature_resource_get || !mp->feature_resource_set_path) return;
  const int n = mp->feature_resource_count(mp->context, f.package_id, f.feature_id);
  if (n <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  heading(t, tr("Required owner files"));
  for (int i = 0; i < n; ++i) {
    // Zeroed for each entry, so fields the provider leaves unset are empty instead of holding the
    // previous entry's text.
    LatticeLauncherCModResource r{};
    if (!mp->feature_resource_get(mp->context, f.package_id, f.feature_id, i, &r)) continue;
    ImGui::PushID(r.id);
    ImGui::TextUnformatted(r.label);
    if (r.description[0]) wrapped(r.description);
    text_in(t, r.path_valid ? kColLink : kColWarn, r.status[0] ? r.status : tr("Not selected"));
    const bool has_path = r.path[0] != '\0';
    if (has_path) {
      const char *name = r.path;
      // Both separators are looked for, so "D:\games/disc.bin" is shown as "disc.bin"; the tooltip
      // keeps the full path.
      for (const char *p = r.path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
      text_in(t, kColTextDim, name);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    const bool folder = mod_resource_folder_mode(r.format);
    const char *label = folder ? (has_path ? tr("Change folder") : tr("Select folder"))
                               : (has_path ? tr("Change file") : tr("Select file"));
    if (ImGui::Button(label)) choose_resource(m, mp, f, r);
    ImGui::Spacing();
    ImGui::PopID();
  }
}

void draw_diagnostics(const LatticeLauncherCModProvider *mp, const LatticeLauncherCModFeature &f,
                      const LauncherTheme &t) {
  // The feature's own message is shown even without has_diagnostic; the flag only selects the
  // warning colour.
  if (f.diagnostic[0]) {
    ImGui::Spacing();
    wrapped_in(t, f.has_diagnostic ? kColWarn : kColTextDim, f.diagnostic);
  }
  if (!mp->diagnostic_count || !mp->diagnostic_get) return;
  const int n = mp->diagnostic_count(mp->context, f.package_id, f.feature_id);
  if (n <= 0) return;
  ImGui::Spacing();
  heading(t, tr("Validation"));
  ImGui::Separator();
  for (int i = 0; i < n; ++i) {
    LatticeLauncherCModDiagnostic d{};
    if (!mp->diagnostic_get(mp->context, f.package_id, f.feature_id, i, &d)) continue;
    ImGui::PushID(i);
    wrapped_in(t, d.kind == 2 ? kColWarn : kColTextDim, d.message);
    char line[400];
    if (d.resource[0]) {
      std::snprintf(line, sizeof line, tr("Resource: %s"), d.resource);
      text_in(t, kColTextDim, line);
    }
    if (d.other_feature[0]) {
      // Package "core" with feature "hud" reads "core / hud"; without a package only the feature
      // is shown. A translation must keep all three %s in this order.
      std::snprintf(line, sizeof line, tr("Also involved: %s%s%s"), d.other_package, d.other_package[0] ? " / " : "",
                    d.other_feature);
      text_in(t, kColTextDim, line);
    }
    ImGui::PopID();
  }
}

void draw_options(LauncherModel *m, const LatticeLauncherCModProvider *mp, const LatticeLauncherCModFeature &f,
                  const LauncherTheme &t) {
  // Leaves before the separator, so a feature without options gets no empty section.
  if (f.option_count <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  std::string group;  // the group before the first option counts as empty
  for (int i = 0; i < f.option_count; ++i) {
    LatticeLauncherCModOption o{};
    if (!mp->feature_option_get(mp->context, f.package_id, f.feature_id, i, &o)) continue;
    // A heading is drawn whenever the group changes, so options of one group should follow each
    // other. Leading options without a group get no heading; "Configuration" appears only when an
    // empty group follows a named one.
    if (group != o.group) {
      group = o.group;
      ImGui::Spacing();
      heading(t, group.empty() ? tr("Configuration") : group.c_str());
      ImGui::Separator();
    }
    ImGui::PushID(i);
    draw_mod_feature_option(m, f, o);
    ImGui::PopID();
  }
}

void draw_detail(LauncherModel *m, const LatticeLauncherCModProvider *mp, int count, const LauncherTheme &t) {
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), ImGuiChildFlags_Borders);
  LatticeLauncherCModFeature f{};
  // The feature is fetched by index rather than taken from the list, so the selected one stays on
  // show when the search hides its row.
  if (count <= 0 || !mp->feature_get(mp->context, m->mod_feature_selected, &f)) {
    text_in(t, kColTextDim, tr("Install or select a feature to configure it."));
    // ImGui wants EndChild for each BeginChild, on this early way out as well.
    ImGui::EndChild();
    return;
  }
  text_in(t, kColLink, f.name);
  if (f.group[0]) {
    ImGui::SameLine();
    text_in(t, kColTextDim, f.group);
  }
  char from[320];
  std::snprintf(from, sizeof from, "%s %s%s%s", tr("From"), package_shown(f), f.version[0] ? " " : "", f.version);
  text_in(t, kColTextDim, from);
  if (f.author[0]) draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, t);
  if (f.source_url[0]) draw_source(f, t);
  if (f.description[0]) wrapped(f.description);
  ImGui::Spacing();
  if (f.camera_input) draw_camera(m, f, t);
  draw_resources(m, mp, f, t);
  draw_diagnostics(mp, f, t);
  draw_options(m, mp, f, t);
  ImGui::EndChild();
}

}  // namespace

void mod_report_failure(LauncherModel *m) {
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  // The error callback is optional; a null or empty answer falls back to the general text.
  const char *e = mp && mp->error ? mp->error(mp->context) : nullptr;
  status(m, e && e[0] ? e : tr("The mod operation failed."));
}

// Only asks for the file picker, tagged kPickModPackage. The install itself is
// mod_install_package_file, which takes the path of the package.
void mod_request_install(LauncherModel *m) {
  const LatticeLauncherCModProvider *mp = m ? m->mod_provider : nullptr;
  if (!mp) return;
  const char *ext = mp->package_extension && mp->package_extension[0] ? mp->package_extension : ".psxmod";
  const char *desc = mp->package_file_description && mp->package_file_description[0]
                         ? mp->package_file_description
                         : tr("Ferrule mod package (.psxmod)");
  char pattern[64];
  // The extension carries its own dot: ".psxmod" becomes "*.psxmod".
  std::snprintf(pattern, sizeof pattern, "*%s", ext);
  const char *const patterns[1] = {pattern};
  request_file_picker(m, kPickModPackage, tr("Install Mod Package"), patterns, 1, desc, false);
}

void mod_install_package_file(LauncherModel *m, const char *path) {
  const LatticeLauncherCModProvider *mp = m ? m->mod_provider : nullptr;
  if (!mp || !path || !path[0]) return;
  // A provider without an install callback ends in the failure report too.
  if (mp->install && mp->install(mp->context, path))
    status(m, tr("Package installed. Changes apply when you press PLAY."));
  else
    mod_report_failure(m);
}

// The search text is looked for as one piece, ignoring case, in all these fields joined together;
// it is not split into words. An empty search matches everything.
bool mod_feature_matches(const LatticeLauncherCModFeature &f, const char *search) {
  if (!search || !search[0]) return true;
  std::string hay;
  for (const char *part : {f.name, f.feature_id, f.group, f.author, f.description, f.package_name, f.package_id,
                           f.diagnostic}) {
    // The space keeps the end of one field and the start of the next from running into one word:
    // "Wide" and "hud" give "Wide hud", where "dehud" is not found.
    if (!hay.empty()) hay += ' ';
    hay += part;
  }
  return lower(hay.c_str()).find(lower(search)) != std::string::npos;
}

// Needs a model whose provider passed fits_slots, as nothing is checked here. count receives the
// provider's total, before hidden and unmatched features are left out.
std::vector<ModFeatureListItem> mod_feature_list(LauncherModel *m, int *count) {
  std::vector<ModFeatureListItem> list;
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  const int n = mp->feature_count(mp->context);
  if (count) *count = n;
  if (n < 1) {
    m->mod_feature_selected = 0;
    return list;
  }
  // Features may have gone since the last frame: with 3 left, a selection of 5 becomes 2.
  if (m->mod_feature_selected >= n) m->mod_feature_selected = n - 1;
  list.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    ModFeatureListItem item{};
    // Stored before filtering and sorting, because the selection refers to the provider's
    // numbering.
    item.index = i;
    if (!mp->feature_get(mp->context, i, &item.feature)) continue;
    // A hidden feature still appears while it is enabled, so that the user can switch it off.
    if (item.feature.hidden && !item.feature.enabled) continue;
    if (!mod_feature_matches(item.feature, m->mod_search)) continue;
    list.push_back(item);
  }
  // Stable, so features that compare equal keep the provider's order from frame to frame.
  std::stable_sort(list.begin(), list.end(), mod_feature_less);
  return list;
}

// Splits at commas, trims the blanks around each piece and drops empty ones: "*.bin, *.cue," gives
// "*.bin" and "*.cue". A null or empty text gives an empty list, which choose_resource passes on
// as no filter.
std::vector<std::string> mod_resource_patterns(const char *patterns) {
  std::vector<std::string> out;
  const std::string all = patterns ? patterns : "";
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    size_t a = start, b = end;
    while (a < b && std::isspace(static_cast<unsigned char>(all[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(all[b - 1]))) --b;
    if (b > a) out.push_back(all.substr(a, b - a));
    // After the last piece end is all.size(), so start goes one past it and the loop stops.
    start = end + 1;
  }
  return out;
}

// Only these two exact lower-case words ask for a folder; a null or different format leads to the
// file picker.
bool mod_resource_folder_mode(const char *format) {
  return format && (std::strcmp(format, "directory") == 0 || std::strcmp(format, "folder") == 0);
}

bool mod_link_opens(const char *url) {
  return url && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0);
}

void draw_mod_features(LauncherModel *m, const LauncherTheme &t) {
  if (!m || !fits_slots(m->mod_provider)) return;
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  draw_toolbar(m, mp);
  if (m->mod_status[0]) wrapped_in(t, kColWarn, m->mod_status);
  ImGui::Spacing();
  int count = 0;
  const std::vector<ModFeatureListItem> list = mod_feature_list(m, &count);
  // Drawn before the detail, so a click on a row changes the detail in the same frame.
  draw_feature_list(m, mp, list, count, t);
  ImGui::SameLine();
  draw_detail(m, mp, count, t);
}
