// Replays saved fuzz inputs through a fuzz target without libFuzzer, so that ordinary test runs
// check the corpus: each argument is an input file or a folder of them. Fails when an argument
// cannot be read or holds no input at all; a failed check aborts in the target itself.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool read_whole(const std::string &path, std::vector<uint8_t> &bytes) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

std::vector<std::string> inputs_in(const std::string &path) {
    DIR *folder = opendir(path.c_str());
    if (!folder) return {path};
    std::vector<std::string> files;
    while (const dirent *entry = readdir(folder))
        if (entry->d_name[0] != '.') files.push_back(path + "/" + entry->d_name);
    closedir(folder);
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char **argv) {
    int replayed = 0;
    std::vector<uint8_t> bytes;
    for (int a = 1; a < argc; ++a)
        for (const std::string &file : inputs_in(argv[a])) {
            if (!read_whole(file, bytes)) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            // Copied to memory of exactly its size, so that a read past it is caught.
            std::vector<uint8_t> input(bytes);
            LLVMFuzzerTestOneInput(input.data(), input.size());
            ++replayed;
        }
    std::printf("%d inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
