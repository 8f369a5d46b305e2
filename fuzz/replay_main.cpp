// Runs a fuzz harness over a corpus without libFuzzer: every file of the directories (or the
// files) named on the command line is handed to LLVMFuzzerTestOneInput once, in name order.
// A violated property aborts, as under libFuzzer; an empty or missing corpus fails, so that a
// replay never passes without running.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& path) {
  if (!std::filesystem::is_directory(path)) return {path};
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    if (!std::filesystem::exists(argv[i], error)) {
      std::fprintf(stderr, "%s: no such file or directory\n", argv[i]);
      return 1;
    }
    const auto found = inputsOf(argv[i]);
    inputs.insert(inputs.end(), found.begin(), found.end());
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: %s <corpus directory or file>...; no input found\n", argv[0]);
    return 1;
  }
  for (const auto& input : inputs) {
    // A buffer of exactly the input's size, so that AddressSanitizer sees a read past its end.
    const std::size_t size = std::filesystem::file_size(input);
    const auto data = std::make_unique<std::uint8_t[]>(size);
    std::ifstream file(input, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(size))) {
      std::fprintf(stderr, "%s: cannot be read\n", input.c_str());
      return 1;
    }
    LLVMFuzzerTestOneInput(data.get(), size);
  }
  std::printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
