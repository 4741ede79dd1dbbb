// Writes a package code into the package-kind marker of a built launcher:
//   kestrum-mark-package-kind FILE CODE     (CODE: three capital letters, e.g. DEB)
// The marker is "KESTRUM_PACKAGE_KIND_V1:" + three capital letters + NUL and must occur exactly
// once. The file is replaced through a temporary file and a rename, keeping its mode.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr char kPrefix[] = "KESTRUM_PACKAGE_KIND_V1:";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;

bool capital(char c) { return c >= 'A' && c <= 'Z'; }

int fail(const std::string& message) {
    std::fprintf(stderr, "kestrum-mark-package-kind: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: kestrum-mark-package-kind FILE CODE");
    const std::string path = argv[1];
    const std::string code = argv[2];
    if (code.size() != 3 || !capital(code[0]) || !capital(code[1]) || !capital(code[2]))
        return fail("the code must be three capital letters");

    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + path);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    std::vector<std::size_t> found;
    for (std::size_t at = data.find(kPrefix, 0, kPrefixLength); at != std::string::npos;
         at = data.find(kPrefix, at + 1, kPrefixLength)) {
        const std::size_t code_at = at + kPrefixLength;
        if (code_at + 4 <= data.size() && capital(data[code_at]) && capital(data[code_at + 1]) &&
            capital(data[code_at + 2]) && data[code_at + 3] == '\0')
            found.push_back(code_at);
    }
    if (found.size() != 1)
        return fail("expected one marker in " + path + ", found " + std::to_string(found.size()));
    data.replace(found[0], 3, code);

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail("cannot stat " + path);
    const std::string temp = path + ".marking";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            return fail("cannot write " + temp);
        }
    }
    if (::chmod(temp.c_str(), st.st_mode & 07777) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return fail("cannot replace " + path + ": " + std::strerror(errno));
    }
    return 0;
}
