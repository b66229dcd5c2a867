// Found first on LD_LIBRARY_PATH by the terminal tests: a libreadline.so.8 that loads but has
// none of Readline's entry points, as a library of that name from elsewhere might.

extern "C" int tvchan_hollow_readline() {
  return 0;
}
