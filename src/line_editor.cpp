#include "line_editor.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

#include "line_output.hpp"

namespace {

// libedit's entry points, with the C signatures of its <histedit.h>. They are declared here
// and looked up at run time, so that neither building nor starting the program needs
// libedit: a session in a pipe never loads it, and a terminal without it reads plain lines.
struct EditLine;
struct HistoryW;
struct HistEventW {
  int num;
  const wchar_t* str;
};
// EditLine* el_init(const char* prog, FILE* fin, FILE* fout, FILE* ferr);
using el_init_t = EditLine* (*)(const char*, std::FILE*, std::FILE*, std::FILE*);
// int el_set(EditLine*, int op, ...);  int el_wset(EditLine*, int op, ...);
using el_set_t = int (*)(EditLine*, int, ...);
// const wchar_t* el_wgets(EditLine*, int* count);
using el_wgets_t = const wchar_t* (*)(EditLine*, int*);
// HistoryW* history_winit(void);
using history_winit_t = HistoryW* (*)();
// int history_w(HistoryW*, HistEventW*, int op, ...);
using history_w_t = int (*)(HistoryW*, HistEventW*, int, ...);
// The callbacks: the prompt (char* (*)(EditLine*)) and the reader of one character
// (el_rfunc_t: 1 for a character, 0 at the end of input, -1 with errno on failure).
using prompt_t = char* (*)(EditLine*);
using read_character_t = int (*)(EditLine*, wchar_t*);

// Operation codes of el_set, el_wset and history_w in <histedit.h>.
constexpr int el_prompt = 0;     // EL_PROMPT, prompt_t
constexpr int el_editor = 2;     // EL_EDITOR, "emacs" or "vi"
constexpr int el_signal = 3;     // EL_SIGNAL, int: restore the terminal on a fatal signal
constexpr int el_hist = 10;      // EL_HIST, history function and its HistoryW*
constexpr int el_getcfn = 13;    // EL_GETCFN, read_character_t
constexpr int h_setsize = 1;     // H_SETSIZE, int
constexpr int h_enter = 10;      // H_ENTER, const wchar_t*
constexpr int h_setunique = 20;  // H_SETUNIQUE, int: drop a line equal to the one before

// Enough to recall any line of a long session, few enough to cost nothing.
constexpr int history_size = 1000;

struct LineEditor {
  EditLine* editor = nullptr;
  HistoryW* history = nullptr;
  el_wgets_t wgets = nullptr;
  history_w_t history_w = nullptr;
};

LineEditor line_editor;

char* no_prompt(EditLine* /*editor*/) {
  // The program writes its prompt as a line of its own, before the editor starts.
  static char empty[] = "";
  return empty;
}

// libedit reads characters through the C library's multibyte conversion, which in the C
// locale the program runs in drops every byte outside ASCII: "1é4" would read as 14. So
// the editor is handed each byte itself: ASCII as its character, any other byte as one
// of the lone surrogates U+DC80 to U+DCFF, which no keymap binds and read_edited_line
// turns back into that byte. The line then reaches the UTF-8 check as typed.
constexpr wchar_t byte_escape = 0xDC00;

int read_character(EditLine* /*editor*/, wchar_t* character) {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
    if (count == 1) {
      *character = byte < 0x80 ? static_cast<wchar_t>(byte) : byte_escape + byte;
      return 1;
    }
    if (count == 0) {
      return 0;
    }
    // A window resize or a resumed job interrupts the read; libedit's own handlers have
    // already redrawn the line.
    if (errno != EINTR) {
      return -1;
    }
  }
}

// Appends the bytes a line of the editor stands for. False for a character that no byte
// was read as, which the editor does not make up.
bool append_bytes(std::wstring_view typed, std::string& line) {
  for (const wchar_t character : typed) {
    // wchar_t is signed on x86-64 and unsigned on aarch64; wint_t is unsigned on both.
    const std::wint_t code = std::char_traits<wchar_t>::to_int_type(character);
    if (code < 0x80) {
      line += static_cast<char>(code);
    } else if (code >= byte_escape + 0x80U && code <= byte_escape + 0xFFU) {
      line += static_cast<char>(static_cast<unsigned char>(code - byte_escape));
    } else {
      return false;
    }
  }
  return true;
}

// libedit's own messages, such as the one for a terminal type without a terminfo entry,
// would be lines on standard error that are no fatal report; they go nowhere instead.
ssize_t discard(void* /*cookie*/, const char* /*bytes*/, std::size_t size) {
  return static_cast<ssize_t>(size);
}

std::FILE* discarding_stream() {
  const cookie_io_functions_t functions{nullptr, discard, nullptr, nullptr};
  return ::fopencookie(nullptr, "w", functions);
}

template <typename Function>
Function entry_point(void* library, const char* name) {
  // POSIX guarantees that dlsym's object pointer converts to a function pointer.
  return reinterpret_cast<Function>(::dlsym(library, name));
}

}  // namespace

bool open_line_editor() {
  void* const library = ::dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return false;
  }
  const auto el_init = entry_point<el_init_t>(library, "el_init");
  const auto el_set = entry_point<el_set_t>(library, "el_set");
  const auto el_wset = entry_point<el_set_t>(library, "el_wset");
  const auto el_wgets = entry_point<el_wgets_t>(library, "el_wgets");
  const auto history_winit = entry_point<history_winit_t>(library, "history_winit");
  const auto history_w = entry_point<history_w_t>(library, "history_w");
  if (el_init == nullptr || el_set == nullptr || el_wset == nullptr || el_wgets == nullptr ||
      history_winit == nullptr || history_w == nullptr) {
    ::dlclose(library);
    return false;
  }
  // No el_source: the editor reads no ~/.editrc, and nothing but the terminal's terminfo
  // entry is read on its behalf.
  // Streams of its own on the terminal, rather than the C library's stdin and stdout:
  // naming those would copy them into the program and export them from it.
  std::FILE* const input = ::fdopen(STDIN_FILENO, "r");
  std::FILE* const output = ::fdopen(STDOUT_FILENO, "w");
  std::FILE* const messages = discarding_stream();
  EditLine* const editor = input != nullptr && output != nullptr && messages != nullptr
                               ? el_init("tvchan", input, output, messages)
                               : nullptr;
  HistoryW* const history = editor != nullptr ? history_winit() : nullptr;
  if (history == nullptr) {
    // Out of memory: what was made is left, unused, and lines are read plain.
    return false;
  }
  HistEventW event{};
  history_w(history, &event, h_setsize, history_size);
  history_w(history, &event, h_setunique, 1);
  el_set(editor, el_prompt, static_cast<prompt_t>(no_prompt));
  el_set(editor, el_editor, "emacs");
  el_set(editor, el_signal, 1);
  el_set(editor, el_getcfn, static_cast<read_character_t>(read_character));
  el_wset(editor, el_hist, history_w, history);
  line_editor = {editor, history, el_wgets, history_w};
  return true;
}

int read_edited_line(std::string& line) {
  for (;;) {
    int count = 0;
    const wchar_t* const typed = line_editor.wgets(line_editor.editor, &count);
    if (typed != nullptr && count > 0) {
      const std::wstring_view text(typed, static_cast<std::size_t>(count));
      // Only lines with something on them are worth recalling.
      if (text != L"\n") {
        HistEventW event{};
        line_editor.history_w(line_editor.history, &event, h_enter, typed);
      }
      return append_bytes(text, line) ? 0 : EILSEQ;
    }
    if (count == 0) {
      // libedit echoes the Ctrl-D as "^D" and leaves the cursor after it; back at the
      // start of the line, the fatal report that follows covers it, and the screen shows
      // what plain reading shows. A failed write here spoils nothing but the look.
      static_cast<void>(write_all(STDOUT_FILENO, "\r"));
      return 0;
    }
    if (errno != EINTR) {
      return errno != 0 ? errno : EIO;
    }
  }
}
