#pragma once
// The single-instance name (GTK part of the shell; only src/shell includes this).
#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace shell {

// The single-instance name on the session bus.
class SingleInstance {
public:
    enum class Outcome { Primary, HandedOver, NoBus };
    using Handler = std::function<void(const std::vector<std::string>&, const std::string&)>;

    ~SingleInstance();
    Outcome acquire(const std::string& identifier, Handler on_second_instance);
    // Gives the name up (before a restart or the exit).
    void release();
    // Takes a released name again (a restart that did not happen); warns when another start has it.
    void reclaim();

private:
    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    std::string name_;
    bool owned_ = false;
    bool released_ = false;
    Handler handler_;
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self);
};

}  // namespace shell
