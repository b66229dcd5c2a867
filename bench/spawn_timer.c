/* Start-up timer of the whole-process benchmarks: starts each program many times with
 * posix_spawn, standard input from a file and standard output to /dev/null, with no shell
 * in between, and prints the median wall time of each in milliseconds, one line each.
 *
 * A shell between the timer and the program would add its own start-up, several times the
 * program's, and a subtraction of it would add its noise. The programs take turns run by
 * run, so that a drift of the machine's speed falls on all of them alike.
 *
 * usage: tvchan_spawn_timer INPUT RUNS WARMUP PROGRAM...
 * Every run must end with status 0. */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double now_ms(void) {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return (double)time.tv_sec * 1e3 + (double)time.tv_nsec / 1e6;
}

/* One run of program; returns its wall time in milliseconds, or a negative number when it
 * could not be started or did not end with status 0. */
static double time_run(const char* program, const char* input) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0 ||
      posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) != 0) {
    return -1;
  }
  char* const argv[] = {(char*)program, NULL};
  const double start = now_ms();
  pid_t child;
  int status = 0;
  const int error = posix_spawn(&child, program, &actions, NULL, argv, environ);
  if (error == 0 && waitpid(child, &status, 0) != child) {
    status = -1;
  }
  const double elapsed = now_ms() - start;
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

static int compare_doubles(const void* left, const void* right) {
  const double a = *(const double*)left;
  const double b = *(const double*)right;
  return (a > b) - (a < b);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s INPUT RUNS WARMUP PROGRAM...\n", argv[0]);
    return 2;
  }
  const char* const input = argv[1];
  const int runs = atoi(argv[2]);
  const int warmup = atoi(argv[3]);
  const int programs = argc - 4;
  if (runs < 1 || warmup < 0) {
    fprintf(stderr, "%s: RUNS must be positive and WARMUP not negative\n", argv[0]);
    return 2;
  }
  double* const times = malloc(sizeof(double) * (size_t)runs * (size_t)programs);
  if (times == NULL) {
    perror(argv[0]);
    return 1;
  }
  for (int run = -warmup; run < runs; ++run) {
    for (int program = 0; program < programs; ++program) {
      const double elapsed = time_run(argv[4 + program], input);
      if (elapsed < 0) {
        fprintf(stderr, "%s: %s failed or did not end with status 0\n", argv[0], argv[4 + program]);
        return 1;
      }
      if (run >= 0) {
        times[program * runs + run] = elapsed;
      }
    }
  }
  for (int program = 0; program < programs; ++program) {
    double* const own = times + program * runs;
    qsort(own, (size_t)runs, sizeof(double), compare_doubles);
    const double median = runs % 2 == 1 ? own[runs / 2] : (own[runs / 2 - 1] + own[runs / 2]) / 2;
    printf("%.4f\n", median);
  }
  free(times);
  return 0;
}
