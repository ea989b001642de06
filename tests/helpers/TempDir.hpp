#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orv::test {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view content);

// The lines of a text whose every line, the last included, ends in CR LF; fails the test when
// the last one does not.
std::vector<std::string> crlfLinesOf(std::string_view text);

}  // namespace orv::test
