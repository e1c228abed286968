// Replays stored inputs through a fuzz target's entry point, without
// fuzzing: each argument is a file or a directory of files. A faulty input
// ends the process the same way it would under the fuzzer.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputFiles(const fs::path& root)
{
    if (!fs::is_directory(root))
        return {root};
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    return files;
}

void replayFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::cerr << "replaying " << path.string() << std::endl;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    int replayed = 0;
    for (int a = 1; a < argc; ++a) {
        if (!fs::exists(argv[a])) {
            std::cerr << "no such input: " << argv[a] << std::endl;
            return 1;
        }
        for (const fs::path& file : inputFiles(argv[a])) {
            replayFile(file);
            ++replayed;
        }
    }
    std::cerr << replayed << " inputs replayed" << std::endl;
    return replayed > 0 ? 0 : 1;
}
