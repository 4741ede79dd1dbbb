// One running launcher per session: a name on the session bus. A second start hands its
// arguments and working directory to the owner and ends.
#include "common/cmdline.hpp"
#include "common/diagnostics.hpp"
#include "shell/single_instance.hpp"

namespace shell {

namespace {

// Keeps one launcher per session by owning a name on the session bus. acquire registers an object
// with an Activate method and then requests the name: the winner stays Primary, and a later start
// sends its arguments and working directory to it and reports HandedOver. In the owner,
// on_method_call receives them and runs the handler. release and reclaim work as a pair around a
// restart and move only the name, while the object stays registered. Bus failures are logged and
// not thrown.
constexpr const char* kInterface = "de.vorlen.kestrum.SingleInstance";
constexpr const char* kIntrospection =
    "<node><interface name='de.vorlen.kestrum.SingleInstance'>"
    "<method name='Activate'><arg type='as' name='args' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

// A flag for the RequestName call; the two constants below are codes from its reply, so the equal
// value 4 has a different meaning there.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// Bus paths allow neither dots nor hyphens within an element, so both become separators:
// "org.sample-app" gives "/org/sample/app/SingleInstance". Both starts derive the same path from
// the same identifier.
std::string object_path(const std::string& identifier) {
    std::string path = "/";
    for (char c : identifier) path.push_back(c == '.' || c == '-' ? '/' : c);
    return path + "/SingleInstance";
}


// RequestName without queueing: true when this connection owns the name now; false with `error`
// unset when another one does.
bool request_name(GDBusConnection* bus, const std::string& name, gint timeout_ms, GError** error) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        timeout_ms, nullptr, error);
    if (!reply) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // Already owning the name counts as success, so a repeated request does no harm.
    return result == kPrimaryOwner || result == kAlreadyOwner;
}

}  // namespace

void SingleInstance::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* method, GVariant* parameters,
                                    GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SingleInstance*>(data);
    if (g_strcmp0(method, "Activate") != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "unknown method");
        return;
    }
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    // The "&s" forms borrow from parameters, which the invocation keeps alive. Arguments and
    // directory are therefore copied before the reply below gives the invocation away.
    g_variant_get(parameters, "(as&s)", &iter, &cwd);
    std::vector<std::string> args;
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter, "&s", &arg)) args.emplace_back(arg);
    g_variant_iter_free(iter);
    const std::string dir = cwd ? cwd : "";
    // The reply goes out before the handler runs, so the second start can end without waiting for
    // the handler's work.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->handler_) self->handler_(args, dir);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::acquire(const std::string& identifier, Handler handler) {
    handler_ = std::move(handler);
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
        common::warn(std::string("Sitzungsbus nicht erreichbar, Start ohne Einzelinstanz: ") +
                     (error ? error->message : ""));
        if (error) g_error_free(error);
        return Outcome::NoBus;
    }
    name_ = identifier + ".SingleInstance";
    const std::string path = object_path(identifier);

    // The object is in place before the name is taken, so no hand-over is lost.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&SingleInstance::on_method_call, nullptr, nullptr, {}};
    // Registers a bare `this` as the callback's data, so this object must stay at its address
    // while the registration lasts.
    registration_ = g_dbus_connection_register_object(bus_, path.c_str(), node->interfaces[0], &vtable,
                                                      this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (!registration_) {
        common::warn(std::string("Einzelinstanz nicht möglich: ") + (error ? error->message : ""));
        if (error) g_error_free(error);
        return Outcome::NoBus;
    }

    if (request_name(bus_, name_, -1, &error)) {
        owned_ = true;
        return Outcome::Primary;
    }
    // request_name returns false in two cases: with an error the bus call failed, without one
    // another process holds the name.
    if (error) {
        common::warn(std::string("Einzelinstanz nicht möglich: ") + error->message);
        g_error_free(error);
        return Outcome::NoBus;
    }

    // Another launcher owns the name: hand over and end.
    g_dbus_connection_unregister_object(bus_, registration_);
    registration_ = 0;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
    for (const auto& arg : common::own_command_line()) g_variant_builder_add(&args, "s", arg.c_str());
    gchar* cwd = g_get_current_dir();
    // "(ass)" is a string array followed by one string. g_variant_new consumes the builder and
    // copies cwd, which may be freed afterwards. The timeout of 10000 ms keeps an owner that does
    // not respond from blocking this start for good.
    GVariant* done = g_dbus_connection_call_sync(bus_, name_.c_str(), path.c_str(), kInterface,
                                                 "Activate", g_variant_new("(ass)", &args, cwd),
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_free(cwd);
    if (!done) {
        common::warn(std::string("Übergabe an die laufende Instanz fehlgeschlagen: ") +
                     (error ? error->message : ""));
        if (error) g_error_free(error);
    } else {
        g_variant_unref(done);
    }
    return Outcome::HandedOver;
}

void SingleInstance::release() {
    // Does nothing unless this process owns the name, so a second call, or one after a hand-over,
    // has no effect.
    if (!bus_ || !owned_) return;
    owned_ = false;
    released_ = true;
    // Waits for the bus to answer, so that a process started next can find the name free.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", name_.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void SingleInstance::reclaim() {
    // Acts only after a release. The object is still registered, so asking for the name again is
    // enough to receive activations.
    if (!bus_ || owned_ || !released_) return;
    GError* error = nullptr;
    if (request_name(bus_, name_, 5000, &error)) {
        owned_ = true;
        released_ = false;
        return;
    }
    // released_ stays true here, so a later call may try again. Without an error the refusal means
    // that another instance holds the name.
    common::warn(std::string("Einzelinstanz nicht wieder übernommen: ") +
                 (error ? error->message : "eine andere Instanz hält den Namen"));
    if (error) g_error_free(error);
}


}  // namespace shell
