// GNU Readline's entry points and settings that the line editor uses, looked up at run time:
// the program builds without Readline's headers, and runs without it, reading plain lines.
#pragma once

#include <cstdio>

// Readline's own types, as its manual gives them.
using rl_vcpfunc_t = void(char*);
using rl_getc_func_t = int(std::FILE*);
using rl_voidfunc_t = void();
using rl_vintfunc_t = void(int);
using rl_command_func_t = int(int count, int key);
using rl_compentry_func_t = char*(const char* text, int state);
// A table of key bindings; the program only hands it back to Readline.
using Keymap = void*;

struct Readline {
  void* library = nullptr;

  // The callback interface: the program waits for keys itself and hands Readline each one.
  void (*rl_callback_handler_install)(const char* prompt, rl_vcpfunc_t* handler) = nullptr;
  void (*rl_callback_read_char)() = nullptr;
  void (*rl_callback_handler_remove)() = nullptr;

  // For a program that handles signals itself, as Readline's manual describes.
  void (*rl_cleanup_after_signal)() = nullptr;
  void (*rl_reset_after_signal)() = nullptr;
  void (*rl_prep_terminal)(int meta_flag) = nullptr;
  void (*rl_deprep_terminal)() = nullptr;
  void (*rl_resize_terminal)() = nullptr;
  void (*rl_reset_screen_size)() = nullptr;
  int (*rl_forced_update_display)() = nullptr;

  // Text put into the line at the point as it stands, past Readline's reading of keys; keys
  // put before those still to be read.
  int (*rl_insert_text)(const char* text) = nullptr;
  int (*rl_stuff_char)(int key) = nullptr;

  // A setting or a key binding, given as a line of an inputrc file.
  int (*rl_parse_and_bind)(char* line) = nullptr;
  int (*rl_bind_keyseq_in_map)(const char* keys, rl_command_func_t* function, Keymap map) = nullptr;
  Keymap (*rl_get_keymap_by_name)(const char* name) = nullptr;
  // The keys bound to function in map, each as an inputrc names it; the list and each
  // name are for the caller to free.
  char** (*rl_invoking_keyseqs_in_map)(rl_command_func_t* function, Keymap map) = nullptr;
  // Commands that clear the screen or draw the line again.
  rl_command_func_t* rl_clear_screen = nullptr;
  rl_command_func_t* rl_refresh_line = nullptr;
  // Since Readline 8.1; null where the library has none.
  rl_command_func_t* rl_clear_display = nullptr;

  // A setting's value, as an inputrc would set it ("on" or "off" for a switch).
  const char* (*rl_variable_value)(const char* name) = nullptr;

  // The history of the session, in memory only.
  void (*add_history)(const char* line) = nullptr;
  void (*stifle_history)(int size) = nullptr;

  // Readline's variables.
  int* rl_catch_signals = nullptr;
  int* rl_catch_sigwinch = nullptr;
  int* rl_change_environment = nullptr;
  std::FILE** rl_instream = nullptr;
  std::FILE** rl_outstream = nullptr;
  const char** rl_readline_name = nullptr;
  rl_getc_func_t** rl_getc_function = nullptr;
  // How Readline takes the terminal into its modes as a line begins, and gives it back as
  // the line ends.
  rl_vintfunc_t** rl_prep_term_function = nullptr;
  rl_voidfunc_t** rl_deprep_term_function = nullptr;
  // The drawing of the line, and what it draws: the prompt given, the one shown (another
  // while a search or a count is typed), the line and the point in it.
  rl_voidfunc_t** rl_redisplay_function = nullptr;
  char** rl_prompt = nullptr;
  char** rl_display_prompt = nullptr;
  char** rl_line_buffer = nullptr;
  int* rl_end = nullptr;
  int* rl_point = nullptr;
  // Whether a count was typed before the key now acted on.
  int* rl_explicit_arg = nullptr;
  // What Readline is doing, RL_STATE_MACROINPUT among it.
  unsigned long* rl_readline_state = nullptr;
  // Where completion finds its candidates.
  rl_compentry_func_t** rl_completion_entry_function = nullptr;
};

// Loads libreadline.so.8 and looks up all of the above. False, with nothing loaded, when any
// is missing, or when the program is linked statically (TVCHAN_WITHOUT_READLINE): Readline
// would bring in a second C library, with a locale of its own.
bool load_readline(Readline& readline);

// Unloads what load_readline loaded.
void unload_readline(Readline& readline);
