/*
 * Finds libedit at run time: load_libedit opens the library and fills a table of its functions,
 * through which the line editor calls it, and unload_libedit closes it and empties the table.
 */
#include "libedit_interface.hpp"

#include <dlfcn.h>

namespace {

template <typename Function>
Function entry_point(void* library, const char* name) {
  // POSIX guarantees that dlsym's object pointer converts to a function pointer.
  return reinterpret_cast<Function>(::dlsym(library, name));
}

}  // namespace

bool load_libedit(Libedit& libedit) {
  // RTLD_NOW makes an unresolved function fail here, not at a later call.
  void* const library = ::dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return false;
  }
  // Values go by position; el_set and el_wset share a type, so swapping them would still compile.
  libedit = {library,
             entry_point<el_init_t>(library, "el_init"),
             entry_point<el_set_t>(library, "el_set"),
             entry_point<el_set_t>(library, "el_wset"),
             entry_point<el_wgets_t>(library, "el_wgets"),
             entry_point<el_resize_t>(library, "el_resize"),
             entry_point<history_winit_t>(library, "history_winit"),
             entry_point<history_w_t>(library, "history_w")};
  if (libedit.el_init == nullptr || libedit.el_set == nullptr || libedit.el_wset == nullptr ||
      libedit.el_wgets == nullptr || libedit.el_resize == nullptr ||
      libedit.history_winit == nullptr || libedit.history_w == nullptr) {
    unload_libedit(libedit);
    return false;
  }
  return true;
}

void unload_libedit(Libedit& libedit) {
  ::dlclose(libedit.library);
  // The old pointers may now lead into unmapped code.
  libedit = {};
}
