/* Prints the system's own description of a Windows error code, as FormatMessageW gives it, in
 * UTF-8 and unchanged (line breaks included):
 *   describe_error_windows CODE
 * The end-to-end tests run it the same way as the program (under Wine, Wine's text; on Windows,
 * Windows's) and compare the program's fatal report with what it prints. A code the system has
 * no description for is reported on standard error with status 1. */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static void say(DWORD which, const char* text, DWORD size) {
  DWORD written = 0;
  while (size > 0 && WriteFile(GetStdHandle(which), text, size, &written, NULL) && written > 0) {
    text += written;
    size -= written;
  }
}

static int fail(const char* what) {
  char line[200];
  snprintf(line, sizeof line, "describe_error_windows: %s\n", what);
  say(STD_ERROR_HANDLE, line, (DWORD)strlen(line));
  return 1;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return fail("usage: describe_error_windows CODE");
  wchar_t* end = NULL;
  const unsigned long code = wcstoul(argv[1], &end, 10);
  if (end == argv[1] || *end != L'\0') return fail("CODE must be a decimal number");
  wchar_t* text = NULL;
  /* The same request as the program's: from the system, language neutral, no inserts. */
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
      (DWORD)code, 0, (wchar_t*)&text, 0, NULL);
  if (length == 0 || text == NULL) return fail("the system has no description of that code");
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, (int)length, NULL, 0, NULL, NULL);
  char* utf8 = size > 0 ? malloc((size_t)size) : NULL;
  if (utf8 == NULL || WideCharToMultiByte(CP_UTF8, 0, text, (int)length, utf8, size, NULL, NULL) != size) {
    return fail("the description cannot be converted to UTF-8");
  }
  say(STD_OUTPUT_HANDLE, utf8, (DWORD)size);
  free(utf8);
  LocalFree(text);
  return 0;
}
