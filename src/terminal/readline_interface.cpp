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
  pointer = reinterpret_cast<Pointer>(::dlsym(library, name));
  return pointer != nullptr;
}

bool look_up_all(void* library, Readline& readline) {
  return look_up(library, "rl_callback_handler_install", readline.rl_callback_handler_install) &&
         look_up(library, "rl_callback_read_char", readline.rl_callback_read_char) &&
         look_up(library, "rl_callback_handler_remove", readline.rl_callback_handler_remove) &&
         look_up(library, "rl_cleanup_after_signal", readline.rl_cleanup_after_signal) &&
         look_up(library, "rl_reset_after_signal", readline.rl_reset_after_signal) &&
         look_up(library, "rl_prep_terminal", readline.rl_prep_terminal) &&
         look_up(library, "rl_deprep_terminal", readline.rl_deprep_terminal) &&
         look_up(library, "rl_resize_terminal", readline.rl_resize_terminal) &&
         look_up(library, "rl_reset_screen_size", readline.rl_reset_screen_size) &&
         look_up(library, "rl_forced_update_display", readline.rl_forced_update_display) &&
         look_up(library, "rl_insert_text", readline.rl_insert_text) &&
         look_up(library, "rl_stuff_char", readline.rl_stuff_char) &&
         look_up(library, "rl_parse_and_bind", readline.rl_parse_and_bind) &&
         look_up(library, "rl_bind_keyseq_in_map", readline.rl_bind_keyseq_in_map) &&
         look_up(library, "rl_get_keymap_by_name", readline.rl_get_keymap_by_name) &&
         look_up(library, "rl_invoking_keyseqs_in_map", readline.rl_invoking_keyseqs_in_map) &&
         look_up(library, "rl_clear_screen", readline.rl_clear_screen) &&
         look_up(library, "rl_refresh_line", readline.rl_refresh_line) &&
         look_up(library, "rl_variable_value", readline.rl_variable_value) &&
         look_up(library, "add_history", readline.add_history) &&
         look_up(library, "stifle_history", readline.stifle_history) &&
         look_up(library, "rl_catch_signals", readline.rl_catch_signals) &&
         look_up(library, "rl_catch_sigwinch", readline.rl_catch_sigwinch) &&
         look_up(library, "rl_change_environment", readline.rl_change_environment) &&
         look_up(library, "rl_instream", readline.rl_instream) &&
         look_up(library, "rl_outstream", readline.rl_outstream) &&
         look_up(library, "rl_readline_name", readline.rl_readline_name) &&
         look_up(library, "rl_getc_function", readline.rl_getc_function) &&
         look_up(library, "rl_prep_term_function", readline.rl_prep_term_function) &&
         look_up(library, "rl_deprep_term_function", readline.rl_deprep_term_function) &&
         look_up(library, "rl_redisplay_function", readline.rl_redisplay_function) &&
         look_up(library, "rl_prompt", readline.rl_prompt) &&
         look_up(library, "rl_display_prompt", readline.rl_display_prompt) &&
         look_up(library, "rl_line_buffer", readline.rl_line_buffer) &&
         look_up(library, "rl_end", readline.rl_end) &&
         look_up(library, "rl_point", readline.rl_point) &&
         look_up(library, "rl_explicit_arg", readline.rl_explicit_arg) &&
         look_up(library, "rl_readline_state", readline.rl_readline_state) &&
         look_up(library, "rl_completion_entry_function", readline.rl_completion_entry_function);
}

}  // namespace

bool load_readline(Readline& readline) {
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
  static_cast<void>(look_up(library, "rl_clear_display", loaded.rl_clear_display));
  readline = loaded;
  return true;
}

void unload_readline(Readline& readline) {
  ::dlclose(readline.library);
  readline = {};
}

#endif
