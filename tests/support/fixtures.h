// Media fixtures are made at test time with the ffmpeg command-line tool, once per build
// folder, and shared by the tests that ask for the same name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rvtest {

// Runs a program (no shell) and answers its exit status; its output goes to `output` when
// given, else to the test's standard error.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Answers the path of build/fixtures/<name>, making it first with
// `ffmpeg -y -hide_banner -loglevel error <args...> <path>` when it does not exist.
// Generation writes to a temporary name and renames, so parallel tests never see half a file.
std::filesystem::path fixture(const std::string& name, const std::vector<std::string>& ffmpegArgs);

// A fresh empty folder under the build folder for one test.
std::filesystem::path scratchDirectory(const std::string& name);

}  // namespace rvtest
