// A fresh, empty working directory for the length of a test: made on
// construction and made current, removed (with what it holds) on
// destruction, when the previous working directory comes back.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace morvalen {

class TemporaryDirectory {
 public:
  TemporaryDirectory() : previous_(std::filesystem::current_path()) {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("morvalen-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directory(path_);
    std::filesystem::current_path(path_);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  // The whole content of a file in the directory; empty when it is absent.
  // Read in one piece: a runaway write leaves tens of megabytes, which a
  // character at a time takes most of a minute to read in a sanitizer build.
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace morvalen
