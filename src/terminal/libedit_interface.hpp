// libedit's entry points, declared by hand and looked up at run time, so that neither
// building nor starting the program needs libedit: a session in a pipe never loads it, and
// a terminal without it reads plain lines. The declarations follow the C signatures of
// libedit's <histedit.h>.
#pragma once

#include <cstdio>

struct EditLine;
struct HistoryW;
struct HistEventW {
  int num;
  const wchar_t* str;
};
struct LineInfoW {
  const wchar_t* buffer;
  const wchar_t* cursor;
  const wchar_t* lastchar;
};

// EditLine* el_init(const char* prog, FILE* fin, FILE* fout, FILE* ferr);
using el_init_t = EditLine* (*)(const char*, std::FILE*, std::FILE*, std::FILE*);
// int el_set(EditLine*, int op, ...);  int el_wset(EditLine*, int op, ...);
// int el_get(EditLine*, int op, ...);
using el_set_t = int (*)(EditLine*, int, ...);
// const wchar_t* el_wgets(EditLine*, int* count);
using el_wgets_t = const wchar_t* (*)(EditLine*, int*);
// void el_resize(EditLine*);
using el_resize_t = void (*)(EditLine*);
// const LineInfoW* el_wline(EditLine*);
using el_wline_t = const LineInfoW* (*)(EditLine*);
// HistoryW* history_winit(void);
using history_winit_t = HistoryW* (*)();
// int history_w(HistoryW*, HistEventW*, int op, ...);
using history_w_t = int (*)(HistoryW*, HistEventW*, int, ...);
// The callbacks: the prompt (char* (*)(EditLine*)) and the reader of one character
// (el_rfunc_t: 1 for a character, 0 at the end of input, -1 with errno on failure).
using prompt_t = char* (*)(EditLine*);
using read_character_t = int (*)(EditLine*, wchar_t*);

// Operation codes of el_set, el_wset, el_get and history_w in <histedit.h>.
inline constexpr int el_prompt = 0;      // EL_PROMPT, prompt_t
inline constexpr int el_editor = 2;      // EL_EDITOR, "emacs" or "vi"
inline constexpr int el_bind = 4;        // EL_BIND, key, function name, nullptr
inline constexpr int el_settc = 6;       // EL_SETTC, capability name, value, nullptr
inline constexpr int el_echotc = 7;      // EL_ECHOTC, capability name, nullptr: writes it
inline constexpr int el_hist = 10;       // EL_HIST, history function and its HistoryW*
inline constexpr int el_getcfn = 13;     // EL_GETCFN, read_character_t
inline constexpr int el_prep_term = 16;  // EL_PREP_TERM, int: 1 the editor's modes, 0 the driver's
inline constexpr int el_gettc = 17;      // EL_GETTC (el_get), capability name, char** or int*
inline constexpr int el_refresh = 20;    // EL_REFRESH: draw the prompt and the line anew
inline constexpr int h_setsize = 1;      // H_SETSIZE, int
inline constexpr int h_enter = 10;       // H_ENTER, const wchar_t*
inline constexpr int h_setunique = 20;   // H_SETUNIQUE, int: drop a line equal to the one before

// The entry points the program uses, and the library that holds them.
struct Libedit {
  void* library = nullptr;
  el_init_t el_init = nullptr;
  el_set_t el_set = nullptr;
  el_set_t el_wset = nullptr;
  el_set_t el_get = nullptr;
  el_wgets_t el_wgets = nullptr;
  el_resize_t el_resize = nullptr;
  el_wline_t el_wline = nullptr;
  history_winit_t history_winit = nullptr;
  history_w_t history_w = nullptr;
};

// Loads libedit, as libedit.so.2 or else libedit.so.0, and looks up every entry point.
// False, with nothing loaded, when neither library loads with all of them, and in a static
// program, which loads none.
bool load_libedit(Libedit& libedit);

// Unloads a library that load_libedit loaded, before any editor is made with it.
void unload_libedit(Libedit& libedit);
