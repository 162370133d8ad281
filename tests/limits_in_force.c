/* Fails when the test run's file size limit is not the one the tests are meant to run under: every
 * test that runs the program or its write path runs under tests/contained.py, which sets it, so
 * that a runaway write fails the test instead of filling the disk. Registered the same way as the
 * unit tests, it shows that way still brings the limit (a change of CMake's policies could drop
 * it without a word), and that the limit is still small enough to matter. (contained_test.py
 * shows that the time limit stops a test and all it started.) */
#include <stdio.h>
#include <sys/resource.h>

/* Far above the largest file a test expects (under 7 MB), and small enough that a few runaway
 * tests cannot fill a disk. */
#define MEANT_LIMIT (32ULL * 1024 * 1024)

int main(void) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
    perror("limits_in_force: getrlimit");
    return 1;
  }
  if (limit.rlim_cur == RLIM_INFINITY) {
    fputs("limits_in_force: FAIL: no file size limit; the tests run without tests/contained.py\n", stderr);
    return 1;
  }
  if ((unsigned long long)limit.rlim_cur != MEANT_LIMIT) {
    fprintf(stderr, "limits_in_force: FAIL: the file size limit is %llu bytes; the tests are meant to run under "
            "%llu (32 MiB)\n", (unsigned long long)limit.rlim_cur, MEANT_LIMIT);
    return 1;
  }
  printf("limits_in_force: file size limit %llu bytes\n", (unsigned long long)limit.rlim_cur);
  return 0;
}
