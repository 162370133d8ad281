// SPDX-FileCopyrightText: 2026 the morvalen authors
// SPDX-License-Identifier: MIT
// The platform layer for Linux and other POSIX systems.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "morvalen/platform.h"
#include "morvalen/write_loop.h"

namespace morvalen::platform {
namespace {

// strerror() without the locale: the program never calls setlocale, so the
// C locale's English text is what comes back.
std::string describe(int error_number) { return std::strerror(error_number); }

// write(2) on one descriptor, as the shared write loop's single attempt.
class DescriptorWrite final : public WritePrimitive {
 public:
  explicit DescriptorWrite(int fd) : fd_(fd) {}

  WriteAttempt attempt(const char* data, std::size_t size) override {
    const ssize_t written = ::write(fd_, data, size);
    if (written >= 0) return WriteAttempt::took(static_cast<std::size_t>(written));
    if (errno == EINTR) return WriteAttempt::interrupted();
    return WriteAttempt::failed(errno);
  }

  // write() takes any count; the system itself decides how much it takes.
  std::size_t largest_piece() const override { return SIZE_MAX; }

  ErrorCode zero_count_error() const override { return EIO; }

 private:
  int fd_;
};

}  // namespace

void secure_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() hands out the lowest free descriptor, which is this one.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

std::vector<std::string_view> command_line(int argc, char** argv) {
  std::vector<std::string_view> arguments;
  if (argv == nullptr) return arguments;
  arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

void write_standard_error(std::string_view text) {
  DescriptorWrite standard_error(STDERR_FILENO);
  ErrorCode ignored = 0;
  write_all(standard_error, text.data(), text.size(), ignored);
}

LocalTime local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::tzset();  // localtime_r() need not read TZ itself
  if (::localtime_r(&now, &local) == nullptr) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

OutputFile::~OutputFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

bool OutputFile::open(const char* name, std::string& error) {
  int fd;
  do {
    fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = describe(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

bool OutputFile::write(const char* data, std::size_t size, std::string& error) {
  DescriptorWrite file(static_cast<int>(handle_));
  ErrorCode code = 0;
  if (write_all(file, data, size, code)) return true;
  error = describe(static_cast<int>(code));
  return false;
}

bool OutputFile::close(std::string& error) {
  const int fd = static_cast<int>(handle_);
  handle_ = kClosed;
  // Retrying close() after EINTR could close a descriptor reused meanwhile;
  // on Linux the descriptor is released either way.
  if (::close(fd) == 0) return true;
  error = describe(errno);
  return false;
}

}  // namespace morvalen::platform
