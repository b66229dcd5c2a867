// Preloaded into the program by the terminal tests: dlopen of Readline fails as it does on a
// machine without it, and every other dlopen goes on to the C library's.

#include <dlfcn.h>

#include <string_view>

extern "C" void* dlopen(const char* file, int mode) {
  if (file != nullptr && std::string_view(file) == "libreadline.so.8") {
    return nullptr;
  }
  using dlopen_t = void* (*)(const char*, int);
  static const auto next_dlopen = reinterpret_cast<dlopen_t>(::dlsym(RTLD_NEXT, "dlopen"));
  return next_dlopen(file, mode);
}
