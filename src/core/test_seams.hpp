#pragma once
// Points between the disk changes of an install and of a config.json save, where tests pause or
// stand for a kill. They live in the AppState beside the timings; empty in the running launcher.
#include <functional>

namespace core {

// The boundaries between two disk changes of an install, in their order.
enum class InstallStep {
    FileWritten,   // one manifest file complete on disk (runs on the writing thread: never throw there)
    Staged,        // every file downloaded, marker written, the staging tree flushed
    MovedAside,    // (without an exchange) the previous tree moved to the backup
    Exchanged,     // new and previous tree traded places
    BackupMoved,   // (after an exchange) the previous tree moved to the backup name
    Activated,     // the new tree is at the install path
    Noted,         // the replaced version's directory noted for removal
    Saved,         // config.json names the new tree
    ReplacedMoved, // a directory being deleted moved into the staging root
};

enum class ConfigSaveStep {
    TempWritten,  // config.json.tmp complete and flushed, not yet renamed
    Renamed,      // config.json replaced
};

struct TestSeams {
    // Runs at each install boundary (a test throws from it to stand for a kill there).
    std::function<void(InstallStep)> install_step;
    // Acts as a file system without an atomic exchange of two names.
    bool no_exchange = false;
    // Leaves out the flush of the written files (the install benchmark shows its cost).
    bool no_flush = false;
    std::function<void(ConfigSaveStep)> config_save_step;
    // Runs at each boundary of a launch: "forked" (held, before the session opens), "pending" (its
    // record written, not yet flushed), "recorded" (the record stored) and "released".
    std::function<void(const char*)> launch_step;
};

}  // namespace core
