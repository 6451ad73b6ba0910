// Starting the desktop's helper programs (xdg-open, xdg-mime) with an argument vector, never
// through a shell, so that no text we pass can change what runs.
#pragma once

#include <string>
#include <vector>

namespace social {

// Starts argv[0] (looked up in PATH) with standard input from /dev/null and does not wait for
// it; its exit is collected on a worker thread and a failure is logged. Answers whether it
// could be started.
bool launchDetached(const std::vector<std::string>& argv);

// Runs argv[0] (looked up in PATH) with standard input from /dev/null and waits for it; its
// output goes where ours goes. Answers its exit status, or -1 when it could not be started or
// did not exit normally. Unlike runAndCapture it does not wait for programs the child leaves
// running (a mail client it starts keeps no pipe of ours open).
int runAndWait(const std::vector<std::string>& argv);

// Runs argv[0] (looked up in PATH) with standard input from /dev/null, collects its standard
// output in `output` and waits for it. Answers its exit status, or -1 when it could not be
// started or did not exit normally.
int runAndCapture(const std::vector<std::string>& argv, std::string& output);

}  // namespace social
