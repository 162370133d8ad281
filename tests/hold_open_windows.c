/* Holds a file the way another Windows program might, while the end-to-end tests run morvalen
 * beside it:
 *   hold_open_windows MODE [FILE]
 * MODE is one of
 *   exclusive         FILE open for reading and writing, shared with nobody
 *   share-read        FILE open for reading, shared for reading only
 *   share-read-write  FILE open for reading and writing, shared for both
 *   mapped            a view of FILE mapped, then the file's handle closed: only the view stays
 *   nothing           no file: a Windows process that merely runs (under Wine it keeps the
 *                     session, with its wineserver, up)
 * Once it holds what it should, it writes "ready\n" on standard output. It lets go and exits 0
 * when standard input reaches its end; after two minutes without that it gives up with 3. A
 * failure to take hold of FILE is reported on standard error with status 2. */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static void say(DWORD which, const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(which), text, (DWORD)strlen(text), &written, NULL);
}

static int fail(const char* what) {
  char line[200];
  snprintf(line, sizeof line, "hold_open_windows: %s failed, error %lu\n", what, GetLastError());
  say(STD_ERROR_HANDLE, line);
  return 2;
}

static HANDLE open_shared(const wchar_t* name, DWORD access, DWORD sharing) {
  return CreateFileW(name, access, sharing, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

/* Reads standard input to its end. */
static DWORD WINAPI drain_input(void* unused) {
  (void)unused;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, NULL) && got > 0) {
  }
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  const wchar_t* mode = argc > 1 ? argv[1] : L"";
  const wchar_t* name = argc > 2 ? argv[2] : NULL;
  HANDLE file = INVALID_HANDLE_VALUE;
  const void* view = NULL;
  const BOOL holds_nothing = wcscmp(mode, L"nothing") == 0;
  if (holds_nothing) {
    /* It only runs. */
  } else if (name == NULL) {
    say(STD_ERROR_HANDLE,
        "usage: hold_open_windows exclusive|share-read|share-read-write|mapped FILE\n"
        "       hold_open_windows nothing\n");
    return 2;
  } else if (wcscmp(mode, L"exclusive") == 0) {
    file = open_shared(name, GENERIC_READ | GENERIC_WRITE, 0);
  } else if (wcscmp(mode, L"share-read") == 0) {
    file = open_shared(name, GENERIC_READ, FILE_SHARE_READ);
  } else if (wcscmp(mode, L"share-read-write") == 0) {
    file = open_shared(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  } else if (wcscmp(mode, L"mapped") == 0) {
    const HANDLE mapped = open_shared(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (mapped == INVALID_HANDLE_VALUE) return fail("CreateFileW");
    const HANDLE section = CreateFileMappingW(mapped, NULL, PAGE_READONLY, 0, 0, NULL);
    if (section == NULL) return fail("CreateFileMappingW");
    view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
    if (view == NULL) return fail("MapViewOfFile");
    /* The view alone keeps the section, and with it the file, in use. */
    CloseHandle(section);
    CloseHandle(mapped);
  } else {
    say(STD_ERROR_HANDLE, "hold_open_windows: unknown mode\n");
    return 2;
  }
  if (!holds_nothing && view == NULL && file == INVALID_HANDLE_VALUE) return fail("CreateFileW");

  say(STD_OUTPUT_HANDLE, "ready\n");
  const HANDLE reader = CreateThread(NULL, 0, drain_input, NULL, 0, NULL);
  if (reader == NULL) return fail("CreateThread");
  if (WaitForSingleObject(reader, 120000) != WAIT_OBJECT_0) return 3;
  if (view != NULL) UnmapViewOfFile(view);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}
