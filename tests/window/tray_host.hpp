/*
 * Claims the watcher's bus name and answers the calls made to it. The constructor starts a thread
 * that opens the connection, exports the object and then runs a GLib main loop. set_host and the
 * destructor post their work to that loop through on_thread and block until it is done.
 * Registrations arrive on the same thread and are stored under mutex_, from where items() copies
 * them for the test.
 */
#pragma once
// A stand-in for the desktop's tray on the test's session bus: an org.kde.StatusNotifierWatcher
// with or without a registered StatusNotifier host, on a thread and a bus connection of its own.
// It records the items that register, so a test sees whether the launcher's icon would show.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace harness {

class StandInTray {
public:
    // How a change of the host is announced: the watcher's own signal or PropertiesChanged.
    enum class Announce { Signal, Properties };

    // Returns once start() has finished on the new thread, so loop_ and ok_ are set before another
    // method can use them. The thread may borrow the local promise because get() waits for its
    // value and run() does not use it afterwards.
    explicit StandInTray(bool host) : host_(host) {
        std::promise<bool> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] { run(ready); });
        ok_ = started.get();
    }
    ~StandInTray() {
        // The job quits the loop itself, so the join below can finish. run() enters the loop even
        // when start() failed, so the job is executed then too, and connection_ may be null.
        on_thread([this] {
            if (connection_) {
                if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
                // Closing the connection also makes the bus release the watcher's name, which is
                // how a launcher notices that the whole watcher has gone.
                g_dbus_connection_close_sync(connection_, nullptr, nullptr);
                g_object_unref(connection_);
                connection_ = nullptr;
            }
            g_main_loop_quit(loop_);
        });
        thread_.join();
    }
    StandInTray(const StandInTray&) = delete;
    StandInTray& operator=(const StandInTray&) = delete;

    bool ok() const { return ok_; }

    // Needs ok() to be true. It returns when the signal has been handed to the connection, not
    // when the launcher has reacted, so a test has to poll for the effect.
    void set_host(bool registered, Announce how) {
        on_thread([this, registered, how] {
            // Changed before the announcement, so a launcher that answers it by reading the
            // property gets the new value from get_property.
            host_ = registered;
            if (how == Announce::Signal) {
                g_dbus_connection_emit_signal(connection_, nullptr, "/StatusNotifierWatcher", kInterface,
                                              registered ? "StatusNotifierHostRegistered"
                                                         : "StatusNotifierHostUnregistered",
                                              nullptr, nullptr);
                return;
            }
            GVariantBuilder changed;
            g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&changed, "{sv}", "IsStatusNotifierHostRegistered",
                                  g_variant_new_boolean(registered));
            // The last field lists invalidated properties, and a null builder there stands for an
            // empty array. With registered true the body holds kInterface, the one property set to
            // true, and an empty list.
            g_dbus_connection_emit_signal(connection_, nullptr, "/StatusNotifierWatcher",
                                          "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                          g_variant_new("(sa{sv}as)", kInterface, &changed, nullptr), nullptr);
        });
    }

    // "sender/path" of each registration, in order.
    std::vector<std::string> items() {
        // method_call may append on the other thread while the test reads, so the caller gets a
        // copy made under the lock.
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    static constexpr const char* kInterface = "org.kde.StatusNotifierWatcher";
    // GDBus checks incoming calls against this description, so method_call can count on one string
    // argument. A property added here also needs a branch in get_property, where an unmatched name
    // gets the item list.
    static constexpr const char* kXml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
        "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
        "<signal name='StatusNotifierHostRegistered'/>"
        "<signal name='StatusNotifierHostUnregistered'/>"
        "</interface></node>";

    void run(std::promise<bool>& ready) {
        GMainContext* context = g_main_context_new();
        // Must come before start(): GDBus delivers an object's calls to the context that was the
        // thread's default at registration, and that has to be the one this loop iterates.
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        // Jobs posted between this signal and the start of the loop wait in the context until the
        // loop picks them up.
        ready.set_value(start());
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    bool start() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!address) return false;
        // A connection of its own, not the process-wide shared one, so the destructor can close it
        // without touching other users of the bus.
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!connection_) return false;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
        // The null entry is the property setter, which is not needed because kXml declares its
        // properties read-only.
        static const GDBusInterfaceVTable vtable = {&StandInTray::method_call, &StandInTray::get_property,
                                                    nullptr, {}};
        // The object is exported before the name is requested, so a launcher that reacts to the
        // name's appearance already gets answers.
        registration_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // When another connection holds the name, this flag makes the bus answer 3 instead of
        // queueing the request, so start() returns false.
        GVariant* answer = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", kInterface, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!answer) return false;
        guint32 reply = 0;
        g_variant_get(answer, "(u)", &reply);
        g_variant_unref(answer);
        return registration_ != 0 && reply == 1;  // primary owner
    }

    static void method_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                            const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                            gpointer data) {
        auto* self = static_cast<StandInTray*>(data);
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            // An object path is appended as it is and a bus name gets a slash first: from sender
            // :1.7, /org/x becomes :1.7/org/x and org.x becomes :1.7/org.x.
            const std::string item = std::string(sender) + (service[0] == '/' ? "" : "/") + service;
            {
                std::lock_guard lock(self->mutex_);
                self->items_.push_back(item);
            }
            g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", kInterface,
                                          "StatusNotifierItemRegistered", g_variant_new("(s)", item.c_str()),
                                          nullptr);
        }
        // RegisterStatusNotifierHost also ends here and leaves host_ alone, since only the
        // constructor and set_host decide whether a host is present.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* property, GError**, gpointer data) {
        auto* self = static_cast<StandInTray*>(data);
        if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(self->host_);
        if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        std::lock_guard lock(self->mutex_);
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& item : self->items_) g_variant_builder_add(&list, "s", item.c_str());
        return g_variant_builder_end(&list);
    }

    // Runs `work` on the stand-in's thread and waits for it.
    void on_thread(std::function<void()> work) {
        // Lives on the caller's stack; the wait at the end keeps it valid until the loop's thread
        // has run it.
        struct Job {
            std::function<void()> work;
            std::promise<void> done;
        } job{std::move(work), {}};
        auto done = job.done.get_future();
        // From another thread this queues the job as a source in the loop's context, and
        // G_SOURCE_REMOVE makes it run once.
        g_main_context_invoke(g_main_loop_get_context(loop_),
                              +[](gpointer data) -> gboolean {
                                  auto* j = static_cast<Job*>(data);
                                  j->work();
                                  j->done.set_value();
                                  return G_SOURCE_REMOVE;
                              },
                              &job);
        done.wait();
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    bool ok_ = false;
    bool host_ = false;  // the stand-in's thread only
    std::mutex mutex_;
    std::vector<std::string> items_;
};

}  // namespace harness
