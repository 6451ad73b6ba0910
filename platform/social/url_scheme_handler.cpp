#include "platform/social/url_scheme_handler.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/social/process.h"
#include "platform/social/settings.h"
#include "platform/social/url_scheme.h"

namespace fs = std::filesystem;

namespace social {
namespace {

constexpr const char* kEntryName = "rvplayer login return";
constexpr const char* kEntryComment =
    "Hands the answer of a Facebook login to the running rvplayer";
constexpr const char* kOpenURLOption = "--open-url";
// Under $XDG_DATA_HOME: the link the entry runs when the program's own path would not do.
constexpr const char* kProgramLinkPath = "rvplayer/url-handler";
// What /proc/self/exe shows for a program whose file was removed while it runs.
constexpr const char* kDeletedSuffix = " (deleted)";

// Characters that make an Exec argument need quotes (Desktop Entry Specification, "The Exec
// key").
constexpr const char* kReservedExecCharacters = " \t\n\"'\\><~|&;$*?#()`";
// Characters that must be escaped with a backslash inside the quotes.
constexpr const char* kQuotedExecEscapes = "\"`$\\";

bool isWritableText(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// The value escapes every string value takes (only the backslash can occur here: control
// characters are refused before).
std::string escapeValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string absoluteEnvPath(const char* name) {
    const char* value = std::getenv(name);
    // The XDG Base Directory Specification ignores a relative path.
    if (!value || value[0] != '/') return {};
    return value;
}

bool writeFileAtomically(const fs::path& path, const std::string& text, std::string* error) {
    fs::path temporary = path;
    temporary += ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *error = temporary.string() + ": " + std::strerror(errno);
        return false;
    }
    size_t written = 0;
    bool ok = true;
    while (ok && written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            ok = false;
        } else {
            written += static_cast<size_t>(n);
        }
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        *error = path.string() + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
    }
    return ok;
}

// The program our own user-level entry runs (its TryExec), or nothing when the file is not
// there or not ours to read.
std::optional<std::string> programOfOwnEntry(const fs::path& entry) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
    if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
        return std::nullopt;
    }
    gchar* program = g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP,
                                           G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr);
    if (!program) return std::nullopt;
    std::string result = program;
    g_free(program);
    return result;
}

bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Whether the desktop's launchers run `path` when an entry names it. GLib's launcher checks
// that the program exists before it expands the field codes, so a "%" (doubled in the entry,
// as the specification has it) makes it drop the entry.
bool launchersTakePath(const std::string& path) {
    return isWritableText(path) && path.find('%') == std::string::npos;
}

// The program the entry runs: `executable` itself, or a link to it that every launcher takes.
std::optional<fs::path> programForEntry(const fs::path& executable, std::string* error) {
    if (launchersTakePath(executable.string())) return executable;
    const fs::path link = userApplicationsFolder().parent_path() / kProgramLinkPath;
    if (!launchersTakePath(link.string())) {
        *error = "neither the program's path " + executable.string() + " nor " + link.string() +
                 " can be put in a desktop entry";
        return std::nullopt;
    }
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    fs::path temporary = link;
    temporary += ".new";
    fs::remove(temporary, ec);
    fs::create_symlink(executable, temporary, ec);
    if (!ec) fs::rename(temporary, link, ec);
    if (ec) {
        *error = link.string() + ": " + ec.message();
        return std::nullopt;
    }
    return link;
}

// Writes and registers the entry; answers false with `error` set.
bool registerEntry(const std::string& scheme, const fs::path& executable, std::string* error) {
    if (executable.empty()) {
        *error = "the running program's path is unknown";
        return false;
    }
    const fs::path folder = userApplicationsFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        *error = folder.string() + ": " + ec.message();
        return false;
    }
    std::optional<fs::path> program = programForEntry(executable, error);
    if (!program) return false;
    std::optional<std::string> entry = urlHandlerDesktopEntry(*program, scheme);
    if (!entry) {
        *error = "the program's path " + program->string() + " cannot be put in a desktop entry";
        return false;
    }
    if (!writeFileAtomically(folder / kUserURLHandlerEntryId, *entry, error)) return false;

    std::string output;
    const std::string mimeType = "x-scheme-handler/" + scheme;
    int status = runAndCapture({"xdg-mime", "default", kUserURLHandlerEntryId, mimeType}, output);
    if (status != 0) {
        *error = "xdg-mime default failed (exit status " + std::to_string(status) + ")";
        return false;
    }
    // Desktops that read the handler cache of the folder see the entry at once.
    if (gchar* tool = g_find_program_in_path("update-desktop-database")) {
        g_free(tool);
        runAndCapture({"update-desktop-database", "-q", folder.string()}, output);
    }
    return true;
}

}  // namespace

std::optional<std::string> desktopExecArgument(const std::string& argument) {
    if (argument.empty() || !isWritableText(argument)) return std::nullopt;
    const bool needsQuotes = argument.find_first_of(kReservedExecCharacters) != std::string::npos;
    std::string out;
    if (needsQuotes) out += '"';
    for (char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (needsQuotes && std::strchr(kQuotedExecEscapes, c)) out += '\\';
        out += c;
    }
    if (needsQuotes) out += '"';
    return escapeValue(out);
}

std::optional<std::string> desktopStringValue(const std::string& text) {
    if (!isWritableText(text)) return std::nullopt;
    return escapeValue(text);
}

std::optional<std::string> urlHandlerDesktopEntry(const fs::path& executable,
                                                  const std::string& scheme) {
    std::optional<std::string> program = desktopExecArgument(executable.string());
    std::optional<std::string> tryExec = desktopStringValue(executable.string());
    if (!program || !tryExec) return std::nullopt;
    return std::string("[Desktop Entry]\n") + "Type=Application\n" + "Name=" + kEntryName + "\n" +
           "Comment=" + kEntryComment + "\n" + "TryExec=" + *tryExec + "\n" + "Exec=" + *program +
           " " + kOpenURLOption + " %u\n" + "Terminal=false\n" +
           // Hidden from menus (NoDisplay), yet there for the desktop's handler lookup.
           "NoDisplay=true\n" + "MimeType=x-scheme-handler/" + scheme + ";\n";
}

fs::path userApplicationsFolder() {
    fs::path data = absoluteEnvPath("XDG_DATA_HOME");
    if (data.empty()) {
        fs::path home = absoluteEnvPath("HOME");
        data = (home.empty() ? fs::path(g_get_home_dir()) : home) / ".local/share";
    }
    return data / "applications";
}

fs::path runningExecutable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const std::string text = exe.string();
    const std::string deleted = kDeletedSuffix;
    if (text.size() > deleted.size() &&
        text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0) {
        return {};
    }
    return exe;
}

namespace {

// The folders whose entries name handlers in this environment: the person's own and the
// system's ($XDG_DATA_DIRS, relative paths ignored, "/usr/local/share:/usr/share" when unset).
std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders = {userApplicationsFolder().lexically_normal()};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::istringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(list, dir, ':');) {
        if (!dir.empty() && dir[0] == '/') {
            folders.push_back((fs::path(dir) / "applications").lexically_normal());
        }
    }
    return folders;
}

// The handler of `scheme` as GLib's index of desktop entries has it: read in-process, where
// xdg-mime starts a shell and a dozen tools. Taken only when the entry GLib read lies directly
// in one of this environment's application folders: GLib learns the folders once per process,
// and an answer about other folders says nothing here.
std::optional<std::string> indexedHandler(const std::string& scheme) {
    std::unique_ptr<GAppInfo, decltype(&g_object_unref)> info(
        g_app_info_get_default_for_uri_scheme(scheme.c_str()), g_object_unref);
    if (!info || !G_IS_DESKTOP_APP_INFO(info.get())) return std::nullopt;
    const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info.get()));
    const char* id = g_app_info_get_id(info.get());
    if (!file || !id) return std::nullopt;
    const fs::path path = fs::path(file).lexically_normal();
    if (path.filename() != id) return std::nullopt;
    for (const fs::path& folder : applicationFolders()) {
        if (path.parent_path() == folder) return std::string(id);
    }
    return std::nullopt;
}

}  // namespace

HandlerRegistration ensureURLSchemeHandler(const std::string& url, const fs::path& executable) {
    HandlerRegistration result;
    std::optional<std::string> scheme = schemeOf(url);
    if (!scheme) {
        result.error = "not a URL with a scheme";
        return result;
    }
    // Every launch asks; GLib's index answers the usual case (a handler is registered), and
    // xdg-mime whenever the index names none here. Registration always goes through xdg-mime.
    std::optional<std::string> handler = indexedHandler(*scheme);
    if (!handler) handler = defaultHandlerForURL(url);
    if (handler) {
        bool ownEntryIsStale = false;
        if (*handler == kUserURLHandlerEntryId) {
            std::optional<std::string> program =
                programOfOwnEntry(userApplicationsFolder() / kUserURLHandlerEntryId);
            ownEntryIsStale = !program || !isExecutableFile(*program);
        }
        if (!ownEntryIsStale) {
            result.outcome = HandlerRegistration::Outcome::AlreadyRegistered;
            result.handler = *handler;
            return result;
        }
    }
    if (!registerEntry(*scheme, executable, &result.error)) return result;
    handler = defaultHandlerForURL(url);
    if (handler != std::string(kUserURLHandlerEntryId)) {
        result.error = "the desktop does not take " + std::string(kUserURLHandlerEntryId) +
                       " as the handler of " + *scheme + ":";
        return result;
    }
    result.outcome = HandlerRegistration::Outcome::Registered;
    result.handler = *handler;
    return result;
}

void setUpFacebookURLScheme(std::function<void(bool isSetUp)> completion) {
    dispatch::Queue::global().async([completion = std::move(completion)] {
        const std::string loginURL = facebookLoginURLString(facebookAppId());
        bool ok = false;
        if (infoDictionaryDeclaresScheme(mainInfoDictionary(), loginURL)) {
            HandlerRegistration r = ensureURLSchemeHandler(loginURL, runningExecutable());
            switch (r.outcome) {
                case HandlerRegistration::Outcome::AlreadyRegistered:
                    ok = true;
                    break;
                case HandlerRegistration::Outcome::Registered:
                    foundation::log("Registered %s as the handler of Facebook logins",
                                    (userApplicationsFolder() / r.handler).c_str());
                    ok = true;
                    break;
                case HandlerRegistration::Outcome::Failed:
                    foundation::log("Couldn't register a handler of Facebook logins: %s",
                                    r.error.c_str());
                    break;
            }
        }
        dispatch::Queue::main().async([completion, ok] {
            if (completion) completion(ok);
        });
    });
}

}  // namespace social
