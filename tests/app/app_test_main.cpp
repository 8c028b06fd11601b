// The widget tests run in a run directory of their own (a copy of the
// build's Config/ and Protocol/), so that the filter files a closing main
// frame saves never touch the shared one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tramlet-app-tests-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const char* sub : {"Config", "Protocol"})
    fs::copy(fs::path(TRAMLET_RUN_DIR) / sub, dir / sub, fs::copy_options::recursive);
  fs::current_path(dir);
  // The adapter report and desktop entries stay inside the test directory.
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir, ec);
  return result;
}
