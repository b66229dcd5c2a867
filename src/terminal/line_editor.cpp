#include "line_editor.hpp"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "character_bridge.hpp"
#include "descriptor_output.hpp"
#include "echo_terminal.hpp"
#include "key_sequences.hpp"
#include "libedit_interface.hpp"
#include "line_drawing.hpp"
#include "typed_keys.hpp"
#include "typing_signals.hpp"

namespace {

// Enough to recall any line of a long session, few enough to cost nothing.
constexpr int history_size = 1000;

struct LineEditor {
  Libedit libedit;
  EditLine* editor = nullptr;
  HistoryW* history = nullptr;
  // Where the editor echoes: the terminal of standard input.
  int terminal = -1;
  // Whether the C library's character type is UTF-8, so that the editor can be handed
  // characters rather than bytes.
  bool utf8 = false;
};

LineEditor line_editor;

char* no_prompt(EditLine* /*editor*/) {
  // The program writes its prompt as a line of its own, before the editor starts.
  static char empty[] = "";
  return empty;
}

// ---- The terminal, for the signals of a line being typed ----

void give_back_terminal() {
  line_editor.libedit.el_set(line_editor.editor, el_prep_term, 0);
}

void take_back_terminal() {
  line_editor.libedit.el_set(line_editor.editor, el_prep_term, 1);
}

// Draws the line again, for the window's size now, from the start of the terminal's line:
// after a resume the shell has left the cursor on a line of its own, and after a resize the
// old drawing was made for another width. A failed write spoils nothing but the look.
void show_line_again() {
  line_editor.libedit.el_resize(line_editor.editor);
  static_cast<void>(write_all(line_editor.terminal, "\r"));
  line_editor.libedit.el_set(line_editor.editor, el_refresh);
}

constexpr TypingTerminal typing_terminal{give_back_terminal, take_back_terminal, show_line_again};

// The editor as its drawing is mended.
DrawnEditor drawn_editor() {
  return {&line_editor.libedit, line_editor.editor, line_editor.terminal, line_editor.utf8};
}

// Hands the editor the next character typed (el_rfunc_t), after mending what it drew.
int read_character(EditLine* /*editor*/, wchar_t* character) {
  if (mend_drawing(drawn_editor(), *character)) {
    return 1;
  }
  const int got = read_typed_character(*character);
  if (got == 1) {
    note_handed_character(*character);
  }
  return got;
}

// ---- Setting up ----

// libedit's own messages, such as the one for a terminal type without a terminfo entry,
// would be lines on standard error that are no fatal report; they go nowhere instead.
ssize_t discard(void* /*cookie*/, const char* /*bytes*/, std::size_t size) {
  return static_cast<ssize_t>(size);
}

std::FILE* discarding_stream() {
  const cookie_io_functions_t functions{nullptr, discard, nullptr, nullptr};
  return ::fopencookie(nullptr, "w", functions);
}

// The program reads UTF-8 whatever the locale, and so must the editor: it takes from the
// C library's character type which characters are printable and how many columns each
// takes, and which keys insert themselves when it is set up. C.UTF-8 gives every session
// the same answers; the environment's locale stands in where C.UTF-8 is not installed, if
// it is UTF-8. Without any, the editor is handed bytes. Numbers are read and written the
// same in every locale.
bool use_utf8_characters() {
  for (const char* name : {"C.UTF-8", "C.utf8", ""}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr &&
        std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0) {
      return true;
    }
  }
  static_cast<void>(std::setlocale(LC_CTYPE, "C"));
  return false;
}

// Binds the editing keys in the encodings terminals send besides those of the terminal's
// terminfo entry, to libedit's bindings. Returns the terminal's own keys, which libedit
// bound already.
std::vector<std::string> add_key_bindings(const Libedit& libedit, EditLine* editor) {
  for (const KeyBinding& binding : added_key_bindings()) {
    libedit.el_set(editor, el_bind, binding.sequence, binding.function,
                   static_cast<const char*>(nullptr));
  }
  // The cursor keys, Home, End and Delete, as libedit takes them from the terminal.
  std::vector<std::string> terminal_keys;
  for (const char* capability : {"kl", "kr", "ku", "kd", "kh", "@7", "kD"}) {
    const char* keys = nullptr;
    if (libedit.el_get(editor, el_gettc, capability, &keys) == 0 && keys != nullptr &&
        *keys != '\0') {
      terminal_keys.emplace_back(keys);
    }
  }
  return terminal_keys;
}

}  // namespace

bool open_line_editor() {
  Libedit libedit;
  if (!load_libedit(libedit)) {
    return false;
  }
  const int terminal = open_echo_terminal();
  if (terminal < 0) {
    unload_libedit(libedit);
    return false;
  }
  const bool utf8 = use_utf8_characters();
  // No el_source: the editor reads no ~/.editrc, and nothing but the terminal's terminfo
  // entry is read on its behalf.
  // Streams of its own on the terminal, rather than the C library's stdin and stdout:
  // naming those would copy them into the program and export them from it.
  std::FILE* const input = ::fdopen(STDIN_FILENO, "r");
  std::FILE* const output = ::fdopen(terminal, "w");
  std::FILE* const messages = discarding_stream();
  EditLine* const editor = input != nullptr && output != nullptr && messages != nullptr
                               ? libedit.el_init("tvchan", input, output, messages)
                               : nullptr;
  HistoryW* const history = editor != nullptr ? libedit.history_winit() : nullptr;
  if (history == nullptr) {
    // Out of memory: what was made is left, unused, and lines are read plain.
    return false;
  }
  HistEventW event{};
  libedit.history_w(history, &event, h_setsize, history_size);
  libedit.history_w(history, &event, h_setunique, 1);
  libedit.el_set(editor, el_prompt, static_cast<prompt_t>(no_prompt));
  libedit.el_set(editor, el_editor, "emacs");
  set_up_typed_keys(utf8, add_key_bindings(libedit, editor));
  // Signals are the program's own (typing_signals), not libedit's: its handlers would be
  // spent by the first suspend or resize of a line.
  libedit.el_set(editor, el_getcfn, static_cast<read_character_t>(read_character));
  libedit.el_wset(editor, el_hist, libedit.history_w, history);
  line_editor = {libedit, editor, history, terminal, utf8};
  draw_by_rewriting(drawn_editor());
  return true;
}

int read_edited_line(std::string& line) {
  // A line feed inside the line the editor gives (Ctrl-V Enter puts one there, which the
  // editor shows as the end of a row) ends a line, as in a pipe: what follows it is the
  // next line.
  static std::string rest_of_typing;
  if (rest_of_typing.empty()) {
    take_typing_signals(typing_terminal);
    begin_typed_line();
    begin_drawn_line();
    int count = 0;
    const wchar_t* const typed = line_editor.libedit.el_wgets(line_editor.editor, &count);
    const int error = typed_read_error() != 0 ? typed_read_error() : errno;
    give_back_typing_signals();
    if (typed == nullptr || count <= 0) {
      if (count == 0) {
        // libedit echoes the Ctrl-D as "^D" and leaves the cursor after it; back at the
        // start of the line, the fatal report that follows covers it, and the screen shows
        // what plain reading shows. A failed write here spoils nothing but the look.
        static_cast<void>(write_all(line_editor.terminal, "\r"));
        return 0;
      }
      return error != 0 ? error : EIO;
    }
    const std::wstring_view text(typed, static_cast<std::size_t>(count));
    // Only lines with something on them are worth recalling.
    if (text != L"\n") {
      HistEventW event{};
      line_editor.libedit.history_w(line_editor.history, &event, h_enter, typed);
    }
    if (!append_typed_bytes(text, rest_of_typing)) {
      rest_of_typing.clear();
      return EILSEQ;
    }
  }
  const std::size_t line_feed = rest_of_typing.find('\n');
  const std::size_t end = line_feed == std::string::npos ? rest_of_typing.size() : line_feed + 1;
  line.append(rest_of_typing, 0, end);
  rest_of_typing.erase(0, end);
  return 0;
}
