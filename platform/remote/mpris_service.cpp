#include "platform/remote/mpris_service.h"

#include <unistd.h>

#include <array>
#include <utility>

#include "platform/foundation/log.h"
#include "platform/remote/mpris_interface.h"

namespace remote::detail {
namespace {

constexpr const char* kPlayerName = "rvplayer";
constexpr const char* kInstanceSuffix = ".instance";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
// RequestName's flag and answers (the D-Bus specification's numbers).
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
constexpr int kReleaseTimeoutMs = 5000;

// The requests that become remote-control events. MPRIS lets a player that cannot be
// controlled ignore them, except PlayPause, which answers an error then.
struct CommandMethod {
    const char* name;
    Command command;
    bool errorWithoutControl;
};
constexpr std::array<CommandMethod, 5> kCommandMethods = {{
    {"PlayPause", Command::PlayPause, true},
    {"Next", Command::Next, false},
    {"Previous", Command::Previous, false},
    {"Play", Command::Play, false},
    {"Pause", Command::Pause, false},
}};

// A call under way: its answer is dropped when its cancellable was cancelled meanwhile (by a
// disconnect), even if the bus had already answered.
struct PendingCall {
    MprisService* service;
    GCancellable* cancellable;
};

}  // namespace

MprisService::MprisService(Hooks hooks) : hooks_(std::move(hooks)) {}

void MprisService::connect() {
    // The cancellable stands for one connection, from here to disconnect(): every call made
    // for it is dropped once it is cancelled.
    if (cancellable_) return;
    cancellable_ = g_cancellable_new();
    auto* pending = new PendingCall{this, G_CANCELLABLE(g_object_ref(cancellable_))};
    // The answer comes on this thread: the service thread's context is its thread default.
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_, busReady, pending);
}

void MprisService::busReady(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    MprisService* self = pending->service;
    const bool stale = g_cancellable_is_cancelled(pending->cancellable);
    g_object_unref(pending->cancellable);
    delete pending;

    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(result, &error);
    if (stale) {
        if (connection) g_object_unref(connection);
        if (error) g_error_free(error);
        return;
    }
    if (!connection) {
        g_clear_object(&self->cancellable_);
        self->hooks_.busUnavailable(error && error->message ? error->message : "unknown error");
        if (error) g_error_free(error);
        return;
    }
    self->onBus(connection);
}

void MprisService::onBus(GDBusConnection* connection) {
    connection_ = connection;
    // GIO ends the process when the shared session connection closes; a player that loses
    // its desktop's bus keeps playing (the media controls just go away).
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    for (GDBusInterfaceInfo** info = nodeInfo()->interfaces; *info; ++info) {
        GError* error = nullptr;
        const guint id = g_dbus_connection_register_object(connection_, kObjectPath, *info,
                                                           vtable(), this, nullptr, &error);
        if (id == 0) {
            foundation::log("Couldn't serve the media controls on the session bus: %s",
                            error && error->message ? error->message : "unknown error");
            if (error) g_error_free(error);
            disconnect();
            return;
        }
        registrations_.push_back(id);
    }
    requestName(std::string(kBusNamePrefix) + kPlayerName);
}

void MprisService::requestName(const std::string& name) {
    requestedName_ = name;
    auto* pending = new PendingCall{this, G_CANCELLABLE(g_object_ref(cancellable_))};
    // Without queueing: a name that another player holds is refused at once, and then this
    // process takes its instance name, as MPRIS asks of a second instance.
    g_dbus_connection_call(connection_, kBusService, kBusPath, kBusService, "RequestName",
                           g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, nameRequested, pending);
}

void MprisService::nameRequested(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    MprisService* self = pending->service;
    const bool stale = g_cancellable_is_cancelled(pending->cancellable);
    g_object_unref(pending->cancellable);
    delete pending;

    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    guint32 answer = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
    }
    // A disconnect meanwhile has released whatever the bus granted.
    if (stale) {
        if (error) g_error_free(error);
        return;
    }
    const std::string name = self->requestedName_;
    if (error) {
        foundation::log("The media controls couldn't take the bus name %s: %s", name.c_str(),
                        error->message ? error->message : "unknown error");
        g_error_free(error);
        return;
    }
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
        self->requestedName_.clear();
        self->ownedName_ = name;
        self->hooks_.nameChanged(name);
        return;
    }
    const std::string plain = std::string(kBusNamePrefix) + kPlayerName;
    if (name == plain) {
        self->requestName(plain + kInstanceSuffix + std::to_string(getpid()));
        return;
    }
    foundation::log("The media controls couldn't take the bus name %s: it is taken", name.c_str());
    self->requestedName_.clear();
}

void MprisService::releaseName(const std::string& name) {
    // Synchronous, so that the name is free when disconnect() returns. A name that the bus
    // never granted answers "not owner", which is fine.
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, kBusService, kBusPath, kBusService, "ReleaseName",
                                    g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
                                    G_DBUS_CALL_FLAGS_NONE, kReleaseTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

void MprisService::disconnect() {
    if (cancellable_) {
        g_cancellable_cancel(cancellable_);
        g_clear_object(&cancellable_);
    }
    if (connection_ && !g_dbus_connection_is_closed(connection_)) {
        // A request still unanswered may have been granted already: the bus handles this
        // connection's messages in order, so releasing it now frees it either way.
        if (!requestedName_.empty()) releaseName(requestedName_);
        if (!ownedName_.empty()) releaseName(ownedName_);
    }
    for (guint id : registrations_) g_dbus_connection_unregister_object(connection_, id);
    registrations_.clear();
    g_clear_object(&connection_);
    requestedName_.clear();
    if (!ownedName_.empty()) {
        ownedName_.clear();
        hooks_.nameChanged("");
    }
}

void MprisService::emitPlayerChanged(const std::vector<std::string>& names,
                                     const PlayerState& state) {
    if (!connection_ || names.empty()) return;
    const auto now = PlayerState::Clock::now();
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    for (const auto& name : names) {
        if (GVariant* value = playerProperty(name, state, now))
            g_variant_builder_add(&changed, "{sv}", name.c_str(), value);
    }
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(
            connection_, nullptr, kObjectPath, kPropertiesInterface, "PropertiesChanged",
            g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), &error)) {
        // The connection closed; the name-lost path says so once.
        g_error_free(error);
    }
}

void MprisService::emitSeeked(double seconds) {
    if (!connection_) return;
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, kPlayerInterface,
                                       "Seeked", g_variant_new("(x)", microseconds(seconds)),
                                       &error)) {
        g_error_free(error);
    }
}

void MprisService::methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                              const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                              gpointer data) {
    auto* self = static_cast<MprisService*>(data);
    if (g_strcmp0(interface, kPlayerInterface) == 0) {
        self->handlePlayerMethod(method, invocation);
        return;
    }
    if (g_strcmp0(method, "Raise") == 0 && self->hooks_.raise) self->hooks_.raise();
    // Quit: CanQuit is false, and MPRIS has it do nothing then.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void MprisService::handlePlayerMethod(const std::string& method,
                                      GDBusMethodInvocation* invocation) {
    for (const auto& entry : kCommandMethods) {
        if (method != entry.name) continue;
        if (hooks_.state().canControl) {
            // Handed to the main thread before the answer goes out, so that a caller that
            // waited for the answer finds the event queued there.
            hooks_.command(entry.command);
        } else if (entry.errorWithoutControl) {
            g_dbus_method_invocation_return_error_literal(
                invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                "rvplayer takes no remote control now (CanControl is false)");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (method == "Seek" || method == "SetPosition") {
        // CanSeek is false: MPRIS has these do nothing.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    // Stop (the player has pause only) and OpenUri (it plays its own folder, and claims no
    // URI scheme).
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                          "rvplayer does not support %s", method.c_str());
}

GVariant* MprisService::getProperty(GDBusConnection*, const gchar*, const gchar*,
                                    const gchar* interface, const gchar* property, GError** error,
                                    gpointer data) {
    auto* self = static_cast<MprisService*>(data);
    GVariant* value =
        g_strcmp0(interface, kPlayerInterface) == 0
            ? playerProperty(property, self->hooks_.state(), PlayerState::Clock::now())
            : rootProperty(property);
    if (!value) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    }
    return value;
}

gboolean MprisService::setProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GVariant* value, GError** error,
                                   gpointer) {
    // Rate and Volume are the only writable ones, and the player has one of each: writing the
    // value it has is accepted, anything else refused.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE) && g_variant_get_double(value) == 1.0)
        return TRUE;
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "rvplayer cannot change its %s",
                property);
    return FALSE;
}

const GDBusInterfaceVTable* MprisService::vtable() {
    static const GDBusInterfaceVTable table = [] {
        GDBusInterfaceVTable t{};
        t.method_call = methodCall;
        t.get_property = getProperty;
        t.set_property = setProperty;
        return t;
    }();
    return &table;
}

}  // namespace remote::detail
