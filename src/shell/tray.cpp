// The tray icon through libayatana-appindicator3 (or libappindicator3), loaded at run time
// so the launcher starts where neither is installed.
//
// The icon is only seen while a StatusNotifier host (a panel's tray) is registered with the
// watcher on the session bus, so that is when the tray counts as present; the watcher and its
// host are followed as they come and go. The indicator object exists only while a host is there:
// without a watcher the library falls back to a GtkStatusIcon whose set-up reads past the end of
// the icon theme's search path (a crash under AddressSanitizer, garbage reads without), and with
// no host nobody would show the icon anyway.
#include <dlfcn.h>

#include "shell/tray.hpp"
#include "shell/gtk_app.hpp"

namespace shell {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";
constexpr int kQueryTimeoutMs = 3000;

constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

struct MenuChoice {
    std::function<void(const std::string&)>* on_menu;
    std::string id;
};

// The indicator takes icons by name from a folder: write the image there.
std::optional<std::string> write_icon(const Icon& icon, const std::string& identifier,
                                      std::string& folder) {
    GdkPixbuf* pixbuf = pixbuf_from_icon(icon);
    if (!pixbuf) return std::nullopt;
    gchar* dir = g_build_filename(g_get_user_runtime_dir(), identifier.c_str(), nullptr);
    g_mkdir_with_parents(dir, 0700);
    const std::string name = identifier + "-tray";
    gchar* file = g_build_filename(dir, (name + ".png").c_str(), nullptr);
    const bool saved = gdk_pixbuf_save(pixbuf, file, "png", nullptr, nullptr);
    folder = dir;
    g_free(file);
    g_free(dir);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    return name;
}

// The (v) answer of Properties.Get holding a boolean; false for anything else.
bool host_flag(GVariant* answer) {
    if (!answer) return false;
    GVariant* boxed = nullptr;
    g_variant_get(answer, "(v)", &boxed);
    const bool registered = boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) &&
                            g_variant_get_boolean(boxed);
    if (boxed) g_variant_unref(boxed);
    return registered;
}

GVariant* host_query_args() { return g_variant_new("(ss)", kWatcherInterface, kHostProperty); }

}  // namespace

Tray::~Tray() = default;  // lives until the process ends; the library stays loaded

common::Result<void, std::string> Tray::create(const TraySpec& spec, const std::string& identifier,
                                                std::function<void(bool)> on_change) {
    if (library_) return common::err("tray icon exists already");
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
        library_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (library_) break;
    }
    if (!library_) {
        const char* why = dlerror();
        return common::err(std::string("libayatana-appindicator3 not available: ") + (why ? why : ""));
    }
    auto fn = [this](const char* symbol) { return dlsym(library_, symbol); };
    fns_.make = reinterpret_cast<Functions::New>(fn("app_indicator_new"));
    fns_.set_status = reinterpret_cast<Functions::SetStatus>(fn("app_indicator_set_status"));
    fns_.set_menu = reinterpret_cast<Functions::SetMenu>(fn("app_indicator_set_menu"));
    fns_.set_theme_path = reinterpret_cast<Functions::SetThemePath>(fn("app_indicator_set_icon_theme_path"));
    fns_.set_icon = reinterpret_cast<Functions::SetIcon>(fn("app_indicator_set_icon_full"));
    fns_.set_title = reinterpret_cast<Functions::SetTitle>(fn("app_indicator_set_title"));
    if (!fns_.make || !fns_.set_status || !fns_.set_menu || !fns_.set_theme_path || !fns_.set_icon)
        return common::err("libayatana-appindicator3 lacks an expected function");

    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
        std::string why = "no session bus: ";
        why += error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return common::err(why);
    }

    identifier_ = identifier;
    on_menu_ = spec.on_menu;
    menu_entries_ = spec.menu;
    on_change_ = std::move(on_change);
    if (spec.icon) icon_name_ = write_icon(*spec.icon, identifier, icon_folder_);

    // Signals first, so no change between the first answer and the watch is missed.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_, kWatcherName, kWatcherInterface, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*,
            gpointer self) {
            auto* tray = static_cast<Tray*>(self);
            if (g_strcmp0(member, "StatusNotifierHostRegistered") == 0) tray->set_host(true);
            // Another host may still be there: ask.
            if (g_strcmp0(member, "StatusNotifierHostUnregistered") == 0) tray->query_host();
        },
        this, nullptr));
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_, kWatcherName, "org.freedesktop.DBus.Properties", "PropertiesChanged", kWatcherPath,
        kWatcherInterface, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
            gpointer self) {
            auto* tray = static_cast<Tray*>(self);
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
            GVariant* changed = g_variant_get_child_value(parameters, 1);
            GVariant* value = g_variant_lookup_value(changed, kHostProperty, G_VARIANT_TYPE_BOOLEAN);
            if (value) {
                tray->set_host(g_variant_get_boolean(value));
                g_variant_unref(value);
            } else {
                const gchar** invalidated = nullptr;
                g_variant_get_child(parameters, 2, "^a&s", &invalidated);
                if (invalidated && g_strv_contains(invalidated, kHostProperty)) tray->query_host();
                g_free(invalidated);
            }
            g_variant_unref(changed);
        },
        this, nullptr));

    GVariant* answer = g_dbus_connection_call_sync(
        bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get", host_query_args(),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kQueryTimeoutMs, nullptr, nullptr);
    host_ = host_flag(answer);
    if (answer) g_variant_unref(answer);

    name_watch_ = g_bus_watch_name_on_connection(
        bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
            static_cast<Tray*>(self)->query_host();
        },
        +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<Tray*>(self)->set_host(false); },
        this, nullptr);

    if (!host_) return common::err("no StatusNotifier host on the session bus");
    if (!show_indicator()) {
        host_ = false;
        return common::err("app_indicator_new failed");
    }
    return {};
}

void Tray::query_host() {
    g_dbus_connection_call(
        bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get", host_query_args(),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kQueryTimeoutMs, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
            GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            static_cast<Tray*>(self)->set_host(host_flag(answer));
            if (answer) g_variant_unref(answer);
        },
        this);
}

void Tray::set_host(bool registered) {
    if (registered == host_) return;
    host_ = registered;
    if (registered) {
        if (!show_indicator()) host_ = false;
    } else {
        drop_indicator();
    }
    if (host_ == registered && on_change_) on_change_(registered);
}

bool Tray::show_indicator() {
    if (indicator_) return true;
    // A menu of its own for each indicator: the library's menu server takes the menu over.
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    for (const auto& entry : menu_entries_) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
        g_signal_connect_data(item, "activate",
                              G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                  auto* choice = static_cast<MenuChoice*>(data);
                                  if (*choice->on_menu) (*choice->on_menu)(choice->id);
                              }),
                              new MenuChoice{&on_menu_, entry.id},
                              +[](gpointer data, GClosure*) { delete static_cast<MenuChoice*>(data); },
                              GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
        gtk_widget_show(item);
    }

    indicator_ = fns_.make(identifier_.c_str(), icon_name_ ? icon_name_->c_str() : "",
                           kCategoryApplicationStatus);
    if (!indicator_) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
        menu_ = nullptr;
        return false;
    }
    if (icon_name_) {
        fns_.set_theme_path(indicator_, icon_folder_.c_str());
        fns_.set_icon(indicator_, icon_name_->c_str(), "");
    }
    if (fns_.set_title) fns_.set_title(indicator_, "");
    fns_.set_menu(indicator_, GTK_MENU(menu_));
    fns_.set_status(indicator_, kStatusActive);
    return true;
}

void Tray::drop_indicator() {
    if (!indicator_) return;
    // Dispose now, whoever else holds a reference: that stops the library's fallback timer
    // (started when the watcher leaves) before it can run.
    g_object_run_dispose(G_OBJECT(indicator_));
    g_object_unref(indicator_);
    indicator_ = nullptr;
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    menu_ = nullptr;
}

}  // namespace shell
