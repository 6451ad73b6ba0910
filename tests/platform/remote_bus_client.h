// A desktop's side of the media controls for tests: a connection of its own to the test's
// session bus that calls the player, reads its properties, holds bus names and records the
// PropertiesChanged signals it sees; and a long-running client program whose output lines
// are read as they come (playerctl --follow).
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace rvtest {

class BusClient {
  public:
    // Connects to the session bus ($DBUS_SESSION_BUS_ADDRESS) with a connection (and a unique
    // name) of its own.
    BusClient();
    ~BusClient();
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // Calls a method of /org/mpris/MediaPlayer2 and waits for the answer: "" on success, else
    // the D-Bus error name.
    std::string call(const std::string& busName, const std::string& interface,
                     const std::string& method, GVariant* parameters = nullptr);
    // A property's value as GVariant text ("'Playing'", "true", "int64 12500000", ...), or
    // "error: <name>" when reading fails.
    std::string property(const std::string& busName, const std::string& interface,
                         const std::string& name);
    // Sets a property; "" on success, else the D-Bus error name.
    std::string setProperty(const std::string& busName, const std::string& interface,
                            const std::string& name, GVariant* value);

    // Takes a bus name without queueing; answers whether this connection now owns it.
    bool requestName(const std::string& name);
    void releaseName(const std::string& name);

    // --- PropertiesChanged ----------------------------------------------------------------
    struct Change {
        std::string interface;
        std::map<std::string, std::string> values;  // property → GVariant text
    };
    // Starts recording PropertiesChanged of /org/mpris/MediaPlayer2. The signals are received
    // on the GLib service thread; each one queues a main-queue block so that a main thread
    // waiting in runUntil looks again. When it returns, the bus delivers every later signal.
    void watchPropertiesChanged();
    std::vector<Change> changes() const;
    void clearChanges();
    // Waits (running the main loop) until at least `count` changes have been recorded.
    bool waitForChanges(size_t count);

  private:
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self);

    GDBusConnection* connection_ = nullptr;
    guint subscription_ = 0;
    mutable std::mutex mutex_;
    std::vector<Change> changes_;
};

// A program whose standard output is read line by line while it runs; it is ended (SIGTERM)
// when this goes away.
class LineReader {
  public:
    explicit LineReader(const std::vector<std::string>& argv);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool started() const { return process_ != nullptr; }
    // The next line, or "<timeout>" when none comes within `timeout` (a bound against a hang,
    // not a synchronisation), or "<eof>" when the program ended.
    std::string nextLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    GSubprocess* process_ = nullptr;
    int fd_ = -1;  // the read end of its standard output
    std::string buffer_;
};

}  // namespace rvtest
