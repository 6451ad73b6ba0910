#include "tests/support/fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace rvtest {
namespace fs = std::filesystem;

int runProgram(const std::vector<std::string>& argv, std::string* output) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipefd[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        if (pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    }
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) close(pipefd[1]);
    if (rc != 0) {
        if (output) close(pipefd[0]);
        return 127;
    }
    if (output) {
        char buf[65536];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0) output->append(buf, n);
        close(pipefd[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

fs::path fixture(const std::string& name, const std::vector<std::string>& ffmpegArgs) {
    const char* env = std::getenv("RV_FIXTURES");
    fs::path dir = env && *env ? fs::path(env) : fs::path(RV_BINARY_DIR) / "fixtures";
    fs::create_directories(dir);
    fs::path target = dir / name;
    if (fs::exists(target)) return target;

    fs::path tmp = dir / (".tmp-" + std::to_string(getpid()) + "-" + name);
    std::vector<std::string> argv = {"ffmpeg",    "-y",    "-hide_banner",
                                     "-loglevel", "error", "-nostdin"};
    argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
    // Keep the output format from the final name, not the temporary one.
    std::string ext = target.extension().string();
    bool hasFormat = false;
    for (size_t i = 0; i + 1 < ffmpegArgs.size(); ++i) {
        if (ffmpegArgs[i] == "-f") hasFormat = true;
    }
    if (!hasFormat && !ext.empty()) {
        tmp = dir / (".tmp-" + std::to_string(getpid()) + "-" + target.stem().string() + ext);
    }
    argv.push_back(tmp.string());
    int rc = runProgram(argv);
    if (rc != 0) throw std::runtime_error("ffmpeg could not make the fixture " + name);
    fs::rename(tmp, target);
    return target;
}

fs::path scratchDirectory(const std::string& name) {
    fs::path dir = fs::path(RV_BINARY_DIR) / "scratch" / (name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace rvtest
