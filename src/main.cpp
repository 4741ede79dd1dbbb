// Kestrum: reads no arguments; everything happens in the start-up.
#include "core/startup.hpp"
#include "shell/web_assets.hpp"
#include "shell/gtk_shell.hpp"

int main() {
    auto builder = shell::make_gtk_builder();
    return core::run(*builder, shell::embedded_web_assets());
}
