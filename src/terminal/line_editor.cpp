#include "line_editor.hpp"

#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "descriptor_output.hpp"
#include "echo_terminal.hpp"
#include "fatal_report.hpp"
#include "line_drawing.hpp"
#include "os_error_detail.hpp"
#include "readline_interface.hpp"
#include "terminal_owner.hpp"
#include "typing_signals.hpp"
#include "utf8_text.hpp"

namespace {

// Enough to recall any line of a long session, few enough to cost nothing.
constexpr int history_size = 1000;

// The line being typed, for Readline's callbacks, which are C and must not be unwound
// through: given (the line, or null at the end of input), and a failure to read.
struct TypedLine {
  char* text = nullptr;
  bool done = false;
  int error = 0;
};

// What lives from one line to the next, once the editor is open.
struct EditorSession {
  Readline readline;
  // Whether the program draws the line itself (line_drawing), with the cursor movements of
  // every terminal but the dumb one; on that, Readline draws it on one row.
  bool draws_lines = false;
  // Whether a line was typed: Readline sets itself up, and reads the inputrc, at the first.
  bool typed_before = false;
  // The line last put in the history: a line typed again is not recalled twice in a row.
  std::string last_recalled;
  // What followed a line feed inside the last line the editor gave, still to be taken.
  std::string rest_of_typing;
  TypedLine typed;
};

EditorSession session;

// ---- Drawing ----

// Readline's own drawing rewrites what differs from the rows it drew, from where it believes
// the cursor is; across rows wrapped at a wide character, rows changed by a new width, and
// terminals that wrap their last column differently, that belief goes wrong. So the program
// draws the line itself, whole, from its first row (line_drawing).

// What Readline has: the question is its prompt up to its last line feed; the prompt on the
// line's row, the rest of the prompt shown (a search's or a count's, in their turn).
LineView line_now() {
  const Readline& readline = session.readline;
  // What Readline wrote itself (a bell, or the switch of bracketed paste where an inputrc
  // turns it on) waits in its stream, and goes before the drawing.
  static_cast<void>(std::fflush(*readline.rl_outstream));
  const std::string_view prompt = *readline.rl_prompt != nullptr ? *readline.rl_prompt : "";
  const std::string_view shown =
      *readline.rl_display_prompt != nullptr ? *readline.rl_display_prompt : prompt;
  const std::size_t question_end = prompt.rfind('\n');
  const std::size_t shown_start = shown.rfind('\n');
  return LineView{
      question_end == std::string_view::npos ? std::string_view{}
                                             : prompt.substr(0, question_end + 1),
      shown_start == std::string_view::npos ? shown : shown.substr(shown_start + 1),
      std::string_view(*readline.rl_line_buffer, static_cast<std::size_t>(*readline.rl_end)),
      static_cast<std::size_t>(*readline.rl_point)};
}

// Readline's own drawing, where the program does not draw the line.
rl_voidfunc_t* readline_redisplay = nullptr;

// Readline's rl_redisplay_function. Nothing is drawn once the line is taken: Readline, going
// on with a macro of several lines, begins another line behind it.
void redisplay() {
  if (session.typed.done) {
    return;
  }
  if (session.draws_lines) {
    draw_line_when_no_key_waits(line_now());
  } else {
    readline_redisplay();
  }
}

// redraw-current-line: the line drawn again where it is.
int draw_line_again(int /*count*/, int /*key*/) {
  draw_line(line_now());
  return 0;
}

// Ctrl-L, and Esc Ctrl-L: the screen scrolled off into the scrollback, the question and the
// line drawn at its top. With a count, the line is drawn again where it is.
int clear_screen_and_draw(int count, int key) {
  if (*session.readline.rl_explicit_arg != 0) {
    return draw_line_again(count, key);
  }
  draw_at_top(line_now());
  return 0;
}

// For what follows the line, such as a fatal report: the cursor at the start of a row of
// its own. A failed write spoils nothing but the look.
void go_below_line() {
  if (session.draws_lines) {
    catch_up_drawing(line_now());
    move_below_line();
  } else {
    static_cast<void>(write_all(owned_terminal(), "\r\n"));
  }
}

// Every terminal type but the dumb one, and an unknown one, moves the cursor as the
// program's drawing does.
bool moves_cursor() {
  const char* const type = std::getenv("TERM");
  return type != nullptr && *type != '\0' && std::strcmp(type, "dumb") != 0;
}

// Completion has nothing to offer, for no channel is a file name; nor does it list the
// folder's files on the screen behind the drawing's back.
char* no_completion(const char* /*text*/, int /*state*/) {
  return nullptr;
}

// Readline's own clearing of the screen, and its drawing of the line again, go by a terminal
// description that Readline does not read where the program draws, and move the cursor
// behind the drawing's back. So every key bound to them, by Readline or the user's inputrc,
// is bound to the program's own, once the inputrc has been read.
void take_over_clearing(const Readline& readline) {
  const std::array<std::pair<rl_command_func_t*, rl_command_func_t*>, 3> commands = {{
      {readline.rl_clear_screen, clear_screen_and_draw},
      {readline.rl_clear_display, clear_screen_and_draw},
      {readline.rl_refresh_line, draw_line_again},
  }};
  for (const char* name : {"emacs", "vi-insert", "vi-command"}) {
    const Keymap map = readline.rl_get_keymap_by_name(name);
    for (const auto& [theirs, ours] : commands) {
      char** const keys = map != nullptr && theirs != nullptr
                              ? readline.rl_invoking_keyseqs_in_map(theirs, map)
                              : nullptr;
      if (keys == nullptr) {
        continue;
      }
      for (char** key = keys; *key != nullptr; ++key) {
        readline.rl_bind_keyseq_in_map(*key, ours, map);
        std::free(*key);
      }
      std::free(static_cast<void*>(keys));
    }
  }
}

// ---- One line being typed ----

// Readline's line handler: called with the line, or null at the end of input. Removed here,
// before Readline would draw the prompt anew; but while a macro of several lines runs, which
// Readline goes on with in the same read, it stays, to drop the rest (unhandled, the lines
// would not be freed).
void take_line(char* text) {
  constexpr unsigned long macro_input = 0x800;  // RL_STATE_MACROINPUT
  const bool in_macro = (*session.readline.rl_readline_state & macro_input) != 0;
  if (session.typed.done) {
    std::free(text);
  } else {
    // The line read, as it is read, and the cursor on the row after it for the answer.
    if (session.draws_lines) {
      LineView line = line_now();
      line.text = text != nullptr ? text : "";
      line.point = line.text.size();
      draw_line(line);
      move_below_line();
    }
    session.typed.text = text;
    session.typed.done = true;
  }
  if (!in_macro) {
    session.readline.rl_callback_handler_remove();
  }
}

// The next byte typed, the signals acted on between two bytes (typing_signals). A failure is
// kept, and is the end of input to Readline from then on, so that the line ends and the
// failure is reported; so is the rest of a macro of several lines, once the line is given.
int next_byte() {
  TypedLine& typed = session.typed;
  unsigned char byte = 0;
  const int got = typed.error != 0 || typed.done ? 0 : read_typed_byte(byte);
  if (got == 1) {
    return byte;
  }
  if (got < 0) {
    typed.error = errno != 0 ? errno : EIO;
  }
  return EOF;
}

// Readline's way to a byte (rl_getc_function). Readline keeps the first bytes of a character
// until the rest come, and acts on a key that does not continue them as if they were not
// there: they show nowhere, and begin a character of the next line. So the bytes of a
// character are handed on only whole; those that begin one that never comes are put into
// the line as bytes, as a lone 0xFF is: shown as their values, and read, no UTF-8, as in a
// pipe. At the end of input Readline drops the line, and what is held goes with it.
int read_key_byte(std::FILE* /*stream*/) {
  const Readline& readline = session.readline;
  std::array<char, 4> held{};
  std::size_t count = 0;
  for (;;) {
    const int byte = next_byte();
    if (byte == EOF) {
      return EOF;
    }
    held[count] = static_cast<char>(byte);
    if (count > 0 && utf8_character_length({held.data(), count + 1}) < 0) {
      held[count] = '\0';
      readline.rl_insert_text(held.data());
      // Shown at once, for the byte that cut them short may begin another character.
      (*readline.rl_redisplay_function)();
      held[0] = static_cast<char>(byte);
      count = 0;
    }
    ++count;
    if (utf8_character_length({held.data(), count}) != 0) {
      for (std::size_t i = 1; i < count; ++i) {
        readline.rl_stuff_char(static_cast<unsigned char>(held[i]));
      }
      return static_cast<unsigned char>(held[0]);
    }
  }
}

// Hands Readline the keys typed until it gives the line or the end of input, the signals
// taken meanwhile (typing_signals). Returns the line typed, without its line feed, for the
// caller to free; null at the end of input. error is 0, or the error number of a failed wait
// or read, and then the cursor is below the line for the report. The terminal stays in
// Readline's modes for the next line, until the process stops or ends (terminal_owner).
char* type_line(const char* prompt, int& error) {
  const Readline& readline = session.readline;
  session.typed = TypedLine{};
  take_typing_signals();
  // The window may have changed size since the last line, when no signal of it was taken.
  if (session.typed_before && !session.draws_lines) {
    readline.rl_reset_screen_size();
  }
  const bool first_line = !std::exchange(session.typed_before, true);
  begin_drawing();
  readline.rl_callback_handler_install(prompt, take_line);
  if (first_line && session.draws_lines) {
    take_over_clearing(readline);
  }
  while (!session.typed.done) {
    readline.rl_callback_read_char();
  }
  error = session.typed.error;
  if (error != 0) {
    go_below_line();
  }
  // Removed already, but where a macro ended the line.
  readline.rl_callback_handler_remove();
  give_back_typing_signals();
  return std::exchange(session.typed.text, nullptr);
}

// ---- Setting up ----

// Readline's way out of its modes as each line ends: the terminal is held until the process
// stops or ends (terminal_owner). Its way in is the owner's take_terminal_for_line.
void keep_terminal() {}

// The program reads UTF-8 whatever the locale, and so must the editor, which takes from the
// C library's character type which characters are printable and how wide. C.UTF-8 gives
// every session the same answers; else the environment's locale, if it is UTF-8; else the
// editor is handed bytes. Returns the locale's name, or null.
const char* choose_utf8_locale() {
  for (const char* name : {"C.UTF-8", "C.utf8", ""}) {
    if (const char* chosen = std::setlocale(LC_CTYPE, name);
        chosen != nullptr && std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0) {
      return chosen;
    }
  }
  static_cast<void>(std::setlocale(LC_CTYPE, "C"));
  return nullptr;
}

// Readline sets the C library's character type itself, at every line, from the environment
// (LC_ALL, LC_CTYPE, LANG), so the one chosen is put there, where Readline looks first. The
// process starts no other program.
void point_readline_at_locale(const char* name) {
  const char* const all = std::getenv("LC_ALL");
  static_cast<void>(::setenv(all != nullptr && *all != '\0' ? "LC_ALL" : "LC_CTYPE", name, 1));
}

// Settings and keys given before Readline reads the user's inputrc, which may change them:
// - a paste of several lines read line by line, each answered in turn, as typed;
// - no completion of file names, which are no channels: Tab is typed as any other key;
// - Home, End, Delete and Insert (which switches to overwriting and back) in the encodings
//   terminals send them, besides those Readline binds itself;
// - any other key's escape sequence, such as PageUp's or F5's, read whole and dropped rather
//   than typed into the line: those that start as xterm's (ESC [), as the Linux console's
//   F1 to F5 (ESC [ [) and as rxvt's keys with Alt (ESC ESC [). Readline keeps its own
//   bindings of longer sequences under each, such as the arrows'.
constexpr std::array<std::string_view, 11> default_settings = {
    "set enable-bracketed-paste off", "set disable-completion on",
    "\"\\e[1~\": beginning-of-line",  "\"\\e[7~\": beginning-of-line",
    "\"\\e[4~\": end-of-line",        "\"\\e[8~\": end-of-line",
    "\"\\e[3~\": delete-char",        "\"\\e[2~\": overwrite-mode",
    "\"\\e[\": skip-csi-sequence",    "\"\\e[[\": skip-csi-sequence",
    "\"\\e\\e[\": skip-csi-sequence"};

void give_setting(const Readline& readline, std::string_view setting) {
  // Readline writes into the line it parses.
  std::array<char, 64> line{};
  setting.copy(line.data(), line.size() - 1);
  readline.rl_parse_and_bind(line.data());
}

void give_default_settings(const Readline& readline) {
  for (const std::string_view setting : default_settings) {
    give_setting(readline, setting);
  }
  // Readline rings its bell on standard error, which carries nothing but the fatal report
  // where it is not the terminal.
  if (::isatty(STDERR_FILENO) != 1) {
    give_setting(readline, "set bell-style none");
  }
}

// Takes what follows the first line feed of session.rest_of_typing as the next line.
void take_rest_of_typing(std::string& line) {
  std::string& rest = session.rest_of_typing;
  const std::size_t line_feed = rest.find('\n');
  const std::size_t end = line_feed == std::string::npos ? rest.size() : line_feed + 1;
  line.append(rest, 0, end);
  rest.erase(0, end);
}

void recall_later(const char* text) {
  // Only lines with something on them are worth recalling.
  if (*text != '\0' && session.last_recalled != text) {
    session.readline.add_history(text);
    session.last_recalled = text;
  }
}

struct FreeText {
  void operator()(char* text) const { std::free(text); }
};

// Memory that Readline cannot have: the terminal given back, then the report of a line that
// could not be read. No allocation on the way.
[[noreturn]] void end_for_want_of_memory() {
  if (line_being_typed()) {
    leave_terminal();
    go_below_line();
  }
  std::array<char, error_detail_capacity> detail;
  fatal_report("Failed to read line", describe_read_error(ENOMEM, detail));
}

}  // namespace

bool switch_to_editor_modes(int meta_flag) {
  session.readline.rl_prep_terminal(meta_flag);
  const char* const setting = session.readline.rl_variable_value("enable-bracketed-paste");
  return setting != nullptr && std::strcmp(setting, "on") == 0;
}

// Readline switches bracketed paste off in its stream.
void switch_to_shell_modes() {
  session.readline.rl_deprep_terminal();
  static_cast<void>(std::fflush(*session.readline.rl_outstream));
}

void leave_terminal() {
  if (session.draws_lines) {
    catch_up_drawing(line_now());
    move_to_line_end();
  }
  session.readline.rl_cleanup_after_signal();
  give_terminal_back();
}

// The shell has put its own modes on the terminal (the owner has Readline give it back first,
// where it did not), the cursor at the start of a row of its own, and the window may have a
// new size.
void come_back_to_terminal() {
  const Readline& readline = session.readline;
  readline.rl_reset_after_signal();
  // A failed write spoils nothing but the look.
  static_cast<void>(write_all(owned_terminal(), "\r"));
  if (session.draws_lines) {
    draw_anew_from_cursor();
    draw_line(line_now());
  } else {
    readline.rl_reset_screen_size();
    readline.rl_forced_update_display();
  }
}

void fit_new_size() {
  if (session.draws_lines) {
    draw_line(line_now(), true);
  } else {
    session.readline.rl_resize_terminal();
  }
}

// Readline asks for memory through xmalloc and xrealloc, and when they fail it ends the
// process with a message of its own and status 2, the terminal left in its modes. The
// program's own are exported (see the build's list), so the library calls these instead.
extern "C" void* xrealloc(void* pointer, std::size_t size);
extern "C" void* xmalloc(std::size_t size);

extern "C" void* xrealloc(void* pointer, std::size_t size) {
  void* const memory = pointer != nullptr ? std::realloc(pointer, size) : std::malloc(size);
  if (memory == nullptr && size != 0) {
    end_for_want_of_memory();
  }
  return memory;
}

extern "C" void* xmalloc(std::size_t size) {
  return xrealloc(nullptr, size);
}

bool open_line_editor() {
  Readline readline;
  if (!load_readline(readline)) {
    return false;
  }
  const int terminal = open_echo_terminal();
  // Streams of its own on the terminal, rather than the C library's stdin and stdout:
  // naming those would copy them into the program and export them from it.
  std::FILE* const input = terminal >= 0 ? ::fdopen(STDIN_FILENO, "r") : nullptr;
  std::FILE* const output = input != nullptr ? ::fdopen(terminal, "w") : nullptr;
  if (output == nullptr) {
    // The streams are left, unused: closing one would close its descriptor.
    unload_readline(readline);
    return false;
  }
  if (const char* const locale = choose_utf8_locale(); locale != nullptr) {
    point_readline_at_locale(locale);
  }
  *readline.rl_instream = input;
  *readline.rl_outstream = output;
  *readline.rl_readline_name = "tvchan";
  // Signals are the program's own (typing_signals), acted on between two keys.
  *readline.rl_catch_signals = 0;
  *readline.rl_catch_sigwinch = 0;
  // Nor does the window's size go into the environment.
  *readline.rl_change_environment = 0;
  *readline.rl_getc_function = read_key_byte;
  *readline.rl_prep_term_function = take_terminal_for_line;
  *readline.rl_deprep_term_function = keep_terminal;
  give_default_settings(readline);
  session.draws_lines = moves_cursor();
  readline_redisplay = *readline.rl_redisplay_function;
  *readline.rl_redisplay_function = redisplay;
  if (session.draws_lines) {
    *readline.rl_completion_entry_function = no_completion;
  }
  readline.stifle_history(history_size);
  session.readline = readline;
  own_terminal(terminal);
  catch_leaving_signals();
  return true;
}

bool line_editor_draws_on_standard_output() {
  return owned_terminal() == STDOUT_FILENO;
}

int read_edited_line(std::string& line, std::string_view question) {
  if (!session.rest_of_typing.empty()) {
    // A line the editor gave already, after a line feed: its question is written as a
    // line of its own.
    if (!question.empty()) {
      std::string asked(question);
      asked += '\n';
      static_cast<void>(write_all(owned_terminal(), asked));
    }
    take_rest_of_typing(line);
    return 0;
  }
  std::string prompt(question);
  if (!prompt.empty()) {
    prompt += '\n';
  }
  // A job in the background waits for the terminal, as a read of it would; where it can
  // never have it, the read fails.
  if (const int error = wait_until_in_foreground(); error != 0) {
    return error;
  }
  int error = 0;
  const std::unique_ptr<char, FreeText> text(type_line(prompt.c_str(), error));
  if (error != 0) {
    return error;
  }
  if (text == nullptr) {
    return 0;
  }
  recall_later(text.get());
  session.rest_of_typing = text.get();
  session.rest_of_typing += '\n';
  take_rest_of_typing(line);
  return 0;
}
