/* What a paste costs tvchan at a terminal: the program on a pseudo-terminal (standard
 * input, output and error its far side, TERM=xterm, 80 columns by 24 rows unless said),
 * under its line editor, given three pastes as a terminal emulator writes them, all at
 * once:
 *
 * - one line of leading zeros and then 14, LINE_CHARACTERS in all (60000), followed by
 *   Enter. Once channel 14's report is out, 0 and Enter end the dialogue. Its CPU time,
 *   user and system, taken from the program's own rusage, must stay within CPU_BOUND
 *   seconds (1);
 * - LINES lines (2000) of distinct channels of the three bands, and 0, in one paste. Every
 *   line must be answered, in the order pasted, and then the dialogue ends;
 * - PAIRS pairs (20000) of a zero and Left, then End, 14 and Enter, never bracketed, in a
 *   window of 100 rows by 250 columns: channel 14 again, but Readline takes each key as a
 *   command of its own and asks for a drawing after it, so that the CPU time, which must
 *   stay within PAIRS_CPU_BOUND seconds (3), shows whether the program puts its drawing
 *   off while keys wait.
 *
 * Prints the figures; exits with 1 when an answer is wrong, missing or out of order, when
 * the single line or the pairs take more than their bound of CPU, or when the program does
 * not end within TIMEOUT seconds (60) of wall time, and with 2 on a usage or system error.
 *
 * Enter is a carriage return, as a terminal sends it, line ends in a paste included. Where
 * the program turns on bracketed paste (ESC [ ? 2004 h), each paste is bracketed as a
 * terminal emulator would, the Enter that ends the single line outside the brackets.
 * The output is read as it comes, so that the program never waits on a full terminal.
 *
 * usage: tvchan_terminal_paste PROGRAM [LINE_CHARACTERS [LINES [TIMEOUT [CPU_BOUND [PAIRS
 *        [PAIRS_CPU_BOUND]]]]]] */
#define _DEFAULT_SOURCE
#define _XOPEN_SOURCE 700

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* The bound the program's CPU time for the single line must stay within: 1 s, or the
 * CPU_BOUND given. */
static double cpu_bound_seconds = 1.0;
/* The bound for the pairs of a zero and Left: 3 s, or the PAIRS_CPU_BOUND given. */
static double pairs_cpu_bound_seconds = 3.0;
enum { tail_keep = 600 }; /* bytes of output shown when a run fails */
static const char bracket_on[] = "\033[?2004h";
static const char bracket_off[] = "\033[?2004l";
static const char paste_start[] = "\033[200~";
static const char paste_end[] = "\033[201~";
enum { mode_sequence_length = sizeof bracket_on - 1 };

static double now_seconds(void) {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return (double)time.tv_sec + (double)time.tv_nsec / 1e9;
}

static void* allocate(void* old, size_t size) {
  void* const memory = realloc(old, size);
  if (memory == NULL) {
    perror("tvchan_terminal_paste");
    exit(2);
  }
  return memory;
}

/* A growing byte string. */
struct text {
  char* bytes;
  size_t size;
  size_t capacity;
};

static void append(struct text* text, const char* bytes, size_t size) {
  if (text->size + size + 1 > text->capacity) {
    text->capacity = (text->size + size + 1) * 2;
    text->bytes = allocate(text->bytes, text->capacity);
  }
  memcpy(text->bytes + text->size, bytes, size);
  text->size += size;
  text->bytes[text->size] = '\0';
}

static void append_string(struct text* text, const char* string) {
  append(text, string, strlen(string));
}

/* One run of the program on its own terminal, and what its screen has said so far. */
struct session {
  pid_t pid;
  int terminal; /* the near side, non-blocking */
  bool closed;  /* the far side is closed: the program has ended */
  struct text to_send;
  size_t sent;
  struct text line; /* the output since the last line feed */
  /* The first lines of each report and the exit line, as "Channel ... is ...". */
  char** answers;
  size_t answer_count;
  size_t answer_capacity;
  bool bracketed_paste;
  char mode_carry[mode_sequence_length];
  size_t mode_carry_size;
  struct text tail; /* the last output, shown when a run fails */
  double deadline;
};

static void note_answer(struct session* session, const char* line, size_t size) {
  while (size > 0 && line[size - 1] == '\r') {
    --size;
  }
  struct text whole = {0};
  append(&whole, line, size);
  const char* const answer = strstr(whole.bytes, "Channel ");
  if (answer == NULL || strncmp(answer, "Channel frequency ", 18) == 0) {
    free(whole.bytes);
    return;
  }
  if (session->answer_count == session->answer_capacity) {
    session->answer_capacity = session->answer_capacity * 2 + 16;
    session->answers =
        allocate(session->answers, session->answer_capacity * sizeof *session->answers);
  }
  session->answers[session->answer_count] = allocate(NULL, strlen(answer) + 1);
  strcpy(session->answers[session->answer_count], answer);
  ++session->answer_count;
  free(whole.bytes);
}

/* Follows the bracketed-paste mode, whose switch may be split between two reads. */
static void follow_paste_mode(struct session* session, const char* bytes, size_t size) {
  struct text window = {0};
  append(&window, session->mode_carry, session->mode_carry_size);
  append(&window, bytes, size);
  for (size_t at = 0; at + mode_sequence_length <= window.size; ++at) {
    if (memcmp(window.bytes + at, bracket_on, mode_sequence_length) == 0) {
      session->bracketed_paste = true;
    } else if (memcmp(window.bytes + at, bracket_off, mode_sequence_length) == 0) {
      session->bracketed_paste = false;
    }
  }
  session->mode_carry_size =
      window.size < mode_sequence_length - 1 ? window.size : mode_sequence_length - 1;
  memcpy(session->mode_carry, window.bytes + window.size - session->mode_carry_size,
         session->mode_carry_size);
  free(window.bytes);
}

static void take_output(struct session* session, const char* bytes, size_t size) {
  follow_paste_mode(session, bytes, size);
  append(&session->tail, bytes, size);
  if (session->tail.size > 4 * tail_keep) {
    memmove(session->tail.bytes, session->tail.bytes + session->tail.size - tail_keep, tail_keep);
    session->tail.size = tail_keep;
    session->tail.bytes[tail_keep] = '\0';
  }
  const char* const end = bytes + size;
  while (bytes < end) {
    const char* const feed = memchr(bytes, '\n', (size_t)(end - bytes));
    if (feed == NULL) {
      append(&session->line, bytes, (size_t)(end - bytes));
      return;
    }
    append(&session->line, bytes, (size_t)(feed - bytes));
    note_answer(session, session->line.bytes, session->line.size);
    session->line.size = 0;
    bytes = feed + 1;
  }
}

/* Reads what the terminal has and writes what is left to send, waiting at most wait_ms
 * for either. */
static void exchange(struct session* session, int wait_ms) {
  if (session->closed) {
    return;
  }
  const bool sending = session->sent < session->to_send.size;
  struct pollfd ready = {session->terminal, (short)(POLLIN | (sending ? POLLOUT : 0)), 0};
  if (poll(&ready, 1, wait_ms) < 0) {
    if (errno == EINTR) {
      return;
    }
    perror("tvchan_terminal_paste: poll");
    exit(2);
  }
  if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
    for (;;) {
      char buffer[65536];
      const ssize_t count = read(session->terminal, buffer, sizeof buffer);
      if (count > 0) {
        take_output(session, buffer, (size_t)count);
        continue;
      }
      /* Linux reports the closed far side of a pseudo-terminal as EIO. */
      if (count == 0 || errno == EIO) {
        session->closed = true;
        return;
      }
      if (errno == EAGAIN || errno == EINTR) {
        break;
      }
      perror("tvchan_terminal_paste: read");
      exit(2);
    }
  }
  if (sending && (ready.revents & POLLOUT)) {
    const ssize_t count = write(session->terminal, session->to_send.bytes + session->sent,
                                session->to_send.size - session->sent);
    if (count > 0) {
      session->sent += (size_t)count;
    } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
      perror("tvchan_terminal_paste: write");
      exit(2);
    }
  }
}

/* Whether the program reads keys one by one, as a line editor does, and not whole lines. */
static bool editing(const struct session* session) {
  struct termios settings;
  return tcgetattr(session->terminal, &settings) == 0 && (settings.c_lflag & ICANON) == 0;
}

/* Waits, until the session's deadline, for the editor to take the terminal. */
static bool wait_for_editor(struct session* session, const char* run) {
  while (!editing(session)) {
    if (session->closed || now_seconds() > session->deadline) {
      fprintf(stderr, "%s: the program did not read keys one by one, as a line editor does\n", run);
      return false;
    }
    /* The terminal's mode has no event to wait for: look again after any output, or
     * after a hundredth of a second. */
    exchange(session, 10);
  }
  return true;
}

/* Waits, until the session's deadline, for the given number of answers. */
static bool wait_for_answers(struct session* session, size_t count, const char* run) {
  while (session->answer_count < count) {
    if (session->closed || now_seconds() > session->deadline) {
      fprintf(stderr, "%s: %zu answers of %zu came\n", run, session->answer_count, count);
      return false;
    }
    exchange(session, 100);
  }
  return true;
}

/* Sends bytes as one paste, bracketed or not, all of them offered to the terminal in one
 * write, the rest as it takes them. */
static void paste(struct session* session, const char* bytes, size_t size, bool bracketed,
                  const char* enter) {
  session->to_send.size = 0;
  session->sent = 0;
  if (bracketed) {
    append_string(&session->to_send, paste_start);
  }
  append(&session->to_send, bytes, size);
  if (bracketed) {
    append_string(&session->to_send, paste_end);
  }
  append_string(&session->to_send, enter);
  exchange(session, 0);
}

/* The window most runs have; the pairs of a zero and Left have a larger one (below). */
static const struct winsize usual_window = {.ws_row = 24, .ws_col = 80};

static void start(struct session* session, const char* program, double timeout,
                  struct winsize size) {
  memset(session, 0, sizeof *session);
  session->deadline = now_seconds() + timeout;
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
    perror("tvchan_terminal_paste: posix_openpt");
    exit(2);
  }
  const char* const far_name = ptsname(terminal);
  if (far_name == NULL || ioctl(terminal, TIOCSWINSZ, &size) != 0) {
    perror("tvchan_terminal_paste: terminal");
    exit(2);
  }
  fflush(NULL);
  const pid_t pid = fork();
  if (pid < 0) {
    perror("tvchan_terminal_paste: fork");
    exit(2);
  }
  if (pid == 0) {
    /* A session of its own, whose controlling terminal is the far side. */
    close(terminal);
    if (setsid() < 0) {
      _exit(126);
    }
    const int far = open(far_name, O_RDWR);
    if (far < 0 || ioctl(far, TIOCSCTTY, 0) != 0 || dup2(far, 0) < 0 || dup2(far, 1) < 0 ||
        dup2(far, 2) < 0) {
      _exit(126);
    }
    if (far > 2) {
      close(far);
    }
    setenv("TERM", "xterm", 1);
    char* const argv[] = {(char*)program, NULL};
    execv(program, argv);
    _exit(127);
  }
  session->pid = pid;
  session->terminal = terminal;
  if (fcntl(terminal, F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK) != 0) {
    perror("tvchan_terminal_paste: fcntl");
    exit(2);
  }
}

struct outcome {
  int status;
  struct rusage usage;
  double wall;
  bool timed_out;
};

/* Reads the rest of the output and waits for the program to end, killing it at the
 * deadline. */
static struct outcome finish(struct session* session, double started) {
  struct outcome outcome = {0};
  while (!session->closed && now_seconds() <= session->deadline) {
    exchange(session, 100);
  }
  for (;;) {
    const pid_t ended = wait4(session->pid, &outcome.status, WNOHANG, &outcome.usage);
    if (ended == session->pid) {
      break;
    }
    if (ended < 0 && errno != EINTR) {
      perror("tvchan_terminal_paste: wait4");
      exit(2);
    }
    if (now_seconds() > session->deadline) {
      outcome.timed_out = true;
      /* The program's process group, which it leads in a session of its own: whatever it
       * started goes with it. */
      kill(-session->pid, SIGKILL);
      if (wait4(session->pid, &outcome.status, 0, &outcome.usage) != session->pid) {
        perror("tvchan_terminal_paste: wait4");
        exit(2);
      }
      break;
    }
    /* The far side is closed, so the program is at its end: look again shortly. */
    poll(NULL, 0, 10);
  }
  outcome.wall = now_seconds() - started;
  close(session->terminal);
  return outcome;
}

static double seconds(struct timeval time) {
  return (double)time.tv_sec + (double)time.tv_usec / 1e6;
}

static double cpu_seconds(const struct outcome* outcome) {
  return seconds(outcome->usage.ru_utime) + seconds(outcome->usage.ru_stime);
}

static void print_cpu(const struct outcome* outcome) {
  printf("CPU %.3f s (user %.3f s, system %.3f s), wall %.3f s", cpu_seconds(outcome),
         seconds(outcome->usage.ru_utime), seconds(outcome->usage.ru_stime), outcome->wall);
}

/* Shows the end of the output, control characters escaped, under a failure. */
static void show_tail(const struct session* session) {
  fprintf(stderr, "  the end of the output:\n  ");
  const size_t first = session->tail.size > tail_keep ? session->tail.size - tail_keep : 0;
  for (size_t at = first; at < session->tail.size; ++at) {
    const unsigned char byte = (unsigned char)session->tail.bytes[at];
    if (byte == '\n') {
      fputs("\\n\n  ", stderr);
    } else if (byte < 0x20 || byte == 0x7f) {
      fprintf(stderr, "\\x%02x", byte);
    } else {
      fputc(byte, stderr);
    }
  }
  fputc('\n', stderr);
}

/* Compares the answers with those expected, in order; reports the first difference. */
static bool answers_are(const struct session* session, char* const* expected, size_t count,
                        const char* run) {
  for (size_t at = 0; at < count; ++at) {
    if (at >= session->answer_count) {
      fprintf(stderr, "%s: %zu answers of %zu; missing from the %zuth: \"%s\"\n", run,
              session->answer_count, count, at + 1, expected[at]);
      return false;
    }
    if (strcmp(session->answers[at], expected[at]) != 0) {
      fprintf(stderr, "%s: answer %zu is \"%s\", expected \"%s\"\n", run, at + 1,
              session->answers[at], expected[at]);
      return false;
    }
  }
  if (session->answer_count > count) {
    fprintf(stderr, "%s: %zu answers, expected %zu; the first extra: \"%s\"\n", run,
            session->answer_count, count, session->answers[count]);
    return false;
  }
  return true;
}

static bool ended_well(const struct outcome* outcome, const char* run) {
  if (outcome->timed_out) {
    fprintf(stderr, "%s: the program had not ended after the timeout, and was killed\n", run);
    return false;
  }
  if (!WIFEXITED(outcome->status) || WEXITSTATUS(outcome->status) != 0) {
    fprintf(stderr, "%s: the program did not end with status 0 (wait status %#x)\n", run,
            (unsigned)outcome->status);
    return false;
  }
  return true;
}

static void free_session(struct session* session) {
  for (size_t at = 0; at < session->answer_count; ++at) {
    free(session->answers[at]);
  }
  free(session->answers);
  free(session->to_send.bytes);
  free(session->line.bytes);
  free(session->tail.bytes);
}

static char exit_answer[] = "Channel 0 is out of range, exiting";

/* One line pasted, then Enter: the answer must be channel 14's, and the program's CPU time
 * within bound seconds. The paste is bracketed where the program turns bracketing on, if
 * bracketed_if_on: a paste of keys other than characters is sent unbracketed, as a
 * terminal does where bracketing is off (the program's default), since in brackets the
 * keys' escape sequences would go into the line as text. */
static bool one_line(const char* program, const char* run, const struct text* keys,
                     bool bracketed_if_on, struct winsize window, double bound, double timeout) {
  char uhf_answer[] = "Channel 14 is UHF";
  char* const expected[] = {uhf_answer, exit_answer};

  struct session session;
  const double started = now_seconds();
  start(&session, program, timeout, window);
  bool good = wait_for_editor(&session, run);
  const bool bracketed = bracketed_if_on && session.bracketed_paste;
  if (good) {
    paste(&session, keys->bytes, keys->size, bracketed, "\r");
    good = wait_for_answers(&session, 1, run) && wait_for_editor(&session, run);
  }
  if (good) {
    session.to_send.size = 0;
    session.sent = 0;
    append_string(&session.to_send, "0\r");
  }
  const struct outcome outcome = finish(&session, started);
  const bool answered = answers_are(&session, expected, 2, run);
  good = ended_well(&outcome, run) && answered && good;
  const bool within = cpu_seconds(&outcome) <= bound;
  printf("%s%s: %s; ", run, bracketed ? " (bracketed)" : "",
         good ? "answered" : "WRONG OR NO ANSWER");
  print_cpu(&outcome);
  printf("%s; %s the %.0f s bound\n", outcome.timed_out ? " (killed at the timeout)" : "",
         within ? "within" : "OVER", bound);
  if (!good) {
    show_tail(&session);
  }
  free_session(&session);
  return good && within;
}

/* One line of zeros and 14: leading zeros, before the point, take no part of the reader's
 * digit budget, so the line reads as channel 14 whatever its length. Readline takes a run
 * of characters that wait to be read as one insertion, so the line is drawn a few times
 * whether or not the program puts its drawing off. */
static bool single_line(const char* program, size_t characters, double timeout) {
  char run[96];
  snprintf(run, sizeof run, "one pasted line of %zu characters", characters);
  struct text line = {0};
  for (size_t at = 0; at + 2 < characters; ++at) {
    append(&line, "0", 1);
  }
  append_string(&line, "14");
  const bool good = one_line(program, run, &line, true, usual_window, cpu_bound_seconds, timeout);
  free(line.bytes);
  return good;
}

/* Pairs of a zero and Left, then End and 14: the same channel 14, but every key is a
 * command of its own to Readline, which asks for the line to be drawn after each. The
 * program draws once no key waits, so the pairs cost a few drawings; drawn at every key, a
 * line that grows to PAIRS characters is drawn whole at least once a key, and the cost
 * grows with the square of the pairs. */
static bool zeros_and_left(const char* program, size_t pairs, double timeout) {
  char run[96];
  snprintf(run, sizeof run, "%zu pasted pairs of a zero and Left, at 250x100", pairs);
  struct text keys = {0};
  for (size_t at = 0; at < pairs; ++at) {
    append_string(&keys, "0\033[D");
  }
  append_string(&keys, "\033[F14");
  /* A window the line fits, 100 rows of 250 columns (a large monitor's), so that every
   * drawing is of the whole line, however a line taller than the window is drawn. */
  const struct winsize window = {.ws_row = 100, .ws_col = 250};
  const bool good = one_line(program, run, &keys, false, window, pairs_cpu_bound_seconds, timeout);
  free(keys.bytes);
  return good;
}

/* Many lines in one paste, each a channel of its own, the bands taking turns, so that a
 * line lost, repeated or answered out of turn shows. */
static bool many_lines(const char* program, size_t lines, double timeout) {
  char run[96];
  snprintf(run, sizeof run, "%zu pasted lines", lines);
  static const struct {
    size_t first;
    size_t wholes;
    const char* name;
  } bands[] = {{2, 4, "Low VHF"}, {7, 6, "High VHF"}, {14, 22, "UHF"}};
  struct text text = {0};
  char** const expected = allocate(NULL, (lines + 1) * sizeof *expected);
  for (size_t at = 0; at < lines; ++at) {
    const size_t band = at % 3;
    const size_t turn = at / 3;
    /* The decimals 1, 2, ..., 9, 11, ...: none ends in 0, so each line is written as the
     * program writes the channel back, and no two lines of a band are the same number. */
    const size_t decimals = turn + turn / 9 + 1;
    char channel[64];
    snprintf(channel, sizeof channel, "%zu.%zu", bands[band].first + turn % bands[band].wholes,
             decimals);
    append_string(&text, channel);
    append_string(&text, "\r");
    char answer[128];
    snprintf(answer, sizeof answer, "Channel %s is %s", channel, bands[band].name);
    expected[at] = allocate(NULL, strlen(answer) + 1);
    strcpy(expected[at], answer);
  }
  append_string(&text, "0");
  expected[lines] = exit_answer;

  struct session session;
  const double started = now_seconds();
  start(&session, program, timeout, usual_window);
  bool good = wait_for_editor(&session, run);
  const bool bracketed = session.bracketed_paste;
  if (good) {
    paste(&session, text.bytes, text.size, bracketed, "\r");
  }
  const struct outcome outcome = finish(&session, started);
  const bool answered = answers_are(&session, expected, lines + 1, run);
  good = ended_well(&outcome, run) && answered && good;
  printf("%s and 0%s: %s; ", run, bracketed ? " (bracketed)" : "",
         good ? "every line answered in order, then the exit line" : "WRONG");
  print_cpu(&outcome);
  printf("%s\n", outcome.timed_out ? " (killed at the timeout)" : "");
  if (!good) {
    show_tail(&session);
  }
  free_session(&session);
  for (size_t at = 0; at < lines; ++at) {
    free(expected[at]);
  }
  free(expected);
  free(text.bytes);
  return good;
}

static bool read_count(const char* text, size_t least, size_t* count) {
  char* end;
  errno = 0;
  const unsigned long long value = strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < least || value > 100000000) {
    return false;
  }
  *count = (size_t)value;
  return true;
}

int main(int argc, char** argv) {
  size_t characters = 60000;
  size_t lines = 2000;
  size_t timeout = 60;
  size_t cpu_bound = 1;
  size_t pairs = 20000;
  size_t pairs_cpu_bound = 3;
  if (argc < 2 || argc > 8 || (argc > 2 && !read_count(argv[2], 2, &characters)) ||
      (argc > 3 && !read_count(argv[3], 1, &lines)) ||
      (argc > 4 && !read_count(argv[4], 1, &timeout)) ||
      (argc > 5 && !read_count(argv[5], 1, &cpu_bound)) ||
      (argc > 6 && !read_count(argv[6], 1, &pairs)) ||
      (argc > 7 && !read_count(argv[7], 1, &pairs_cpu_bound))) {
    fprintf(stderr,
            "usage: %s PROGRAM [LINE_CHARACTERS (60000, at least 2) [LINES (2000) "
            "[TIMEOUT (60 s) [CPU_BOUND (1 s) [PAIRS (20000) [PAIRS_CPU_BOUND (3 s)]]]]]]\n",
            argv[0]);
    return 2;
  }
  cpu_bound_seconds = (double)cpu_bound;
  pairs_cpu_bound_seconds = (double)pairs_cpu_bound;
  /* A write to the terminal after the program has gone must fail, not end the bench. */
  signal(SIGPIPE, SIG_IGN);
  printf("%s on a pseudo-terminal, TERM=xterm, 80x24\n", argv[1]);
  const bool line_good = single_line(argv[1], characters, (double)timeout);
  const bool lines_good = many_lines(argv[1], lines, (double)timeout);
  const bool pairs_good = zeros_and_left(argv[1], pairs, (double)timeout);
  return line_good && lines_good && pairs_good ? 0 : 1;
}
