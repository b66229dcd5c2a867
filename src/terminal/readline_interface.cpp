/*
 * Fills a Readline table with addresses found by dlopen and dlsym, or, in a build with
 * TVCHAN_WITHOUT_READLINE, reports failure without trying. Loading works on a local table and
 * copies it to the caller's only once each required name is found, so a failed load leaves the
 * caller's table as it was. Unloading closes the handle kept in that table, then resets it.
 */
#include "readline_interface.hpp"

#ifdef TVCHAN_WITHOUT_READLINE

bool load_readline(Readline& /*readline*/) {
  return false;
}

void unload_readline(Readline& readline) {
  readline = {};
}

#else

#include <dlfcn.h>

namespace {

// POSIX guarantees that dlsym's object pointer converts to a function pointer.
template <typename Pointer>
bool look_up(void* library, const char* name, Pointer& pointer) {
  // The cast takes its type from the member passed in, so nothing checks it against the library: a
  // wrong declaration in Readline still compiles. For a variable, the address is that of the
  // library's own copy, and writes through it reach Readline.
  pointer = reinterpret_cast<Pointer>(::dlsym(library, name));
  return pointer != nullptr;
}

// Each entry point and variable looked up by its own name.
#define TVCHAN_LOOK_UP(name) look_up(library, #name, readline.name)

bool look_up_all(void* library, Readline& readline) {
  // The chain stops at the first name missing, leaving later members null.
  return TVCHAN_LOOK_UP(rl_callback_handler_install) && TVCHAN_LOOK_UP(rl_callback_read_char) &&
         TVCHAN_LOOK_UP(rl_callback_handler_remove) && TVCHAN_LOOK_UP(rl_cleanup_after_signal) &&
         TVCHAN_LOOK_UP(rl_reset_after_signal) && TVCHAN_LOOK_UP(rl_prep_terminal) &&
         TVCHAN_LOOK_UP(rl_deprep_terminal) && TVCHAN_LOOK_UP(rl_resize_terminal) &&
         TVCHAN_LOOK_UP(rl_reset_screen_size) && TVCHAN_LOOK_UP(rl_forced_update_display) &&
         TVCHAN_LOOK_UP(rl_insert_text) && TVCHAN_LOOK_UP(rl_stuff_char) &&
         TVCHAN_LOOK_UP(rl_parse_and_bind) && TVCHAN_LOOK_UP(rl_bind_keyseq_in_map) &&
         TVCHAN_LOOK_UP(rl_get_keymap_by_name) && TVCHAN_LOOK_UP(rl_invoking_keyseqs_in_map) &&
         TVCHAN_LOOK_UP(rl_clear_screen) && TVCHAN_LOOK_UP(rl_refresh_line) &&
         TVCHAN_LOOK_UP(rl_variable_value) && TVCHAN_LOOK_UP(add_history) &&
         TVCHAN_LOOK_UP(stifle_history) && TVCHAN_LOOK_UP(rl_catch_signals) &&
         TVCHAN_LOOK_UP(rl_catch_sigwinch) && TVCHAN_LOOK_UP(rl_change_environment) &&
         TVCHAN_LOOK_UP(rl_instream) && TVCHAN_LOOK_UP(rl_outstream) &&
         TVCHAN_LOOK_UP(rl_readline_name) && TVCHAN_LOOK_UP(rl_getc_function) &&
         TVCHAN_LOOK_UP(rl_prep_term_function) && TVCHAN_LOOK_UP(rl_deprep_term_function) &&
         TVCHAN_LOOK_UP(rl_redisplay_function) && TVCHAN_LOOK_UP(rl_prompt) &&
         TVCHAN_LOOK_UP(rl_display_prompt) && TVCHAN_LOOK_UP(rl_line_buffer) &&
         TVCHAN_LOOK_UP(rl_end) && TVCHAN_LOOK_UP(rl_point) && TVCHAN_LOOK_UP(rl_explicit_arg) &&
         TVCHAN_LOOK_UP(rl_readline_state) && TVCHAN_LOOK_UP(rl_completion_entry_function);
}

#undef TVCHAN_LOOK_UP

}  // namespace

bool load_readline(Readline& readline) {
  // RTLD_NOW makes unresolved symbols fail here, not at a later call.
  void* const library = ::dlopen("libreadline.so.8", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return false;
  }
  Readline loaded;
  loaded.library = library;
  if (!look_up_all(library, loaded)) {
    ::dlclose(library);
    return false;
  }
  // Its absence is accepted: the member then stays null, so callers must test it before use.
  static_cast<void>(look_up(library, "rl_clear_display", loaded.rl_clear_display));
  readline = loaded;
  return true;
}

void unload_readline(Readline& readline) {
  ::dlclose(readline.library);
  // The addresses point into the closed library, so none may outlive it here.
  readline = {};
}

#endif
