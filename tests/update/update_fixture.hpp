/*
 * Runs openssl, minisign and dpkg-deb through the shell to make its files; a tool's failure shows
 * in `ok` or in an empty result, which tests check before going on. Server needs the files a Pki
 * has already written, and listens on its own thread from the end of its constructor to its
 * destructor. Its handlers share the manifest, the packages and the counters with the test under
 * one mutex, so a test can swap a release while the launcher is running.
 */
#pragma once
// What the updater tests need around the updater: a certificate authority and a server
// certificate for 127.0.0.1 made at run time, throwaway minisign key pairs, and a loopback
// HTTPS server for the release manifest and the packages.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "support/files.hpp"

namespace update_fixture {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::read_file;

inline void write_file(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so a program started next reads
    // the whole file.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

// True only for exit status 0. The command goes to a shell: callers put paths in single quotes, so
// a path must not contain one.
inline bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes, highest first. "Man" is
// 0x4D616E, which gives 19, 22, 5, 46 and so "TWFu".
inline std::string base64(const std::string& data) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for input shorter than two
    // bytes.
    for (; i + 2 < data.size(); i += 3) {
        // Without the casts a byte from 0x80 up would be negative where char is signed, and its
        // sign bits would spill over the other bytes.
        const unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
        for (int k = 18; k >= 0; k -= 6) out.push_back(abc[(v >> k) & 63]);
    }
    // One byte left gives two characters and "==" ("M" becomes "TQ=="), two give three and "="
    // ("Ma" becomes "TWE="). Empty input and multiples of three take neither branch.
    if (i + 1 == data.size()) {
        const unsigned v = (unsigned char)data[i] << 16;
        out += {abc[(v >> 18) & 63], abc[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        const unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8;
        out += {abc[(v >> 18) & 63], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
    }
    return out;
}

// A CA and a certificate for 127.0.0.1 signed by it, below `dir`.
struct Pki {
    // The client is given `ca` to trust; `cert` and `key` go to Server.
    fs::path ca, cert, key;
    explicit Pki(const fs::path& dir) : ca(dir / "ca.pem"), cert(dir / "server.pem"), key(dir / "server.key") {
        fs::create_directories(dir);
        const std::string d = "'" + dir.string() + "'";
        // Needed by the third command below. A client that connects to an IP address looks for it
        // in subjectAltName, not in the subject's name.
        write_file(dir / "ext.cnf", "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n");
        // Each step uses the files of the ones before: the authority, then the server's key and
        // request, then the signed certificate. The first failure skips the rest and leaves `ok`
        // false.
        ok = sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                "'/CN=Kestrum Test CA' -keyout " + d + "/ca.key -out " + d + "/ca.pem") &&
             sh("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout " +
                d + "/server.key -out " + d + "/server.csr") &&
             sh("openssl x509 -req -days 2 -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                "/ca.key -CAcreateserial -extfile " + d + "/ext.cnf -out " + d + "/server.pem");
    }
    bool ok = false;
};

// A minisign key pair made with Debian's minisign, without a password.
struct KeyPair {
    fs::path pub, sec;
    KeyPair(const fs::path& dir, const std::string& name) : pub(dir / (name + ".pub")), sec(dir / (name + ".key")) {
        fs::create_directories(dir);
        // -W keeps minisign from asking for a password, which would block a test; -f replaces an
        // existing pair of this name.
        ok = sh("minisign -G -f -W -p '" + pub.string() + "' -s '" + sec.string() + "'");
    }
    // The updater's key setting: Base64 of the key file (113 bytes as minisign writes it).
    std::string setting() const { return base64(read_file(pub)); }
    // The .minisig text for `file`; without a comment, the one minisign writes (it names the file).
    std::string sign(const fs::path& file, const std::string& comment = "", bool legacy = false) const {
        const fs::path out = file.string() + ".minisig";
        // An earlier signature goes first, so none is left beside the file when signing fails.
        fs::remove(out);
        if (!sh(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + sec.string() + "' -m '" + file.string() +
                "'" + (comment.empty() ? "" : " -t '" + comment + "'") + " -x '" + out.string() + "'"))
            return "";
        return read_file(out);
    }
    bool ok = false;
};

// Tests fill this by position, as in {package, true, 0, 64 * 1024, 40ms}, so the order of the
// fields matters. With these values 3 MiB go out in 48 pieces and take about 1.9 s.
struct Package {
    std::string body;
    // True sends a Content-Length; false sends a chunked answer, whose size the client learns only
    // at its end.
    bool announce_length = true;
    // Sends this many bytes, then nothing more until the server stops (0: never stalls).
    std::size_t stall_after = 0;
    std::size_t chunk = 64 * 1024;
    // Waited before each piece, the first one included.
    std::chrono::milliseconds delay{0};
    // Sends `body` again and again until the server stops.
    bool endless = false;
};

// A Debian package of this name and version made with dpkg-deb, holding `payload` as a file.
inline fs::path make_deb(const fs::path& dir, const std::string& name, const std::string& version,
                         const std::string& payload, const fs::path& out) {
    const fs::path tree = dir / ("tree-" + name + "-" + version);
    // Files left by an earlier call with the same name and version would otherwise be packed too.
    fs::remove_all(tree);
    write_file(tree / "DEBIAN" / "control", "Package: " + name + "\nVersion: " + version +
                                                "\nArchitecture: amd64\nMaintainer: Test <t@example.org>\n"
                                                "Description: test package\n");
    write_file(tree / "usr" / "share" / name / "payload", payload);
    fs::create_directories(out.parent_path());
    // -Znone stores the payload uncompressed, so the package is about as large as `payload`.
    // --root-owner-group records root as the owner without the test being root.
    if (!sh("dpkg-deb --root-owner-group -Znone --build '" + tree.string() + "' '" + out.string() + "'")) return {};
    return out;
}

class Server {
public:
    explicit Server(const Pki& pki) : server_(pki.cert.c_str(), pki.key.c_str()) {
        server_.Get("/downloads/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            // Held over status and body together, so an answer never mixes two set_manifest calls.
            std::lock_guard lock(mutex_);
            ++manifest_requests_;
            res.status = manifest_status_;
            res.set_content(manifest_, "application/json");
        });
        server_.Get(R"(/pkg/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            Package p;
            {
                std::lock_guard lock(mutex_);
                auto it = packages_.find(req.matches[1]);
                if (it == packages_.end()) {
                    res.status = 404;
                    return;
                }
                // Copied under the lock, which is released before anything is sent: set_package
                // can go ahead during a download, and that download keeps the bytes it began with.
                p = it->second;
                // Reached only for a known name; a 404 is not counted.
                ++package_requests_;
            }
            // Sends one piece per call; `offset` is what has gone out so far, and returning false
            // breaks off the transfer. `p` is captured by value because httplib calls this after
            // the handler has returned.
            auto provide = [this, p](std::size_t offset, httplib::DataSink& sink) {
                // Checked first, so `stall_after` has no effect on an endless package.
                if (p.endless) {
                    if (p.delay.count() > 0) std::this_thread::sleep_for(p.delay);
                    return !stopping_ && sink.write(p.body.data(), std::min(p.chunk, p.body.size()));
                }
                if (p.stall_after > 0 && offset >= p.stall_after) {
                    while (!stopping_) std::this_thread::sleep_for(10ms);
                    return false;
                }
                if (offset >= p.body.size()) {
                    // Ends a chunked answer, which has no length to tell httplib that it is
                    // complete.
                    sink.done();
                    return true;
                }
                if (p.delay.count() > 0) std::this_thread::sleep_for(p.delay);
                std::size_t n = std::min(p.chunk, p.body.size() - offset);
                // Ends a piece exactly at the stall: with stall_after 100000 and 65536-byte
                // chunks, 65536 and then 34464 bytes go out.
                if (p.stall_after > 0) n = std::min(n, p.stall_after - offset);
                // stopping_ is read again because the server may have begun to stop during the
                // delay.
                return !stopping_ && sink.write(p.body.data() + offset, n);
            };
            if (p.announce_length) {
                // The full size is announced even when the package stalls, so the client knows
                // that bytes are still due.
                res.set_content_provider(p.body.size(), "application/octet-stream",
                                         [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             return provide(offset, sink);
                                         });
            } else {
                res.set_chunked_content_provider("application/octet-stream",
                                                 [provide](std::size_t offset, httplib::DataSink& sink) {
                                                     return provide(offset, sink);
                                                 });
            }
        });
        // Bound before the thread starts, so port_ is fixed by the time a URL is built. The system
        // picks a free port.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~Server() {
        // Must come first: a stalled or endless transfer ends only on this flag, and the join
        // below would wait for it.
        stopping_ = true;
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string manifest_url() const { return base() + "/downloads/latest.json"; }
    std::string package_url(const std::string& name) const { return base() + "/pkg/" + name; }

    void set_manifest(std::string body, int status = 200) {
        std::lock_guard lock(mutex_);
        manifest_ = std::move(body);
        manifest_status_ = status;
    }
    // Counts from the next request on and replaces a package of the same name.
    void set_package(const std::string& name, Package p) {
        std::lock_guard lock(mutex_);
        packages_[name] = std::move(p);
    }
    int package_requests() {
        std::lock_guard lock(mutex_);
        return package_requests_;
    }
    int manifest_requests() {
        std::lock_guard lock(mutex_);
        return manifest_requests_;
    }

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    // Atomic because the providers read it without holding mutex_.
    std::atomic<bool> stopping_{false};
    // Guards the members declared below it, which the test and the server's threads both use.
    std::mutex mutex_;
    std::string manifest_ = "{}";
    int manifest_status_ = 200;
    std::map<std::string, Package> packages_;
    int package_requests_ = 0, manifest_requests_ = 0;
};

}  // namespace update_fixture
