// Found first on LD_LIBRARY_PATH by the terminal tests: a libedit.so.2 that loads but has
// none of libedit's entry points, as a library of that name from elsewhere might.

extern "C" int tvchan_hollow_libedit() {
  return 0;
}
