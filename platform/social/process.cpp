#include "platform/social/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"

extern char** environ;

namespace social {
namespace {

// Spawns argv with stdin from /dev/null and stdout to `stdoutFd` (or inherited when -1).
pid_t spawn(const std::vector<std::string>& argv, int stdoutFd) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        foundation::log("Couldn't start %s: %s", argv[0].c_str(), std::strerror(rc));
        return -1;
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool launchDetached(const std::vector<std::string>& argv) {
    pid_t pid = spawn(argv, -1);
    if (pid < 0) return false;
    std::string name = argv[0];
    dispatch::Queue::global().async([pid, name] {
        int status = waitFor(pid);
        if (status != 0) foundation::log("%s failed (exit status %d)", name.c_str(), status);
    });
    return true;
}

int runAndWait(const std::vector<std::string>& argv) {
    pid_t pid = spawn(argv, -1);
    if (pid < 0) return -1;
    return waitFor(pid);
}

int runAndCapture(const std::vector<std::string>& argv, std::string& output) {
    output.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = spawn(argv, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    return waitFor(pid);
}

}  // namespace social
