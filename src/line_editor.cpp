#include "line_editor.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <string_view>

#include "line_output.hpp"
#include "utf8_text.hpp"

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
// void el_resize(EditLine*);
using el_resize_t = void (*)(EditLine*);
// HistoryW* history_winit(void);
using history_winit_t = HistoryW* (*)();
// int history_w(HistoryW*, HistEventW*, int op, ...);
using history_w_t = int (*)(HistoryW*, HistEventW*, int, ...);
// The callbacks: the prompt (char* (*)(EditLine*)) and the reader of one character
// (el_rfunc_t: 1 for a character, 0 at the end of input, -1 with errno on failure).
using prompt_t = char* (*)(EditLine*);
using read_character_t = int (*)(EditLine*, wchar_t*);

// Operation codes of el_set, el_wset and history_w in <histedit.h>.
constexpr int el_prompt = 0;      // EL_PROMPT, prompt_t
constexpr int el_editor = 2;      // EL_EDITOR, "emacs" or "vi"
constexpr int el_hist = 10;       // EL_HIST, history function and its HistoryW*
constexpr int el_getcfn = 13;     // EL_GETCFN, read_character_t
constexpr int el_prep_term = 16;  // EL_PREP_TERM, int: 1 the editor's modes, 0 the driver's
constexpr int el_refresh = 20;    // EL_REFRESH: draw the prompt and the line anew
constexpr int h_setsize = 1;      // H_SETSIZE, int
constexpr int h_enter = 10;       // H_ENTER, const wchar_t*
constexpr int h_setunique = 20;   // H_SETUNIQUE, int: drop a line equal to the one before

// Enough to recall any line of a long session, few enough to cost nothing.
constexpr int history_size = 1000;

struct LineEditor {
  EditLine* editor = nullptr;
  HistoryW* history = nullptr;
  el_set_t set = nullptr;
  el_wgets_t wgets = nullptr;
  el_resize_t resize = nullptr;
  history_w_t history_w = nullptr;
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

// ---- Characters in, bytes out ----
//
// libedit would read characters through the C library's multibyte conversion, which drops
// every byte that is not a character of the locale: "1\xFF" "4" would read as 14. So the
// editor is handed what the program reads itself. Each well-formed UTF-8 character goes
// to it as that character, so that it echoes as itself and the editing keys move over it
// whole. Any other byte goes as one of the lone surrogates U+DC80 to U+DCFF, which the
// editor shows as an escape and no key is bound to. So do the bytes of a character that
// takes no column of the screen: a control character of the Latin-1 range (U+0080 to
// U+009F), which libedit would take for a command, and a character of zero width (U+200B,
// a combining accent), which it would draw over. Everything on the line thus shows. The
// line then turns back into the bytes typed, less those erased, and reaches the UTF-8
// check and the number reader as from a pipe.
constexpr wchar_t byte_escape = 0xDC00;

// Bytes read from the terminal and not yet handed to the editor: those after the first of
// a sequence that turned out not to be UTF-8, each to be looked at again.
std::array<unsigned char, 4> unread_bytes{};
std::size_t unread_count = 0;

// ---- Signals while a line is typed ----
//
// While a line is typed the terminal is in the editor's modes, so none of these may take
// its default action then: an end or a stop would leave the terminal raw behind the
// program, a resume would find it in the driver's line mode (a shell puts back its own),
// and a new window size would go unnoticed. They are caught, held back but while the
// editor waits for a key, and acted on there, between two keys, where the editor's line
// is whole: the terminal is given back before the process ends or stops, and taken again,
// with the line shown anew, when it goes on.
constexpr std::array<int, 7> editor_signals = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,
                                               SIGTSTP, SIGCONT, SIGWINCH};
// A bit for each of editor_signals that has been caught and not yet acted on. Written by
// the handler, read and cleared only while the signals are held back, and the handler
// holds them all back too, so no write is lost.
volatile std::sig_atomic_t caught_signals = 0;
std::array<struct sigaction, editor_signals.size()> signal_actions_before{};
sigset_t editor_signal_set;
// The signal mask outside the reading of a line, in force while the editor waits for a key.
sigset_t waiting_mask;

int signal_bit(int signal) {
  for (std::size_t i = 0; i < editor_signals.size(); ++i) {
    if (editor_signals[i] == signal) {
      return 1 << i;
    }
  }
  return 0;
}

void note_signal(int signal) {
  caught_signals = caught_signals | signal_bit(signal);
}

struct sigaction action_of(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Only the wait for a key lets the signals in, and ppoll is never restarted: it ends, and
  // the signal is acted on.
  action.sa_mask = editor_signal_set;
  return action;
}

// Takes the editor's signals for the reading of one line. One that was ignored when the
// line began (the hang-up under nohup, the interrupt of a job started without job control)
// stays ignored.
void take_signals() {
  sigemptyset(&editor_signal_set);
  for (const int signal : editor_signals) {
    sigaddset(&editor_signal_set, signal);
  }
  ::sigprocmask(SIG_BLOCK, &editor_signal_set, &waiting_mask);
  const struct sigaction catching = action_of(note_signal);
  for (std::size_t i = 0; i < editor_signals.size(); ++i) {
    ::sigaction(editor_signals[i], nullptr, &signal_actions_before[i]);
    if (signal_actions_before[i].sa_handler != SIG_IGN) {
      ::sigaction(editor_signals[i], &catching, nullptr);
    }
  }
}

// Gives the signals back once the editor has given the terminal back. One that came after
// the last key takes its own course now: the process ends or stops in the driver's modes.
void give_back_signals() {
  for (std::size_t i = 0; i < editor_signals.size(); ++i) {
    ::sigaction(editor_signals[i], &signal_actions_before[i], nullptr);
  }
  caught_signals = 0;
  ::sigprocmask(SIG_SETMASK, &waiting_mask, nullptr);
}

// Lets signal take its default action on the process, the terminal given back first.
// Returns only if the action was to go on: after a stop, once the process is continued.
void take_default_action(int signal) {
  line_editor.set(line_editor.editor, el_prep_term, 0);
  const struct sigaction default_action = action_of(SIG_DFL);
  ::sigaction(signal, &default_action, nullptr);
  static_cast<void>(::raise(signal));
  // Held back until here, where the process ends or stops.
  ::sigprocmask(SIG_SETMASK, &waiting_mask, nullptr);
  ::sigprocmask(SIG_BLOCK, &editor_signal_set, nullptr);
  const struct sigaction catching = action_of(note_signal);
  ::sigaction(signal, &catching, nullptr);
}

// Draws the line again from the start of the terminal's line: after a resume the shell has
// left the cursor on a line of its own, and after a resize the old drawing was made for
// another width. A failed write spoils nothing but the look.
void show_line_again() {
  static_cast<void>(write_all(line_editor.terminal, "\r"));
  line_editor.set(line_editor.editor, el_refresh);
}

// Takes the terminal back after a stop, whoever stopped the process. After a stop of the
// program's own the terminal is in the driver's modes already, and what the shell left
// there is what the editor gives back next; after a stop from outside (SIGSTOP), the
// editor first puts back the driver's modes it found, then takes its own.
void resume_editing() {
  line_editor.set(line_editor.editor, el_prep_term, 0);
  line_editor.set(line_editor.editor, el_prep_term, 1);
  line_editor.resize(line_editor.editor);
  show_line_again();
}

void act_on_caught_signals() {
  while (caught_signals != 0) {
    const int caught = caught_signals;
    caught_signals = 0;
    for (const int ending : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
      if ((caught & signal_bit(ending)) != 0) {
        take_default_action(ending);
      }
    }
    const bool stopped = (caught & signal_bit(SIGTSTP)) != 0;
    if (stopped) {
      take_default_action(SIGTSTP);
      // The resume that continued the process is the one acted on just below.
      caught_signals = caught_signals & ~signal_bit(SIGCONT);
    }
    if (stopped || (caught & signal_bit(SIGCONT)) != 0) {
      resume_editing();
    } else if ((caught & signal_bit(SIGWINCH)) != 0) {
      line_editor.resize(line_editor.editor);
      show_line_again();
    }
  }
}

// A signal that came while a key was waiting is let in: a wait that finds a key ready lets
// none in, so a paste would otherwise hold back a resize or a stop to its end.
void let_pending_signals_in() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) {
    return;
  }
  for (const int signal : editor_signals) {
    if (sigismember(&pending, signal) == 1) {
      ::sigprocmask(SIG_SETMASK, &waiting_mask, nullptr);
      ::sigprocmask(SIG_BLOCK, &editor_signal_set, nullptr);
      return;
    }
  }
}

// The error number of the last failed read of the terminal in this line, 0 if none, since
// libedit may leave errno to what it did after.
int read_error = 0;

// Reads one byte of the terminal, acting on the signals caught meanwhile. Returns 1, 0 at
// the end of input, or -1 with errno.
int read_terminal_byte(unsigned char& byte) {
  for (;;) {
    let_pending_signals_in();
    act_on_caught_signals();
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    // The signals are let through only while waiting, and any that comes then ends the
    // wait: none can slip in between a look at caught_signals and the wait.
    if (::ppoll(&ready, 1, nullptr, &waiting_mask) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
    if (count >= 0) {
      return static_cast<int>(count);
    }
    if (errno != EINTR && errno != EAGAIN) {
      read_error = errno;
      return -1;
    }
  }
}

int next_byte(unsigned char& byte) {
  if (unread_count == 0) {
    return read_terminal_byte(byte);
  }
  byte = unread_bytes[0];
  --unread_count;
  std::memmove(unread_bytes.data(), unread_bytes.data() + 1, unread_count);
  return 1;
}

wchar_t decode_utf8(const unsigned char* bytes, int length) {
  static constexpr std::array<unsigned, 5> lead_bits = {0, 0x7F, 0x1F, 0x0F, 0x07};
  unsigned code = bytes[0] & lead_bits[static_cast<std::size_t>(length)];
  for (int i = 1; i < length; ++i) {
    code = (code << 6U) | (bytes[i] & 0x3FU);
  }
  return static_cast<wchar_t>(code);
}

// Hands the editor the next character typed (el_rfunc_t).
int read_character(EditLine* /*editor*/, wchar_t* character) {
  std::array<unsigned char, 4> bytes{};
  std::size_t count = 0;
  for (;;) {
    unsigned char byte = 0;
    const int got = next_byte(byte);
    if (got <= 0) {
      if (count == 0) {
        return got;
      }
      // The end of input or a failure cut a character short: its bytes go as bytes.
      break;
    }
    bytes[count++] = byte;
    const std::string_view sequence(reinterpret_cast<const char*>(bytes.data()), count);
    const int length = line_editor.utf8 ? utf8_character_length(sequence) : (byte < 0x80 ? 1 : -1);
    if (length > 0) {
      const wchar_t decoded = decode_utf8(bytes.data(), length);
      if (decoded < 0x80 || ::wcwidth(decoded) > 0) {
        *character = decoded;
        return 1;
      }
      break;
    }
    if (length < 0) {
      break;
    }
  }
  // No character the editor may be handed begins with these bytes: the first goes as
  // itself, the others are looked at again.
  std::memmove(unread_bytes.data() + count - 1, unread_bytes.data(), unread_count);
  std::memcpy(unread_bytes.data(), bytes.data() + 1, count - 1);
  unread_count += count - 1;
  *character = static_cast<wchar_t>(byte_escape + bytes[0]);
  return 1;
}

void append_utf8(unsigned code, std::string& line) {
  const auto byte = [](unsigned bits) { return static_cast<char>(bits); };
  if (code < 0x800) {
    line += byte(0xC0 | (code >> 6U));
  } else if (code < 0x10000) {
    line += byte(0xE0 | (code >> 12U));
    line += byte(0x80 | ((code >> 6U) & 0x3FU));
  } else {
    line += byte(0xF0 | (code >> 18U));
    line += byte(0x80 | ((code >> 12U) & 0x3FU));
    line += byte(0x80 | ((code >> 6U) & 0x3FU));
  }
  line += byte(0x80 | (code & 0x3FU));
}

// Appends the bytes a line of the editor stands for. False for a character that no bytes
// were read as, which the editor does not make up.
bool append_bytes(std::wstring_view typed, std::string& line) {
  for (const wchar_t character : typed) {
    // wchar_t is signed on x86-64 and unsigned on aarch64; wint_t is unsigned on both.
    const std::wint_t code = std::char_traits<wchar_t>::to_int_type(character);
    if (code < 0x80) {
      line += static_cast<char>(code);
    } else if (code >= byte_escape + 0x80U && code <= byte_escape + 0xFFU) {
      line += static_cast<char>(static_cast<unsigned char>(code - byte_escape));
    } else if (code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
      append_utf8(code, line);
    } else {
      return false;
    }
  }
  return true;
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

bool same_terminal(int fd, int other) {
  struct stat status {};
  struct stat other_status {};
  return ::isatty(other) == 1 && ::fstat(fd, &status) == 0 && ::fstat(other, &other_status) == 0 &&
         status.st_rdev == other_status.st_rdev;
}

// The terminal of standard input, for the editor's echo. Standard output when it is that
// terminal. Otherwise (`tvchan | tee log`) standard output carries the program's lines
// alone, and the echo goes to standard input itself where it is open for writing too, as
// a shell opens a terminal, or else to the terminal opened anew by its name, if that is
// the same terminal. -1 when there is none.
int open_echo_terminal() {
  if (same_terminal(STDIN_FILENO, STDOUT_FILENO)) {
    return STDOUT_FILENO;
  }
  const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
  if (flags != -1 && (flags & O_ACCMODE) == O_RDWR) {
    return STDIN_FILENO;
  }
  std::array<char, PATH_MAX> name{};
  if (::ttyname_r(STDIN_FILENO, name.data(), name.size()) != 0) {
    return -1;
  }
  const int opened = ::open(name.data(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  // Above the standard streams, so that a closed one stays closed rather than become the
  // terminal.
  const int terminal =
      opened >= 0 && opened <= STDERR_FILENO ? ::fcntl(opened, F_DUPFD_CLOEXEC, 3) : opened;
  if (terminal != opened) {
    ::close(opened);
  }
  if (terminal >= 0 && !same_terminal(STDIN_FILENO, terminal)) {
    ::close(terminal);
    return -1;
  }
  return terminal;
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
  const auto el_resize = entry_point<el_resize_t>(library, "el_resize");
  const auto history_winit = entry_point<history_winit_t>(library, "history_winit");
  const auto history_w = entry_point<history_w_t>(library, "history_w");
  if (el_init == nullptr || el_set == nullptr || el_wset == nullptr || el_wgets == nullptr ||
      el_resize == nullptr || history_winit == nullptr || history_w == nullptr) {
    ::dlclose(library);
    return false;
  }
  const int terminal = open_echo_terminal();
  if (terminal < 0) {
    ::dlclose(library);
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
  // Signals are the program's own (take_signals), not libedit's: its handlers would be
  // spent by the first suspend or resize of a line.
  el_set(editor, el_getcfn, static_cast<read_character_t>(read_character));
  el_wset(editor, el_hist, history_w, history);
  line_editor = {editor, history, el_set, el_wgets, el_resize, history_w, terminal, utf8};
  return true;
}

int read_edited_line(std::string& line) {
  // A line feed inside the line the editor gives (Ctrl-V Enter puts one there, which the
  // editor shows as the end of a row) ends a line, as in a pipe: what follows it is the
  // next line.
  static std::string rest_of_typing;
  if (rest_of_typing.empty()) {
    take_signals();
    read_error = 0;
    int count = 0;
    const wchar_t* const typed = line_editor.wgets(line_editor.editor, &count);
    const int error = read_error != 0 ? read_error : errno;
    give_back_signals();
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
      line_editor.history_w(line_editor.history, &event, h_enter, typed);
    }
    if (!append_bytes(text, rest_of_typing)) {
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
