#pragma once
// The tray icon (GTK part of the shell; only src/shell includes this).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "common/result.hpp"
#include "shell/host.hpp"

namespace shell {

// libayatana-appindicator3, loaded at run time. Present only while a StatusNotifier host is
// registered on the session bus; followed as hosts come and go.
class Tray {
public:
    ~Tray();
    // Fails when there is no tray now (the error says why); unless the library or the bus is
    // missing it keeps watching, shows the icon once a host registers and calls `on_change`
    // with each change of presence afterwards.
    common::Result<void, std::string> create(const TraySpec& spec, const std::string& identifier,
                                              std::function<void(bool present)> on_change);
    bool present() const { return indicator_ != nullptr; }

private:
    struct Functions {
        using New = void* (*)(const char* id, const char* icon_name, int category);
        using SetStatus = void (*)(void* indicator, int status);
        using SetMenu = void (*)(void* indicator, GtkMenu* menu);
        using SetThemePath = void (*)(void* indicator, const char* path);
        using SetIcon = void (*)(void* indicator, const char* icon_name, const char* description);
        using SetTitle = void (*)(void* indicator, const char* title);
        New make = nullptr;
        SetStatus set_status = nullptr;
        SetMenu set_menu = nullptr;
        SetThemePath set_theme_path = nullptr;
        SetIcon set_icon = nullptr;
        SetTitle set_title = nullptr;
    };

    void query_host();
    void set_host(bool registered);
    bool show_indicator();
    void drop_indicator();

    void* library_ = nullptr;
    Functions fns_;
    void* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::string identifier_, icon_folder_;
    std::optional<std::string> icon_name_;
    std::vector<MenuEntry> menu_entries_;
    std::function<void(const std::string&)> on_menu_;
    std::function<void(bool)> on_change_;
    GDBusConnection* bus_ = nullptr;
    guint name_watch_ = 0;
    std::vector<guint> subscriptions_;
    bool host_ = false;
};

}  // namespace shell
