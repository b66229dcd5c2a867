#include "line_editor.hpp"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "character_bridge.hpp"
#include "descriptor_output.hpp"
#include "echo_terminal.hpp"
#include "key_sequences.hpp"
#include "libedit_interface.hpp"
#include "line_layout.hpp"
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

// ---- Characters in ----

// Bytes read from the terminal and not yet handed to the editor, the next first: those after
// the first of a sequence that turned out to be no character the editor is handed, each to
// be looked at again, and the rest of a key whose Esc the editor was just handed.
std::string unread_bytes;

void unread(std::string_view bytes) {
  unread_bytes.insert(0, bytes);
}

// The terminal's own keys, as its terminfo entry gives them, which libedit binds (the
// arrows, Home, End and Delete).
std::vector<std::string> terminal_keys;

// The error number of the last failed read of the terminal in this line, 0 if none, since
// libedit may leave errno to what it did after.
int read_error = 0;

int next_byte(unsigned char& byte) {
  if (unread_bytes.empty()) {
    const int got = read_typed_byte(byte);
    if (got < 0) {
      read_error = errno;
    }
    return got;
  }
  byte = static_cast<unsigned char>(unread_bytes.front());
  unread_bytes.erase(0, 1);
  return 1;
}

enum class EscapeKey { handed, dropped, ended };

// Reads on, after an Esc, to the end of the key it begins. The Esc of a control sequence the
// editor has a binding for is handed to it, and the rest of the sequence read next; any
// other control sequence is dropped whole (the tail of one would insert characters no one
// typed), and so is one cut short by a byte no sequence takes, or by the end of input
// (got then tells which). An Esc before any other key goes as itself, for the meta
// bindings such as Esc b.
EscapeKey read_escape_key(int& got) {
  std::string sequence(1, static_cast<char>(escape_byte));
  KeySequenceScan scan{};
  for (;;) {
    unsigned char byte = 0;
    got = next_byte(byte);
    if (got <= 0) {
      return EscapeKey::ended;
    }
    switch (scan_key_byte(scan, byte)) {
      case KeySequenceStep::incomplete:
        sequence += static_cast<char>(byte);
        break;
      case KeySequenceStep::whole:
        sequence += static_cast<char>(byte);
        if (!has_key_binding(sequence, terminal_keys)) {
          return EscapeKey::dropped;
        }
        unread(std::string_view(sequence).substr(1));
        return EscapeKey::handed;
      case KeySequenceStep::broken:
        unread(std::string(1, static_cast<char>(byte)));
        return EscapeKey::dropped;
      case KeySequenceStep::lone_escape:
        unread(std::string_view(sequence).substr(1));
        unread_bytes.insert(sequence.size() - 1, 1, static_cast<char>(byte));
        return EscapeKey::handed;
    }
  }
}

// The next character typed, with the result of el_rfunc_t.
int read_typed_character(wchar_t& character) {
  std::string bytes;
  for (;;) {
    unsigned char byte = 0;
    int got = next_byte(byte);
    if (got > 0 && byte == escape_byte && bytes.empty()) {
      const EscapeKey key = read_escape_key(got);
      if (key == EscapeKey::dropped) {
        continue;
      }
      if (key == EscapeKey::handed) {
        character = static_cast<wchar_t>(escape_byte);
        return 1;
      }
    }
    if (got <= 0 && bytes.empty()) {
      return got;
    }
    if (got > 0) {
      bytes += static_cast<char>(byte);
    }
    // The end of input or a failure cuts a character short: its bytes go as bytes.
    const EditorCharacter made = editor_character(bytes, line_editor.utf8, got <= 0);
    if (made.length != 0) {
      unread(std::string_view(bytes).substr(made.length));
      character = made.character;
      return 1;
    }
  }
}

// ---- A line feed at the end of the line ----
//
// libedit draws a line feed put at the end of the line (Ctrl-V Enter) as a character of the
// row it ends, while the terminal goes to the next row: from then on libedit draws the line
// a row off where the screen has it. So the line is drawn anew at once, before the next key.
// The editor is first handed Ctrl-A, which moves the cursor up as many rows as libedit
// counts, to one row below the start of the line; from one row up, the rest of the screen
// is cleared and the line drawn whole, and Ctrl-E takes the cursor back to the end.
enum class LineFeedRedraw { none, quoting, line_feed_quoted, at_start };
LineFeedRedraw line_feed_redraw = LineFeedRedraw::none;

constexpr wchar_t ctrl_a = 0x01;
constexpr wchar_t ctrl_e = 0x05;
constexpr wchar_t ctrl_v = 0x16;

// Follows the characters handed to the editor for a line feed that Ctrl-V quotes.
void note_handed(wchar_t character) {
  if (line_feed_redraw == LineFeedRedraw::quoting) {
    line_feed_redraw = character == L'\n' ? LineFeedRedraw::line_feed_quoted : LineFeedRedraw::none;
  } else if (character == ctrl_v) {
    line_feed_redraw = LineFeedRedraw::quoting;
  }
}

// True, with the character to hand the editor before the next key, while the line is drawn
// anew after a line feed put at its end.
bool redraw_after_line_feed(wchar_t& character) {
  const Libedit& libedit = line_editor.libedit;
  if (line_feed_redraw == LineFeedRedraw::line_feed_quoted) {
    const LineInfoW* const line = libedit.el_wline(line_editor.editor);
    if (line->cursor == line->lastchar && line->cursor != line->buffer &&
        line->cursor[-1] == L'\n') {
      line_feed_redraw = LineFeedRedraw::at_start;
      character = ctrl_a;
      return true;
    }
  } else if (line_feed_redraw == LineFeedRedraw::at_start) {
    libedit.el_set(line_editor.editor, el_echotc, "up", static_cast<const char*>(nullptr));
    libedit.el_set(line_editor.editor, el_echotc, "cd", static_cast<const char*>(nullptr));
    libedit.el_set(line_editor.editor, el_refresh);
    line_feed_redraw = LineFeedRedraw::none;
    character = ctrl_e;
    return true;
  }
  if (line_feed_redraw != LineFeedRedraw::quoting) {
    line_feed_redraw = LineFeedRedraw::none;
  }
  return false;
}

// ---- The row of the cursor, with wide characters ----
//
// When libedit has written the rest of a line anew down to the next row, it moves the
// cursor back up, keeping its column, and from there rewrites the characters up to the
// cursor's place. If that column falls inside a wide character, it writes them a column
// early, over the wide character, and leaves the cursor a column short. So, once the keys
// typed so far are all taken, the row the cursor is on is written again from its start to
// the cursor, as libedit has it: the screen and the cursor are then where libedit counts
// them, and nothing changes where they were already.

// Set between the Esc x of libedit's extended command and the end of the line, while the
// cursor is on the command's own prompt.
bool in_extended_command = false;
// The character handed to the editor before, to tell Esc x.
wchar_t last_handed = 0;

bool input_waiting() {
  pollfd ready{STDIN_FILENO, POLLIN, 0};
  return !unread_bytes.empty() || ::poll(&ready, 1, 0) > 0;
}

int window_columns() {
  int columns = 0;
  if (line_editor.libedit.el_get(line_editor.editor, el_gettc, "co", &columns) != 0) {
    return 0;
  }
  return columns;
}

// Writes the cursor's row again up to the cursor, on a line with wide characters and no
// escapes, once no key typed waits.
void redraw_cursor_row() {
  const LineInfoW* const line = line_editor.libedit.el_wline(line_editor.editor);
  const std::wstring_view text(line->buffer,
                               static_cast<std::size_t>(line->lastchar - line->buffer));
  std::vector<int> widths;
  bool wide = false;
  for (const wchar_t character : text) {
    const int width = character == L'\n' ? line_feed_width : ::wcwidth(character);
    if (width < 1 && character != L'\n') {
      // Shown as an escape, which takes other columns than the character.
      return;
    }
    wide = wide || width > 1;
    widths.push_back(width);
  }
  if (!wide || input_waiting()) {
    return;
  }
  const int columns = window_columns();
  if (columns <= 0) {
    return;
  }
  const auto cursor = static_cast<std::size_t>(line->cursor - line->buffer);
  const std::size_t start = cursor_row_start(widths, cursor, columns);
  std::string row = "\r";
  if (!append_typed_bytes(text.substr(start, cursor - start), row)) {
    return;
  }
  // A failed write spoils nothing but the look.
  static_cast<void>(write_all(line_editor.terminal, row));
}

// Hands the editor the next character typed (el_rfunc_t).
int read_character(EditLine* /*editor*/, wchar_t* character) {
  if (redraw_after_line_feed(*character)) {
    return 1;
  }
  if (!in_extended_command && line_editor.utf8) {
    redraw_cursor_row();
  }
  const int got = read_typed_character(*character);
  if (got == 1) {
    note_handed(*character);
    in_extended_command = in_extended_command || (last_handed == escape_byte &&
                                                  (*character == L'x' || *character == L'X'));
    last_handed = *character;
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
// terminfo entry, to libedit's bindings, and notes the terminal's own keys, which libedit
// bound already.
void add_key_bindings(const Libedit& libedit, EditLine* editor) {
  for (const KeyBinding& binding : added_key_bindings()) {
    libedit.el_set(editor, el_bind, binding.sequence, binding.function,
                   static_cast<const char*>(nullptr));
  }
  // The cursor keys, Home, End and Delete, as libedit takes them from the terminal.
  for (const char* capability : {"kl", "kr", "ku", "kd", "kh", "@7", "kD"}) {
    const char* keys = nullptr;
    if (libedit.el_get(editor, el_gettc, capability, &keys) == 0 && keys != nullptr &&
        *keys != '\0') {
      terminal_keys.emplace_back(keys);
    }
  }
}

// libedit inserts and deletes characters in a row with the terminal's insert and delete
// capabilities, which shift columns, not characters: with wide characters on the row, or
// one wrapping at its end, the screen then shows another line than the one read. Without
// them, it writes the rest of the line anew from the change, which it draws right.
void draw_by_rewriting(const Libedit& libedit, EditLine* editor) {
  for (const char* capability : {"im", "ic", "IC", "dc", "DC"}) {
    libedit.el_set(editor, el_settc, capability, "", static_cast<const char*>(nullptr));
  }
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
  add_key_bindings(libedit, editor);
  draw_by_rewriting(libedit, editor);
  // Signals are the program's own (typing_signals), not libedit's: its handlers would be
  // spent by the first suspend or resize of a line.
  libedit.el_set(editor, el_getcfn, static_cast<read_character_t>(read_character));
  libedit.el_wset(editor, el_hist, libedit.history_w, history);
  line_editor = {libedit, editor, history, terminal, utf8};
  return true;
}

int read_edited_line(std::string& line) {
  // A line feed inside the line the editor gives (Ctrl-V Enter puts one there, which the
  // editor shows as the end of a row) ends a line, as in a pipe: what follows it is the
  // next line.
  static std::string rest_of_typing;
  if (rest_of_typing.empty()) {
    take_typing_signals(typing_terminal);
    read_error = 0;
    line_feed_redraw = LineFeedRedraw::none;
    in_extended_command = false;
    last_handed = 0;
    int count = 0;
    const wchar_t* const typed = line_editor.libedit.el_wgets(line_editor.editor, &count);
    const int error = read_error != 0 ? read_error : errno;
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
