// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The platform layer for Windows. The system speaks UTF-16 and the program
// UTF-8: text is converted here, at the boundary, and nowhere else. Nothing
// here translates line ends: the output file and a redirected standard error
// get exactly the bytes they are given.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <deque>

#include "morvalen/platform.h"
#include "morvalen/utf16.h"
#include "morvalen/write_loop.h"

namespace morvalen::platform {
namespace {

std::wstring wide(std::string_view text) {
  const std::u16string units = utf16::from_utf8(text);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(const wchar_t* text, std::size_t size) {
  return utf16::to_utf8(std::u16string(text, text + size));
}

// The system's own description of an error code, in UTF-8 and on one line:
// line breaks inside become single spaces, the trailing line break and blanks
// go. The closing period stays, as the system wrote it ("Access is
// denied.").
std::string describe(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0 /* language neutral: the user's language, else English */,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (buffer != nullptr) {
    message = narrow(buffer, length);
    ::LocalFree(buffer);
  }
  std::string line;
  for (const char c : message) {
    const bool blank = c == '\r' || c == '\n' || c == ' ' || c == '\t';
    if (!blank) {
      line.push_back(c);
    } else if (!line.empty() && line.back() != ' ') {
      line.push_back(c == '\t' ? '\t' : ' ');
    }
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (line.empty()) line = "Windows error " + std::to_string(code);
  return line;
}

// WriteFile on one handle, as the shared write loop's single attempt.
class HandleWrite final : public WritePrimitive {
 public:
  explicit HandleWrite(HANDLE handle) : handle_(handle) {}

  WriteAttempt attempt(const char* data, std::size_t size) override {
    DWORD written = 0;
    if (!::WriteFile(handle_, data, static_cast<DWORD>(size), &written, nullptr)) {
      return WriteAttempt::failed(::GetLastError());
    }
    return WriteAttempt::took(written);
  }

  // WriteFile takes a 32-bit count; larger writes go in pieces.
  std::size_t largest_piece() const override { return std::size_t{1} << 30; }

  ErrorCode zero_count_error() const override { return ERROR_WRITE_FAULT; }

 private:
  HANDLE handle_;
};

// Writes UTF-16 to a console in pieces the console host takes whole,
// never splitting a surrogate pair between two of them.
void write_console(HANDLE handle, std::wstring_view text) {
  constexpr std::size_t kPiece = 8192;
  while (!text.empty()) {
    std::size_t size = std::min(text.size(), kPiece);
    if (size < text.size() && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF) --size;
    DWORD written = 0;
    if (!::WriteConsoleW(handle, text.data(), static_cast<DWORD>(size), &written, nullptr) ||
        written == 0) {
      return;
    }
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
}

// A standard handle is usable when it names an open object. A handle value
// the process does not own (closed, or never inherited) could later be handed
// out again for the output file, and messages would land in it.
bool is_open(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  return ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

void secure_standard_streams() {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (is_open(::GetStdHandle(which))) continue;
    const HANDLE null_device =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null_device != INVALID_HANDLE_VALUE) ::SetStdHandle(which, null_device);
  }
}

// The C runtime's argv is in the ANSI code page and already glob-expanded, so
// the arguments are taken from the wide command line instead.
std::vector<std::string_view> command_line(int /*argc*/, char** /*argv*/) {
  // The converted text outlives every view of it, as the interface promises:
  // a deque never moves what it holds, and nothing is ever removed from it.
  static std::deque<std::string> storage;
  std::vector<std::string_view> arguments;
  const wchar_t* line = ::GetCommandLineW();
  // For an empty line CommandLineToArgvW would make up the program's path.
  if (line == nullptr || *line == L'\0') return arguments;
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(line, &count);
  if (words == nullptr) return arguments;
  arguments.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    arguments.emplace_back(storage.emplace_back(narrow(words[i], std::wcslen(words[i]))));
  }
  ::LocalFree(words);
  return arguments;
}

void write_standard_error(std::string_view text) {
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    write_console(handle, wide(text));
  } else {
    HandleWrite standard_error(handle);
    ErrorCode ignored = 0;
    write_all(standard_error, text.data(), text.size(), ignored);
  }
}

LocalTime local_time_now() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

OutputFile::~OutputFile() {
  if (handle_ != kClosed) ::CloseHandle(as_handle(handle_));
}

bool OutputFile::open(const char* name, std::string& error) {
  // OPEN_ALWAYS and then cutting the file to nothing truncates it in place:
  // CREATE_ALWAYS would also replace the attributes of an existing file, and
  // refuses hidden ones. A new file gets the directory's inherited access
  // rights, the counterpart of 0666 less the creation mask.
  const HANDLE handle = ::CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = describe(::GetLastError());
    return false;
  }
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  if (existed && !::SetEndOfFile(handle)) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(handle);
    error = describe(code);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

bool OutputFile::write(const char* data, std::size_t size, std::string& error) {
  HandleWrite file(as_handle(handle_));
  ErrorCode code = 0;
  if (write_all(file, data, size, code)) return true;
  error = describe(static_cast<DWORD>(code));
  return false;
}

bool OutputFile::close(std::string& error) {
  const HANDLE handle = as_handle(handle_);
  handle_ = kClosed;
  if (::CloseHandle(handle)) return true;
  error = describe(::GetLastError());
  return false;
}

}  // namespace morvalen::platform
