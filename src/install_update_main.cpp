// kestrum-install-update: the root side of a Debian update, started by the launcher through
// pkexec. Every path and the key are constants of this build; nothing comes from the caller
// but the package, its signature file and the offered version.
#include "common/version.hpp"
#include "update/release_key.hpp"
#include "update/root_install.hpp"

int main(int argc, char** argv) {
    update::RootInstallSettings settings;
    settings.public_key = update::kReleasePublicKey;
    settings.running_version = common::kVersion;
    return update::root_install_main(settings, argc, argv);
}
