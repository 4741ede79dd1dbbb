// The root-side install step as the tests run it: the same code as kestrum-install-update, with
// the key, the running version, dpkg and the staging folder taken from its first four arguments.
// Built for the tests only, never installed.
#include "update/root_install.hpp"

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    update::RootInstallSettings settings;
    settings.public_key = argv[1];
    settings.running_version = argv[2];
    settings.dpkg = argv[3];
    settings.staging_parent = argv[4];
    argv[4] = argv[0];
    return update::root_install_main(settings, argc - 4, argv + 4);
}
