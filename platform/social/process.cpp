#include "platform/social/process.h"

#include <gio/gio.h>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"

namespace social {
namespace {

// Starts argv (looked up in PATH) with standard input from /dev/null, GSubprocess's default.
// Answers nothing, after logging why, when it cannot be started.
GSubprocess* spawn(const std::vector<std::string>& argv, GSubprocessFlags flags) {
    if (argv.empty()) return nullptr;
    std::vector<const gchar*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(args.data(), flags, &error);
    if (!process) {
        foundation::log("Couldn't start %s: %s", argv[0].c_str(), error->message);
        g_error_free(error);
    }
    return process;
}

// The exit status of a finished process, or -1 when it did not exit normally.
int exitStatus(GSubprocess* process) {
    return g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
}

// Waits for the process, drops it and answers its exit status.
int waitFor(GSubprocess* process) {
    const bool waited = g_subprocess_wait(process, nullptr, nullptr);
    const int status = waited ? exitStatus(process) : -1;
    g_object_unref(process);
    return status;
}

}  // namespace

bool launchDetached(const std::vector<std::string>& argv) {
    GSubprocess* process = spawn(argv, G_SUBPROCESS_FLAGS_NONE);
    if (!process) return false;
    std::string name = argv[0];
    dispatch::Queue::global().async([process, name] {
        int status = waitFor(process);
        if (status != 0) foundation::log("%s failed (exit status %d)", name.c_str(), status);
    });
    return true;
}

int runAndWait(const std::vector<std::string>& argv) {
    GSubprocess* process = spawn(argv, G_SUBPROCESS_FLAGS_NONE);
    return process ? waitFor(process) : -1;
}

int runAndCapture(const std::vector<std::string>& argv, std::string& output) {
    output.clear();
    GSubprocess* process = spawn(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    if (!process) return -1;
    GBytes* bytes = nullptr;
    if (!g_subprocess_communicate(process, nullptr, nullptr, &bytes, nullptr, nullptr)) {
        g_subprocess_force_exit(process);
    }
    if (bytes) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        if (data) output.assign(data, size);
        g_bytes_unref(bytes);
    }
    return waitFor(process);
}

}  // namespace social
