/* Starts a program with an empty argument vector, not even a name:
 *   exec_empty_argv PROGRAM
 * The environment is passed on unchanged. Used by the end-to-end tests. */
#include <stdio.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: exec_empty_argv PROGRAM\n");
    return 127;
  }
  char* const empty[] = {NULL};
  execve(argv[1], empty, environ);
  perror("execve");
  return 127;
}
