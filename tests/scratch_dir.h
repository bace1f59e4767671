// A fresh directory for one test under /tmp, removed with everything in it
// at the end; while it lives it may also be the working directory. Always
// /tmp, whatever TMPDIR says: the listing's first row is this path, and the
// screens the tests expect have it on one row of 40 columns.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vellican::testing {

class ScratchDir {
 public:
  enum class Enter { No, Yes };

  explicit ScratchDir(Enter enter = Enter::No) {
    std::string pattern = "/tmp/vellican-test.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(pattern);
    if (enter == Enter::Yes) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A file of these bytes, named relative to the directory.
  void Write(const std::filesystem::path& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

}  // namespace vellican::testing
