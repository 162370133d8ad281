/* Fails when the test run's file size limit is not in force: every test that runs the program or
 * its write path is meant to run under tests/contained.py, which sets it, so that a runaway write
 * fails the test instead of filling the disk. Registered the same way as the unit tests, it shows
 * that way still brings the limit (a change of CMake's policies could drop it without a word). */
#include <stdio.h>
#include <sys/resource.h>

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
  printf("limits_in_force: file size limit %llu bytes\n", (unsigned long long)limit.rlim_cur);
  return 0;
}
