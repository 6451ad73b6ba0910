/*
 * Runs child programs through GLib and, on top of that, makes the files the tests need. A fixture
 * is kept under its name, so a later call with that name returns the file without looking at its
 * arguments. runProgram() reports a child's failure as a number, which fixture() turns into an
 * exception. The process id in temporary and scratch names keeps test programs running side by
 * side out of each other's files.
 */
#include "tests/support/fixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace rvtest {
namespace fs = std::filesystem;

// The process must have ended already. GLib allows each getter only after its matching test has
// said yes, hence the order. A child killed by signal 9 gives 137, as in a shell.
int exitStatus(GSubprocess* process) {
    if (g_subprocess_get_if_exited(process)) return g_subprocess_get_exit_status(process);
    if (g_subprocess_get_if_signaled(process)) return 128 + g_subprocess_get_term_sig(process);
    return -1;
}

// Blocks until the child has ended. Collected text is appended, so what `output` already held
// stays in front of it.
int runProgram(const std::vector<std::string>& argv, std::string* output,
               const ProgramOptions& options) {
    int flags = options.input ? G_SUBPROCESS_FLAGS_STDIN_PIPE : G_SUBPROCESS_FLAGS_STDIN_INHERIT;
    if (output) {
        flags |= G_SUBPROCESS_FLAGS_STDOUT_PIPE;
    } else if (options.discardOutput) {
        flags |= G_SUBPROCESS_FLAGS_STDOUT_SILENCE;
    }
    // Without a collecting `output` there is no pipe to join, and errors still go to the test's
    // own standard error.
    if (output && options.errorsToOutput) flags |= G_SUBPROCESS_FLAGS_STDERR_MERGE;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(flags));
    // The launcher starts from a copy of this process's environment, so variables not named here
    // are inherited.
    for (const auto& [name, value] : options.environment) {
        if (value.empty()) {
            g_subprocess_launcher_unsetenv(launcher, name.c_str());
        } else {
            g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
        }
    }
    // The pointers borrow the strings of `argv`, which outlive the spawn; GLib finds the end of
    // the list by the null.
    std::vector<const gchar*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), nullptr);
    g_object_unref(launcher);
    if (!process) return 127;

    GBytes* input =
        options.input ? g_bytes_new(options.input->data(), options.input->size()) : nullptr;
    GBytes* collected = nullptr;
    // Writes the input and reads the output together, so that neither side blocks on a full pipe,
    // and returns once the child is gone. If that fails, the child is killed and waited for,
    // because exitStatus() needs a finished process.
    if (!g_subprocess_communicate(process, input, nullptr, output ? &collected : nullptr, nullptr,
                                  nullptr)) {
        g_subprocess_force_exit(process);
        g_subprocess_wait(process, nullptr, nullptr);
    }
    if (input) g_bytes_unref(input);
    if (collected) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(collected, &size));
        // GLib may answer null for empty output.
        if (data) output->append(data, size);
        g_bytes_unref(collected);
    }
    const int status = exitStatus(process);
    g_object_unref(process);
    return status;
}

fs::path fixture(const std::string& name, const std::vector<std::string>& ffmpegArgs) {
    const char* env = std::getenv("RV_FIXTURES");
    // An empty RV_FIXTURES counts as unset.
    fs::path dir = env && *env ? fs::path(env) : fs::path(RV_BINARY_DIR) / "fixtures";
    fs::create_directories(dir);
    fs::path target = dir / name;
    // The name alone decides: after changing a fixture's arguments, give it a new name or delete
    // the old file.
    if (fs::exists(target)) return target;

    // The temporary file lies in the target's own folder so that the final rename stays within one
    // file system and happens in one step.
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
    // The target does not exist at this point, so the next call for this name tries again.
    if (rc != 0) throw std::runtime_error("ffmpeg could not make the fixture " + name);
    fs::rename(tmp, target);
    return target;
}

// The maps take sound from the first input and the picture from the second; attached_pic marks the
// single PNG frame as a cover instead of ordinary video.
fs::path coverArtTrack() {
    return fixture("cover_art.mp3", {"-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=330:sample_rate=44100:duration=2",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=64x64:rate=1:duration=1",
                                     "-map",
                                     "0:a",
                                     "-map",
                                     "1:v",
                                     "-c:a",
                                     "libmp3lame",
                                     "-c:v",
                                     "png",
                                     "-frames:v",
                                     "1",
                                     "-disposition:v",
                                     "attached_pic",
                                     "-id3v2_version",
                                     "3"});
}

// Name "a" in process 4321 gives scratch/a-4321. A second call with the same name in one process
// empties the folder again, so folders needed together must have different names.
fs::path scratchDirectory(const std::string& name) {
    fs::path dir = fs::path(RV_BINARY_DIR) / "scratch" / (name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void writeForeignThumbnail(const std::filesystem::path& path, int width, int height, uint32_t rgb,
                           const std::map<std::string, std::string>& text) {
    std::filesystem::create_directories(path.parent_path());
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    if (!pixbuf) throw std::runtime_error("no memory for a thumbnail");
    // The fill colour is 0xRRGGBBAA: 0x336699 becomes 0x336699ff.
    gdk_pixbuf_fill(pixbuf, (rgb << 8) | 0xff);
    std::vector<std::string> keys, values;
    for (const auto& [key, value] : text) {
        keys.push_back("tEXt::" + key);
        values.push_back(value);
    }
    // Pointers are taken only after both string lists are complete, since a growing vector would
    // move its strings. Keys and values pair up by index, and each list ends with a null.
    std::vector<char*> keyPointers, valuePointers;
    for (size_t i = 0; i < keys.size(); ++i) {
        keyPointers.push_back(keys[i].data());
        valuePointers.push_back(values[i].data());
    }
    keyPointers.push_back(nullptr);
    valuePointers.push_back(nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_savev(pixbuf, path.c_str(), "png", keyPointers.data(),
                                        valuePointers.data(), &error);
    g_object_unref(pixbuf);
    if (!saved) {
        // The message is copied before the error that owns it is freed.
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("cannot write " + path.string() + ": " + message);
    }
}

}  // namespace rvtest
