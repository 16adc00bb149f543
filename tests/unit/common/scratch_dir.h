/*
 * Provides a GoogleTest fixture that gives each test its own folder under the system's temporary
 * directory. The constructor empties and creates the folder, the helpers take names relative to
 * it, and the destructor removes it with its contents.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin {

// A fresh folder per test, removed afterwards, with helpers to lay out and read files.
class ScratchDirTest : public testing::Test {
 protected:
  // The current test's info exists only while a test runs, so this fixture must be created by
  // GoogleTest itself.
  ScratchDirTest()
      : dir_(std::filesystem::temp_directory_path() /
             ("scratch_" + std::to_string(::getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // A folder left by an earlier process with the same id would otherwise add stray names to
    // files().
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~ScratchDirTest() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string text(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // The names in the folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    // The directory iterator gives no fixed order, so tests could not compare the list without
    // sorting.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path dir_;
};

}  // namespace tavrin
