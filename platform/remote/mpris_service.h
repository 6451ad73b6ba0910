// The bus side of the media controls: the session-bus connection, the MPRIS bus name, the
// object at /org/mpris/MediaPlayer2 and its signals. Every method runs on the GLib service
// thread (foundation::GlibService), where the connection delivers its calls too.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/remote/player_state.h"

namespace remote::detail {

class MprisService {
  public:
    struct Hooks {
        // A copy of the player's state (called on the service thread; must not block long).
        std::function<PlayerState()> state;
        // A desktop's request, to be handed to the main thread.
        std::function<void(Command)> command;
        // A desktop asked for the player's window (Raise), to be handed to the main thread.
        std::function<void()> raise;
        // The bus name now owned ("" when none is); called on the service thread.
        std::function<void(const std::string&)> nameChanged;
        // There is no session bus to connect to; `reason` says why.
        std::function<void(const std::string& reason)> busUnavailable;
    };

    explicit MprisService(Hooks hooks);
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Gets the session bus (asynchronously), serves the object and takes the name: the plain
    // one, or the instance name for this process when another player holds the plain one.
    void connect();
    // Releases the name, withdraws the object and drops the connection (or cancels a connect
    // still under way).
    void disconnect();

    // PropertiesChanged of the player interface for `names`, with their values in `state`.
    void emitPlayerChanged(const std::vector<std::string>& names, const PlayerState& state);
    // The Seeked signal.
    void emitSeeked(double seconds);

  private:
    static const GDBusInterfaceVTable* vtable();
    static void busReady(GObject* source, GAsyncResult* result, gpointer self);
    static void nameRequested(GObject* source, GAsyncResult* result, gpointer pending);
    static void methodCall(GDBusConnection*, const gchar* sender, const gchar* path,
                           const gchar* interface, const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* getProperty(GDBusConnection*, const gchar* sender, const gchar* path,
                                 const gchar* interface, const gchar* property, GError** error,
                                 gpointer self);
    static gboolean setProperty(GDBusConnection*, const gchar* sender, const gchar* path,
                                const gchar* interface, const gchar* property, GVariant* value,
                                GError** error, gpointer self);

    void onBus(GDBusConnection* connection);
    void requestName(const std::string& name);
    void releaseName(const std::string& name);
    void handlePlayerMethod(const std::string& method, GDBusMethodInvocation* invocation);

    Hooks hooks_;
    GCancellable* cancellable_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::vector<guint> registrations_;
    // The name asked for (until the bus answers) and the name held.
    std::string requestedName_;
    std::string ownedName_;
};

}  // namespace remote::detail
