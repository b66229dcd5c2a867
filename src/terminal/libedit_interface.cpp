#include "libedit_interface.hpp"

// A static program does not load libedit, which would bring in a second C library: see the
// build's TVCHAN_WITHOUT_LIBEDIT.
#ifdef TVCHAN_WITHOUT_LIBEDIT

bool load_libedit(Libedit& /*libedit*/) {
  return false;
}

void unload_libedit(Libedit& libedit) {
  libedit = {};
}

#else

#include <dlfcn.h>

#include <array>

namespace {

template <typename Function>
Function entry_point(void* library, const char* name) {
  // POSIX guarantees that dlsym's object pointer converts to a function pointer.
  return reinterpret_cast<Function>(::dlsym(library, name));
}

// Debian names the library libedit.so.2; upstream, and the distributions that follow it,
// libedit.so.0. The entry points are the same.
constexpr std::array<const char*, 2> library_names = {"libedit.so.2", "libedit.so.0"};

bool load_entry_points(const char* name, Libedit& libedit) {
  void* const library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return false;
  }
  libedit = {library,
             entry_point<el_init_t>(library, "el_init"),
             entry_point<el_set_t>(library, "el_set"),
             entry_point<el_set_t>(library, "el_wset"),
             entry_point<el_set_t>(library, "el_get"),
             entry_point<el_wgets_t>(library, "el_wgets"),
             entry_point<el_resize_t>(library, "el_resize"),
             entry_point<el_wline_t>(library, "el_wline"),
             entry_point<history_winit_t>(library, "history_winit"),
             entry_point<history_w_t>(library, "history_w")};
  if (libedit.el_init == nullptr || libedit.el_set == nullptr || libedit.el_wset == nullptr ||
      libedit.el_get == nullptr || libedit.el_wgets == nullptr || libedit.el_resize == nullptr ||
      libedit.el_wline == nullptr || libedit.history_winit == nullptr ||
      libedit.history_w == nullptr) {
    unload_libedit(libedit);
    return false;
  }
  return true;
}

}  // namespace

bool load_libedit(Libedit& libedit) {
  for (const char* name : library_names) {
    if (load_entry_points(name, libedit)) {
      return true;
    }
  }
  return false;
}

void unload_libedit(Libedit& libedit) {
  ::dlclose(libedit.library);
  libedit = {};
}

#endif
