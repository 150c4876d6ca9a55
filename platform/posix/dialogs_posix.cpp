// The executable's path, and message boxes and open-file dialogs through SDL3.
#include <SDL3/SDL.h>
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

extern "C" size_t plat_exe_path(char *buf, size_t size) {
  if (!buf || size < 2) return 0;
  const ssize_t n = readlink("/proc/self/exe", buf, size - 1);
  if (n <= 0 || static_cast<size_t>(n) >= size - 1) return 0;
  buf[n] = '\0';
  return static_cast<size_t>(n);
}

namespace {

// Columns of a message box line: SDL's X11 box draws each line whole, however wide.
constexpr size_t kBoxColumns = 72;

// text with every line longer than kBoxColumns characters (UTF-8 sequences count as one) broken
// at its last blank within them, or at kBoxColumns where it has none.
std::string wrap_for_box(const char *text) {
  std::string out;
  std::string line;
  size_t columns = 0;
  size_t blank = std::string::npos;  // of the last blank in line
  auto flush = [&] {
    out += line;
    line.clear();
    columns = 0;
    blank = std::string::npos;
  };
  for (const char *p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n') {
      flush();
      out += '\n';
      continue;
    }
    const bool starts_char = (c & 0xC0) != 0x80;
    if (starts_char && columns == kBoxColumns) {
      if (c == ' ') {  // the break itself
        flush();
        out += '\n';
        continue;
      }
      if (blank != std::string::npos) {
        const std::string rest = line.substr(blank + 1);
        line.resize(blank);
        flush();
        out += '\n';
        line = rest;
        for (unsigned char r : rest) columns += (r & 0xC0) != 0x80;
      } else {
        flush();
        out += '\n';
      }
    }
    if (c == ' ') blank = line.size();
    line += static_cast<char>(c);
    columns += starts_char;
  }
  flush();
  return out;
}

}  // namespace

namespace {
plat_message_box_hook g_box_hook = nullptr;
}  // namespace

extern "C" void plat_test_set_message_box_hook(plat_message_box_hook hook) { g_box_hook = hook; }

extern "C" int plat_message_box(int kind, const char *title, const char *text) {
  if (g_box_hook) return g_box_hook(kind, title ? title : "", text ? text : "");
  if (plat_soft_exit_signalled()) return 0;
  const SDL_MessageBoxFlags flags = kind == PLAT_MSGBOX_INFO ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_WARNING;
  title = title ? title : "";
  const std::string wrapped = wrap_for_box(text ? text : "");
  text = wrapped.c_str();
  // With a window of ours open SDL would touch it from the child, over the display connection
  // they share: shown here, deaf to signals.
  int windows = 0;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_free(SDL_GetWindows(&windows));
  if (windows > 0) return SDL_ShowSimpleMessageBox(flags, title, text, nullptr) ? 1 : 0;
  // Otherwise in a child process of its own group (SDL may start its own helper in it), so that
  // Ctrl-C or SIGTERM, which only set the soft-exit flag, close it rather than wait on the user.
  const pid_t child = fork();
  if (child < 0) return SDL_ShowSimpleMessageBox(flags, title, text, nullptr) ? 1 : 0;
  if (child == 0) {
    setpgid(0, 0);
    for (int sig : {SIGINT, SIGTERM, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) signal(sig, SIG_DFL);
    _exit(SDL_ShowSimpleMessageBox(flags, title, text, nullptr) ? 0 : 1);
  }
  setpgid(child, child);
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) break;
    if (r < 0 && errno != EINTR) return 0;
    if (plat_soft_exit_signalled()) {
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return 0;
    }
    const struct timespec tick = {0, 20 * 1000 * 1000};
    nanosleep(&tick, nullptr);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

namespace {

// "*.cue;*.bin" as SDL wants it ("cue;bin"); "*.*" and "*" become "*".
std::string sdl_pattern(const char *pattern) {
  std::string out;
  std::string item;
  auto flush = [&] {
    if (item.rfind("*.", 0) == 0) item.erase(0, 2);
    if (item == "*" || item.empty()) item = "*";
    if (!out.empty()) out += ';';
    out += item;
    item.clear();
  };
  for (const char *p = pattern ? pattern : "*"; *p; ++p) {
    if (*p == ';') flush();
    else item += *p;
  }
  flush();
  return out;
}

// This process's children that are still there (not yet waited for), from each thread's list.
std::vector<pid_t> child_pids() {
  std::vector<pid_t> out;
  DIR *tasks = opendir("/proc/self/task");
  if (!tasks) return out;
  while (const dirent *t = readdir(tasks)) {
    if (t->d_name[0] == '.') continue;
    const std::string path = std::string("/proc/self/task/") + t->d_name + "/children";
    if (std::FILE *f = std::fopen(path.c_str(), "r")) {
      int pid;
      while (std::fscanf(f, "%d", &pid) == 1) out.push_back(pid);
      std::fclose(f);
    }
  }
  closedir(tasks);
  return out;
}

// Ends the children that are there now but were not in before: the dialog program SDL started
// (zenity) would otherwise stay on the screen after we are gone. Through a pidfd taken while the
// child is still ours, so that a pid freed and reused meanwhile is never signalled.
void end_new_children(const std::vector<pid_t> &before) {
  for (const pid_t pid : child_pids()) {
    if (std::find(before.begin(), before.end(), pid) != before.end()) continue;
#ifdef SYS_pidfd_open
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
      const std::vector<pid_t> now = child_pids();
      if (std::find(now.begin(), now.end(), pid) != now.end()) syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
      close(fd);
      continue;
    }
#endif
    kill(pid, SIGTERM);
  }
}

struct DialogWait {
  std::atomic<int> done{0};
  int picked = 0;
  bool failed = false;  // no dialog could be shown; error says why
  std::string path, error;
};

void SDLCALL dialog_done(void *userdata, const char *const *files, int) {
  auto *wait = static_cast<DialogWait *>(userdata);
  if (!files) {
    wait->failed = true;
    wait->error = SDL_GetError();
  } else if (files[0] && files[0][0]) {  // a cancel can come as one empty name
    wait->picked = 1;
    wait->path = files[0];
  }
  wait->done.store(1);
}

// text into out (size bytes, not 0), cut to fit and NUL-terminated.
void copy_cut(const std::string &text, char *out, size_t size) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Shows one dialog of the given type and waits for its answer, as plat_open_file_dialog says.
int show_dialog(SDL_FileDialogType type, const char *title, const plat_file_filter *filters, int filter_count,
                char *out, size_t size) {
  if (!out || size == 0) return 0;
  if (filter_count < 0 || !filters) filter_count = 0;
  const bool had_video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (!had_video && !SDL_InitSubSystem(SDL_INIT_VIDEO)) {
    copy_cut(SDL_GetError(), out, size);
    return -1;
  }
  std::vector<std::string> patterns;
  std::vector<SDL_DialogFileFilter> sdl_filters;
  for (int i = 0; i < filter_count; ++i) patterns.push_back(sdl_pattern(filters[i].pattern));
  for (int i = 0; i < filter_count; ++i) sdl_filters.push_back({filters[i].name, patterns[i].c_str()});
  // On the heap: a soft exit leaves the dialog's answer to come into it after this returns.
  auto *pending = new DialogWait;
  DialogWait &wait = *pending;
  SDL_PropertiesID props = SDL_CreateProperties();
  SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title ? title : "");
  if (!sdl_filters.empty()) {
    SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, sdl_filters.data());
    SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, static_cast<Sint64>(sdl_filters.size()));
  }
  SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, false);
  const std::vector<pid_t> children_before = child_pids();
  SDL_ShowFileDialogWithProperties(type, dialog_done, pending, props);
  SDL_DestroyProperties(props);
  // Ctrl-C or SIGTERM only set the soft-exit flag: the wait ends on it as on a cancel, the dialog
  // program SDL started (zenity) is ended, and the record is left to the dialog's answer.
  bool abandoned = false;
  while (!wait.done.load() && !(abandoned = plat_soft_exit_signalled() != 0)) {
    SDL_Event event;
    SDL_WaitEventTimeout(&event, 20);
  }
  if (abandoned) end_new_children(children_before);
  if (!had_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (abandoned) return 0;
  int result = wait.picked && wait.path.size() + 1 <= size;
  if (result) std::memcpy(out, wait.path.c_str(), wait.path.size() + 1);
  if (wait.failed) {
    copy_cut(wait.error.empty() ? std::string("no file dialog is available") : wait.error, out, size);
    result = -1;
  }
  delete pending;
  return result;
}

}  // namespace

extern "C" int plat_open_file_dialog(const char *title, const plat_file_filter *filters, int filter_count, char *out,
                                     size_t size) {
  return show_dialog(SDL_FILEDIALOG_OPENFILE, title, filters, filter_count, out, size);
}

extern "C" int plat_save_file_dialog(const char *title, const plat_file_filter *filters, int filter_count, char *out,
                                     size_t size) {
  return show_dialog(SDL_FILEDIALOG_SAVEFILE, title, filters, filter_count, out, size);
}

extern "C" int plat_folder_dialog(const char *title, char *out, size_t size) {
  return show_dialog(SDL_FILEDIALOG_OPENFOLDER, title, nullptr, 0, out, size);
}
