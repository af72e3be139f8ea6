// Replays a fuzz target's corpus without libFuzzer (g++ builds): every file in
// the folders named on the command line is fed to the target once, so the
// inputs that once crashed keep being checked in every build. A folder that
// is missing or holds no input fails the replay: it would check nothing.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus-folder...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], error)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++inputs;
    }
    if (error) {
      std::fprintf(stderr, "cannot read corpus folder %s: %s\n", argv[i], error.message().c_str());
      return 1;
    }
    if (inputs == 0) {
      std::fprintf(stderr, "corpus folder %s holds no input: nothing was replayed\n", argv[i]);
      return 1;
    }
    std::printf("replayed %d inputs from %s\n", inputs, argv[i]);
  }
  return 0;
}
