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

// Whether this process can have a mount namespace of its own, as unshare(1) makes: asked of
// a child, so that this one keeps its own.
inline bool mount_namespaces_available() {
  const pid_t probe = ::fork();
  check_system_call(probe >= 0, "fork");
  if (probe == 0) {
    ::_exit(enter_private_mount_namespace() ? 0 : 1);
  }
  return wait_for_exit(probe) == 0;
}
