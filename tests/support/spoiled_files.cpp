/*
 * Builds the table of spoiled files that tests run through, each entry pairing a name and a
 * function that creates the shape with the file type expected afterwards. Links count as symlink,
 * not as their target.
 */
#include "support/spoiled_files.hpp"

#include <fstream>

namespace test_support {

namespace fs = std::filesystem;

namespace {
// The temporary stream closes at the end of the statement, so the text is in the file before the
// caller goes on.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
}  // namespace

const std::vector<SpoiledShape>& spoiled_shapes() {
    using T = fs::file_type;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The lambdas capture nothing, which lets them convert to the plain function pointer in
    // SpoiledShape.
    static const std::vector<SpoiledShape> shapes = {
        {"garbage", [](const fs::path& f, const std::string&) { write(f, "\x01\xfe garbage"); }, T::regular},
        {"truncated", [](const fs::path& f, const std::string& good) { write(f, good.substr(0, good.size() / 2)); },
         T::regular},
        {"empty", [](const fs::path& f, const std::string&) { write(f, ""); }, T::regular},
        {"a directory", [](const fs::path& f, const std::string&) { fs::create_directories(f / "x"); }, T::directory},
        {"a link loop", [](const fs::path& f, const std::string&) { fs::create_symlink(f.filename(), f); }, T::symlink},
        {"a dangling link",
         [](const fs::path& f, const std::string&) { fs::create_symlink(f.parent_path() / "gone", f); }, T::symlink},
        {"a link to /dev/zero", [](const fs::path& f, const std::string&) { fs::create_symlink("/dev/zero", f); },
         T::symlink},
        {"65 MiB",
         [](const fs::path& f, const std::string& good) {
             // Comes first because resize_file needs an existing file; the readable text is then
             // followed by zero bytes.
             write(f, good);
             fs::resize_file(f, std::uintmax_t(65) << 20);  // sparse: nothing of that size is written
         },
         T::regular},
        {"a duplicate key",
         [](const fs::path& f, const std::string& good) {
             // The text's first key once more, in front of the rest.
             const auto open = good.find('{');
             // {"a":1,"b":2} has its comma at 6 and becomes {"a":1,"a":1,"b":2}. This needs a
             // second member and a first value without a comma.
             const auto colon = good.find(':', open);
             const auto comma = good.find(',', colon);
             write(f, good.substr(0, comma + 1) + good.substr(open + 1));
         },
         T::regular},
    };
    return shapes;
}

}  // namespace test_support
