// What the tests that run the built program share: failed system calls as exceptions, the
// program's environment and the wait for its end.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Whether the program under test is built with the sanitizers, under which a few cases
// cannot run as they stand.
#ifdef TVCHAN_SANITIZED
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

// Guards against a hang; no test comes near it.
inline constexpr auto deadline = std::chrono::seconds(60);

inline void check_system_call(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  }
}

// Writes all of bytes to fd, which blocks until it takes them.
inline void write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    check_system_call(count > 0, "write");
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

// The program's environment: this one's, less anything that asks for a backtrace, with the
// extra variables set or replaced.
inline std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  const auto replaced = [&extra](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& variable : extra) {
      if (variable.starts_with(name)) {
        return true;
      }
    }
    return false;
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("TVCHAN_") && !replaced(text)) {
      environment.emplace_back(text);
    }
  }
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

// The environment entries that preload library into the program. AddressSanitizer wants its
// runtime first among the libraries; the preloaded one comes before it, which is harmless
// for the small libraries the tests preload.
inline std::vector<std::string> preloading(const char* library) {
  std::vector<std::string> environment{std::string("LD_PRELOAD=") + library};
  if (sanitized) {
    const char* const options = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") +
                          ":verify_asan_link_order=0");
  }
  return environment;
}

// The argument vector of execve for texts, which must outlive it.
inline std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The exit status, or 128 + the signal that ended the process.
inline int wait_for_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    check_system_call(errno == EINTR, "waitpid");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gives the calling process a mount namespace of its own, whose mounts no other process
// sees. False where none can be had (without the privilege, or the kernel's support).
inline bool enter_private_mount_namespace() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Whether the command name is found on PATH as a file this process may run.
inline bool command_on_path(std::string_view name) {
  const char* const path = std::getenv("PATH");
  std::string_view folders(path != nullptr ? path : "/usr/bin:/bin");
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string folder(folders.substr(0, colon));
    const std::string file = (folder.empty() ? "." : folder) + "/" + std::string(name);
    if (::access(file.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) {
      return false;
    }
    folders.remove_prefix(colon + 1);
  }
}

// Why a test that hides files in a mount namespace of its own cannot run here, or nothing
// when it can. The namespace must be had: it takes the privilege, a kernel that has them,
// and a root folder that is a mount point, which that of a chroot may not be. The commands
// the test makes it with, such as unshare and mount, must be installed, which on a minimal
// system they may not be. Asked of a child, so that this process keeps its own namespace.
inline std::string mount_namespace_unavailable(std::initializer_list<std::string_view> commands) {
  for (const std::string_view command : commands) {
    if (!command_on_path(command)) {
      return "no mount namespace can be made here: the " + std::string(command) +
             " command is not installed";
    }
  }
  const pid_t probe = ::fork();
  check_system_call(probe >= 0, "fork");
  if (probe == 0) {
    ::_exit(enter_private_mount_namespace() ? 0 : errno);
  }
  const int error = wait_for_exit(probe);
  if (error != 0) {
    return std::string("no mount namespace of its own can be had here: ") + std::strerror(error);
  }
  return {};
}

// Whether this process can have a mount namespace of its own, as unshare(1) makes with
// mount(8) in it.
inline bool mount_namespaces_available() {
  return mount_namespace_unavailable({"unshare", "mount"}).empty();
}
