/*
 * Gives tests a second party on the session bus and a reader for a child program's output. Calls
 * and property reads are synchronous D-Bus round trips on a private connection, whose failures
 * come back as text or false. PropertiesChanged signals take another path: the GLib service thread
 * turns them into Change records under a mutex, then wakes the main queue so that a waiting run
 * loop counts them again. Watching must begin before the change a test wants to see. The line
 * reader works apart from the bus, polling a pipe into a buffer that it cuts at newlines.
 */
#include "tests/platform/remote_bus_client.h"

#include <gio/gunixinputstream.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/glib_service.h"
#include "platform/foundation/run_loop.h"

namespace rvtest {
namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr int kCallTimeoutMs = 10000;

// Takes ownership of the error, which must not be null. An error raised locally has no remote
// D-Bus name, so its message text is returned instead.
std::string errorName(GError* error) {
    gchar* remote = g_dbus_error_get_remote_error(error);
    std::string name = remote ? remote : (error->message ? error->message : "error");
    g_free(remote);
    g_error_free(error);
    return name;
}

// TRUE adds type annotations, so an int64 prints as "int64 12500000" rather than a bare number.
// The value stays the caller's to release.
std::string print(GVariant* value) {
    gchar* text = g_variant_print(value, TRUE);
    std::string result(text);
    g_free(text);
    return result;
}

}  // namespace

BusClient::BusClient() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_error_free(error);
        return;
    }
    // Opening the address directly gives a connection separate from GLib's shared one, so it has
    // its own unique name and can be closed in the destructor. The message-bus flag makes GLib
    // perform the Hello handshake that assigns that name.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection_) g_error_free(error);
}

BusClient::~BusClient() {
    // Unsubscribing on the thread that dispatches onSignal means no callback can be halfway
    // through using this object meanwhile. It has to come before the connection is closed and
    // released.
    if (subscription_) {
        foundation::GlibService::shared().invokeAndWait(
            [this] { g_dbus_connection_signal_unsubscribe(connection_, subscription_); });
    }
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
}

std::string BusClient::call(const std::string& busName, const std::string& interface,
                            const std::string& method, GVariant* parameters) {
    GError* error = nullptr;
    // A floating parameters value is consumed by the call, so callers can pass g_variant_new(...)
    // inline without releasing it. No reply type is demanded, since the reply's content is
    // dropped.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, busName.c_str(), kObjectPath, interface.c_str(), method.c_str(), parameters,
        nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) return errorName(error);
    g_variant_unref(reply);
    return "";
}

std::string BusClient::property(const std::string& busName, const std::string& interface,
                                const std::string& name) {
    GError* error = nullptr;
    // Demanding "(v)" turns a reply of another shape into an error, so the unpacking below can
    // rely on the format.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, busName.c_str(), kObjectPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", interface.c_str(), name.c_str()), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) return "error: " + errorName(error);
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string text = print(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
}

std::string BusClient::setProperty(const std::string& busName, const std::string& interface,
                                   const std::string& name, GVariant* value) {
    // The "v" wraps the value in a variant as Set expects, and takes over a floating one such as
    // g_variant_new_double(0.5).
    return call(busName, "org.freedesktop.DBus.Properties", "Set",
                g_variant_new("(ssv)", interface.c_str(), name.c_str(), value));
}

bool BusClient::requestName(const std::string& name) {
    GError* error = nullptr;
    constexpr guint32 kDoNotQueue = 4;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
        g_error_free(error);
        return false;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // If another connection holds the name, the bus answers 3 (exists) because queueing is off,
    // and this yields false.
    return result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
}

void BusClient::releaseName(const std::string& name) {
    // Waiting for the reply means the bus has handled the release before this returns, so another
    // connection can then request the name. Errors are ignored.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

void BusClient::watchPropertiesChanged() {
    // Subscribed on the service thread, so that the signals are dispatched there (the main
    // thread iterates no GLib context).
    foundation::GlibService::shared().invokeAndWait([this] {
        // The null sender and null first argument match signals from any connection and for any
        // interface; only the object path narrows them. The id is never 0 on success, which lets
        // the destructor use 0 for "not subscribed".
        subscription_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    });
    // The match rule went to the bus before this call, so once the answer is here the bus
    // routes every later signal to this connection.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

void BusClient::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
    auto* self = static_cast<BusClient*>(data);
    const gchar* interface = nullptr;
    GVariantIter* changed = nullptr;
    GVariantIter* invalidated = nullptr;
    // The interface string points into parameters and is not freed, while both iterators are owned
    // here and freed below.
    g_variant_get(parameters, "(&sa{sv}as)", &interface, &changed, &invalidated);
    Change change;
    change.interface = interface;
    const gchar* key = nullptr;
    // g_variant_iter_loop releases the previous value on each pass and at the end, so it needs no
    // unref here; leaving the loop early would leak one.
    GVariant* value = nullptr;
    while (g_variant_iter_loop(changed, "{&sv}", &key, &value)) change.values[key] = print(value);
    g_variant_iter_free(changed);
    g_variant_iter_free(invalidated);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->changes_.push_back(std::move(change));
    }
    // Queued after the record is stored and the lock released, so the predicate that this wakes
    // already finds the new change.
    dispatch::Queue::main().async([] {});
}

std::vector<BusClient::Change> BusClient::changes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_;
}

void BusClient::clearChanges() {
    // waitForChanges counts from the last clear, so counts expected by a test start again at zero
    // here.
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.clear();
}

bool BusClient::waitForChanges(size_t count) {
    return foundation::RunLoop::main().runUntil([&] { return changes().size() >= count; });
}

LineReader::LineReader(const std::vector<std::string>& argv) {
    // Holds borrowed pointers into argv, ended by the null that g_subprocess_newv requires.
    std::vector<const gchar*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    process_ = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
    if (!process_) return;
    // The pipe is read with poll() and a deadline, so its file descriptor is used directly.
    fd_ = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(process_)));
}

LineReader::~LineReader() {
    if (!process_) return;
    g_subprocess_send_signal(process_, SIGTERM);
    // Waits until the child has really exited, so no process outlives the reader.
    g_subprocess_wait(process_, nullptr, nullptr);
    // The pipe's stream closes its file descriptor when the process goes.
    g_object_unref(process_);
}

std::string LineReader::nextLine(std::chrono::milliseconds timeout) {
    // Fixed once per call, so output that trickles in without a newline cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered lines are served before the pipe or clock is looked at. If one read brings
        // "Paused First\nPlaying", this returns "Paused First" and keeps "Playing" until its
        // newline arrives.
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        if (fd_ < 0) return "<eof>";
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Whole milliseconds are counted, so a remainder below 1 ms already ends the wait.
        if (left.count() <= 0) return "<timeout>";
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        // A signal interrupted the wait; the next pass polls again with only the time still left.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return "<timeout>";
        char chunk[4096];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            // Later calls skip the closed pipe and report "<eof>" at once when no full line is
            // buffered.
            fd_ = -1;  // the program ended; its pipe is closed with the process
            continue;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace rvtest
