// Processes that outlive this one (the setup host's forward, relaunch and rebuild helper) and the
// file-system checks it makes before it runs anything it found on disk.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// Runs programs in place of this process or detached from it, deletes folder trees without
// following links, and answers small questions about paths and processes. The detached start forks
// twice and learns over a close-on-exec pipe whether the program really started, so its caller
// gets a pid or a message. Tree removal recurses through folder descriptors instead of rebuilt
// path strings. Return conventions differ: exec, tree removal and link creation report an errno,
// while the path tests, the start time lookup and the temp folder use 0 for failure.
void set_err(char *err, size_t errlen, const std::string &text) {
  if (err && errlen) std::snprintf(err, errlen, "%s", text.c_str());
}

// Removes the entries of the open folder dirfd, then closes it.
int remove_contents(int dirfd) {
  // On success the stream owns dirfd and closedir releases it; on failure ownership stays here,
  // hence the explicit close.
  DIR *d = fdopendir(dirfd);
  if (!d) {
    int e = errno;
    close(dirfd);
    return e;
  }
  // Keeps the last error and walks on, so one entry that can't be deleted doesn't spare its
  // siblings.
  int result = 0;
  while (struct dirent *ent = readdir(d)) {
    if (!std::strcmp(ent->d_name, ".") || !std::strcmp(ent->d_name, "..")) continue;
    struct stat st;
    // A link is judged as a link, so it is unlinked itself and its target stays untouched. An
    // entry that has already vanished counts as removed.
    if (fstatat(dirfd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) result = errno;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes this fail if the folder was replaced by a link since the fstatat. The
      // recursive call closes sub.
      int sub = openat(dirfd, ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        result = errno;
        continue;
      }
      if (int e = remove_contents(sub)) result = e;
      if (unlinkat(dirfd, ent->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT) result = errno;
    } else if (unlinkat(dirfd, ent->d_name, 0) != 0 && errno != ENOENT) {
      result = errno;
    }
  }
  closedir(d);
  return result;
}

}  // namespace

extern "C" {

// Returns only on failure, with the errno; on success the new program has taken over this process.
int plat_process_exec(const char *const *argv, const char *cwd) {
  if (!argv || !argv[0]) return EINVAL;
  int here = -1;
  if (cwd && *cwd) {
    // Remembers the current folder so that a failed exec can go back to it.
    here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (chdir(cwd) != 0) {
      int e = errno;
      if (here >= 0) close(here);
      return e;
    }
  }
  execvp(argv[0], const_cast<char *const *>(argv));
  int e = errno;
  if (here >= 0) {
    (void)!fchdir(here);
    close(here);
  }
  return e;
}

int plat_process_spawn_detached(const char *const *argv, const char *cwd, const char *log_path, char *err,
                                size_t errlen) {
  if (!argv || !argv[0]) {
    set_err(err, errlen, "no program");
    return -1;
  }
  // The grandchild reports its pid, then either nothing more (it ran) or the errno of its start.
  int rep[2];
  if (pipe2(rep, O_CLOEXEC) != 0) {
    set_err(err, errlen, std::string("pipe: ") + std::strerror(errno));
    return -1;
  }
  pid_t mid = fork();
  if (mid < 0) {
    set_err(err, errlen, std::string("fork: ") + std::strerror(errno));
    close(rep[0]);
    close(rep[1]);
    return -1;
  }
  if (mid == 0) {
    close(rep[0]);
    // The new session cuts the tie to the caller's terminal. SIGHUP is ignored while this session
    // leader exits, then restored in the grandchild, because an ignored signal would stay ignored
    // across the exec.
    setsid();
    signal(SIGHUP, SIG_IGN);
    pid_t pid = fork();
    // Exiting at once orphans the grandchild, so the caller never has to reap it.
    if (pid != 0) _exit(pid < 0 ? 127 : 0);
    signal(SIGHUP, SIG_DFL);
    int me = getpid();
    (void)!write(rep[1], &me, sizeof me);
    int e = 0;
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) {
      dup2(in, 0);
      if (in > 2) close(in);
    }
    if (log_path && *log_path) {
      int out = open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
      if (out < 0) e = errno;
      else {
        dup2(out, 1);
        dup2(out, 2);
        if (out > 2) close(out);
      }
    }
    if (!e && cwd && *cwd && chdir(cwd) != 0) e = errno;
    // A successful exec closes the pipe without a second write; reaching the write below means a
    // setup step or the exec failed.
    if (!e) {
      execvp(argv[0], const_cast<char *const *>(argv));
      e = errno;
    }
    (void)!write(rep[1], &e, sizeof e);
    _exit(127);
  }
  // The parent must drop its own write end, or the second read would never see end of file.
  close(rep[1]);
  int st = 0;
  while (waitpid(mid, &st, 0) < 0 && errno == EINTR) {
  }
  int pid = -1, child_errno = 0;
  ssize_t n;
  while ((n = read(rep[0], &pid, sizeof pid)) < 0 && errno == EINTR) {
  }
  if (n != (ssize_t)sizeof pid) {
    close(rep[0]);
    set_err(err, errlen, "fork: the helper process did not start");
    return -1;
  }
  while ((n = read(rep[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
  }
  close(rep[0]);
  // A full int here is the errno of a failed start; zero bytes mean the exec closed the pipe.
  if (n == (ssize_t)sizeof child_errno) {
    set_err(err, errlen, std::string(argv[0]) + ": " + std::strerror(child_errno));
    return -1;
  }
  return pid;
}

// Gives the start time in clock ticks since boot, or 0 if it can't be read. Together with the pid
// it tells a process from a later one that reuses the number.
uint64_t plat_process_start_time(int pid) {
  if (pid <= 0) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE *f = std::fopen(path, "r");
  if (!f) return 0;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The name (field 2) is in parentheses and may hold spaces: count from the last ')'.
  const char *p = std::strrchr(buf, ')');
  if (!p) return 0;
  // Each space after the parenthesis starts the next field: the first leads to field 3, the
  // twentieth to field 22, where p stops on the first digit.
  int field = 2;
  for (++p; *p && field < 22; ++p)
    if (*p == ' ') ++field;
  unsigned long long v = 0;
  if (field != 22 || std::sscanf(p, "%llu", &v) != 1) return 0;
  return v;
}

int plat_remove_tree(const char *path) {
  if (!path || !*path) return EINVAL;
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) return unlink(path) == 0 || errno == ENOENT ? 0 : errno;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  int e = remove_contents(fd);
  // An error from rmdir takes precedence over the one kept from the contents.
  if (rmdir(path) != 0 && errno != ENOENT) return errno;
  return e;
}

int plat_path_trusted(const char *path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return 0;
  if (st.st_uid != getuid() && st.st_uid != 0) return 0;
  // Mode 0755 passes; 0775 fails on its group write bit.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int plat_same_file(const char *a, const char *b) {
  struct stat sa, sb;
  if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return 0;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int plat_make_temp_dir(const char *prefix, char *out, size_t size) {
  const char *tmp = std::getenv("TMPDIR");
  std::string path = (tmp && *tmp ? std::string(tmp) : std::string("/tmp"));
  if (path.back() != '/') path += '/';
  path += (prefix ? prefix : "") + std::string("XXXXXX");
  std::string buf = path;
  if (!mkdtemp(buf.data())) return 0;
  // The terminator needs room too: "/tmp/abXXXXXX" has 13 characters, so size must be at least 14.
  // Otherwise the new folder is removed again.
  if (buf.size() >= size) {
    rmdir(buf.c_str());
    return 0;
  }
  std::memcpy(out, buf.c_str(), buf.size() + 1);
  return 1;
}

int plat_symlink_dir(const char *link, const char *target) {
  if (!link || !target) return EINVAL;
  return symlink(target, link) == 0 ? 0 : errno;
}

int plat_is_symlink(const char *path) {
  struct stat st;
  return path && lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}
}
