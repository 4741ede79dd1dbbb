// The files of each sample version, and the synthetic content of large generated versions.
#include "fake_service/data/sample_data.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace fake {

namespace {

// Builds the file lists that the sample versions serve, along with the bytes and SHA-256 sums
// behind them. Small files are held in memory with their size and hash, while large ones can be
// described by a seed and size alone and produced on demand. Both kinds of filler come from one
// shared table, built on first use from this mixing function, which also turns a seed into a start
// position. Nothing here depends on time or a random source, so contents and hashes are the same
// on each run.
uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Size and hash are taken before `content` is moved away, so the move has to stay last. `content`
// is set even for an empty string, which keeps an empty held file distinct from a generated one,
// where it is nullopt.
ServedFile held_file(std::string name, std::string content) {
    ServedFile f;
    f.name = std::move(name);
    f.size = content.size();
    f.sha256 = sha256_hex(content);
    f.content = std::move(content);
    return f;
}

// Deterministic filler for the sample "pak" files.
std::string pattern_bytes(size_t n, uint64_t seed) {
    std::string out(n, '\0');
    synthetic_fill(seed, 0, n, out.data());
    return out;
}

}  // namespace

// Synthetic content is a window into one fixed pseudo-random table, starting at a place chosen by the
// seed; serving it is then a copy, fast enough that the fake never limits a throughput benchmark.
namespace {
constexpr size_t kTableSize = (size_t{1} << 22) + 13;  // not a power of two, so files do not line up

// The static is initialised once, even with concurrent first callers; later calls only return the
// reference.
const std::string& random_table() {
    static const std::string table = [] {
        std::string t(kTableSize, '\0');
        for (size_t i = 0; i < kTableSize; i += 8) {
            uint64_t v = splitmix64(i);
            // The table length leaves 5 over when divided by 8, so the second condition cuts the
            // last word short. Shifting out the low byte first gives the same table on any byte
            // order.
            for (size_t k = 0; k < 8 && i + k < kTableSize; ++k) t[i + k] = static_cast<char>(v >> (8 * k));
        }
        return t;
    }();
    return table;
}
}  // namespace

void synthetic_fill(uint64_t seed, uint64_t offset, size_t len, char* out) {
    const std::string& t = random_table();
    size_t pos = static_cast<size_t>((splitmix64(seed) + offset) % kTableSize);
    while (len > 0) {
        // Copies up to the table's end, then goes on from its start: with 10 bytes left and `len`
        // 25, it copies 10, then 15 from position 0.
        size_t n = std::min(len, kTableSize - pos);
        std::memcpy(out, t.data() + pos, n);
        out += n;
        len -= n;
        pos = 0;
    }
}

// Hashes in pieces of 1 MiB, so memory use does not grow with `size`. A size of 0 skips the loop
// and yields the hash of empty input.
std::string synthetic_sha256(uint64_t seed, uint64_t size) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::string buf(1 << 20, '\0');
    for (uint64_t off = 0; off < size;) {
        // The minimum is taken in 64 bits before narrowing, so a huge remainder is not truncated.
        size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - off));
        synthetic_fill(seed, off, n, buf.data());
        EVP_DigestUpdate(ctx.get(), buf.data(), n);
        off += n;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &md_len);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < md_len; ++i) {
        // High nibble first: 0xA7 becomes "a7".
        out.push_back(digits[md[i] >> 4]);
        out.push_back(digits[md[i] & 15]);
    }
    return out;
}

// The title lands inside a shell comment line, so it must not contain a line break. The wait
// counts tenths of a second: the default of 5 seconds gives 50 rounds.
std::string test_game_script(std::string_view title) {
    // Written to a temporary name first, so a reader never sees half a log.
    std::string s = R"(#!/bin/sh
# Test game )";
    s += title;
    // The SH delimiter is needed because the script contains `)"`, as in `$(pwd)"`, which would
    // end a plain raw string.
    s += R"SH(: records how it was started, then runs until ./quit appears or the time is up.
log="${KESTRUM_TEST_GAME_LOG:-game-run.log}"
# What the launcher had recorded of its sessions by the time the game began.
if [ -n "${KESTRUM_TEST_GAME_RECORDS:-}" ]; then cat "$KESTRUM_TEST_GAME_RECORDS" > records-at-start.json 2>/dev/null; fi
{
  echo "cwd=$(pwd)"
  if [ "${KESTRUM_API_URL+set}" = set ]; then echo "KESTRUM_API_URL=$KESTRUM_API_URL"; fi
  if [ "${KESTRUM_TICKET+set}" = set ]; then echo "KESTRUM_TICKET=$KESTRUM_TICKET"; fi
  env | grep -E '^(APPIMAGE|APPDIR|ARGV0|OWD|KESTRUM_APPIMAGE)' | sort
  echo "pid=$$"
  echo "args=$*"
} > "$log.tmp" && mv -f "$log.tmp" "$log"
limit=$(( ${KESTRUM_TEST_GAME_SECONDS:-5} * 10 ))
i=0
while [ "$i" -lt "$limit" ]; do
  [ -e quit ] && break
  sleep 0.1
  i=$((i + 1))
done
exit "${KESTRUM_TEST_GAME_EXIT:-0}"
)SH";
    return s;
}

void add_manifests_data(Data& d) {
    const std::string readme = "Ember Trail\n===========\nStarte bin/ember-trail.sh.\n";
    d.manifests[kEmberOldSlug] = {held_file(kTestGameExecutable, test_game_script("Ember Trail 1.1.0")),
                                  held_file("README.txt", "Ember Trail 1.1.0\n")};
    d.manifests[kEmberLiveSlug] = {
        held_file(kTestGameExecutable, test_game_script("Ember Trail 1.2.0")),
        held_file("data/level 1.pak", pattern_bytes(48 * 1024 + 7, 0x1e5e1)),
        held_file("data/config.json", "{\"difficulty\":\"normal\",\"language\":\"de\"}\n"),
        held_file("data/empty.dat", ""),
        held_file("README.txt", readme),
    };
    // Shares the pak's name with the live version but differs in size and seed, and has no config,
    // empty file or README, so the two lists differ by changed, added and removed files.
    d.manifests[kEmberBetaSlug] = {
        held_file(kTestGameExecutable, test_game_script("Ember Trail 1.3.0 Beta")),
        held_file("data/level 1.pak", pattern_bytes(64 * 1024, 0xbe7a)),
        held_file("data/beta-notes.txt", "Danke fürs Testen!\n"),
    };
    d.manifests[kEmberWindowsSlug] = {held_file("EmberTrail.exe", "MZ fake windows build\n")};
    d.manifests[kGlassLiveSlug] = {held_file("bin/glass-harbor.sh", test_game_script("Glass Harbor 0.9.0")),
                                   held_file("assets/piers.dat", pattern_bytes(10000, 0x91a55))};
    d.manifests[kNightLiveSlug] = {held_file("bin/night-orchard.sh", test_game_script("Night Orchard 2.0.0")),
                                   held_file("assets/moon.dat", pattern_bytes(4096, 0x300))};

}

}  // namespace fake
