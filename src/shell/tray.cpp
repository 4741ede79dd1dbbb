// The tray icon through libayatana-appindicator3 (or libappindicator3), loaded at run time
// so the launcher starts where neither is installed.
#include <dlfcn.h>

#include "shell/gtk_internal.hpp"

namespace shell {

namespace {

// The few entry points used, declared here (C ABI of the library).
using IndicatorNew = void* (*)(const char* id, const char* icon_name, int category);
using IndicatorSetStatus = void (*)(void* indicator, int status);
using IndicatorSetMenu = void (*)(void* indicator, GtkMenu* menu);
using IndicatorSetIconThemePath = void (*)(void* indicator, const char* path);
using IndicatorSetIconFull = void (*)(void* indicator, const char* icon_name, const char* description);
using IndicatorSetTitle = void (*)(void* indicator, const char* title);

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

}  // namespace

Tray::~Tray() = default;  // lives until the process ends; the library stays loaded

common::Result<void, std::string> Tray::create(const TraySpec& spec, const std::string& identifier) {
    if (indicator_) return common::err("tray icon exists already");
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
        library_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (library_) break;
    }
    if (!library_) {
        const char* why = dlerror();
        return common::err(std::string("libayatana-appindicator3 not available: ") + (why ? why : ""));
    }
    auto fn = [this](const char* symbol) { return dlsym(library_, symbol); };
    auto indicator_new = reinterpret_cast<IndicatorNew>(fn("app_indicator_new"));
    auto set_status = reinterpret_cast<IndicatorSetStatus>(fn("app_indicator_set_status"));
    auto set_menu = reinterpret_cast<IndicatorSetMenu>(fn("app_indicator_set_menu"));
    auto set_theme_path = reinterpret_cast<IndicatorSetIconThemePath>(fn("app_indicator_set_icon_theme_path"));
    auto set_icon = reinterpret_cast<IndicatorSetIconFull>(fn("app_indicator_set_icon_full"));
    auto set_title = reinterpret_cast<IndicatorSetTitle>(fn("app_indicator_set_title"));
    if (!indicator_new || !set_status || !set_menu || !set_theme_path || !set_icon)
        return common::err("libayatana-appindicator3 lacks an expected function");

    on_menu_ = spec.on_menu;
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    for (const auto& entry : spec.menu) {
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

    std::string folder;
    std::optional<std::string> icon_name;
    if (spec.icon) icon_name = write_icon(*spec.icon, identifier, folder);
    indicator_ = indicator_new(identifier.c_str(), icon_name ? icon_name->c_str() : "",
                               kCategoryApplicationStatus);
    if (!indicator_) return common::err("app_indicator_new failed");
    if (icon_name) {
        set_theme_path(indicator_, folder.c_str());
        set_icon(indicator_, icon_name->c_str(), "");
    }
    if (set_title) set_title(indicator_, "");
    set_menu(indicator_, GTK_MENU(menu_));
    set_status(indicator_, kStatusActive);
    return {};
}

}  // namespace shell
