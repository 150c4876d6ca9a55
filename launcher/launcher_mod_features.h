// The Mods view's Features page (draw_mod_features, launcher_mod_pages.h) and the rules it draws
// by: the list of the frame, the search, the failure message, the owner files' dialogs and the
// addresses a link may open. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_mod_widgets.h"
#include "launcher/launcher_model.h"

// The provider's features for this frame: hidden ones only while enabled, those the model's search
// text finds, in list order (a stable sort, equal features in the provider's order). The model's
// selection is pulled back into the provider's count (0 without features); *count gets that count.
std::vector<ModFeatureListItem> mod_feature_list(LauncherModel *model, int *count);
// The search text (empty finds all) in name, id, group, author, description, package name, package
// id and first diagnostic, letters of either case alike.
bool mod_feature_matches(const LatticeLauncherCModFeature &feature, const char *search);
// The provider's error text into the mod status message, or "The mod operation failed.".
void mod_report_failure(LauncherModel *model);
// "Install .psxmod" of both Mods pages: the file picker (the native dialog, else the built-in
// browser), then the install of the chosen package with its outcome in the mod status message.
void mod_request_install(LauncherModel *model);
void mod_install_package_file(LauncherModel *model, const char *path);
// The non-empty pieces of a resource's comma-separated file patterns, spaces around each trimmed.
std::vector<std::string> mod_resource_patterns(const char *patterns);
// Format "directory" or "folder" picks a folder; any other a file.
bool mod_resource_folder_mode(const char *format);
// Only web addresses open from the page; anything else is shown as text.
bool mod_link_opens(const char *url);
