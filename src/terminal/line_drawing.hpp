// Mends to libedit's drawing of the line being typed, so that the screen shows the line the
// editor holds: with wide characters, and with a line feed put in it (Ctrl-V Enter).
#pragma once

#include "libedit_interface.hpp"

// The editor whose drawing is mended, and the terminal it draws on.
struct DrawnEditor {
  const Libedit* libedit;
  EditLine* editor;
  int terminal;
  // Whether the editor is handed characters, wide ones among them, rather than bytes.
  bool utf8;
};

// Has the editor draw a change by writing the rest of the line anew rather than with the
// terminal's insert and delete capabilities, which shift columns, not characters: with
// wide characters on the row, or one wrapping at its end, the screen would show another
// line than the one read.
void draw_by_rewriting(const DrawnEditor& drawn);

// Begins a line.
void begin_drawn_line();

// Before the next key is read: mends what the editor drew for the keys handed to it so far.
// True, with the character to hand the editor in place of a key, while a redraw needs one.
bool mend_drawing(const DrawnEditor& drawn, wchar_t& character);

// Takes note of each character typed that the editor is handed.
void note_handed_character(wchar_t character);
