#pragma once
// Helpers shared by the picture file tests: reading and writing the files handed to the checking
// tools (tests/support/shell.h runs them).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/shell.h"

namespace vgl::test {

using Bytes = std::vector<std::uint8_t>;

/// The whole file; empty when it cannot be read.
inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

/// A path in the temporary folder, `prefix` and `name` after this process's id.
inline std::string TempPath(const std::string& prefix, const std::string& name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + prefix + name)).string();
}

/// Writes the bytes to TempPath(prefix, name) and returns that path.
inline std::string WriteTempFile(const std::string& prefix, const std::string& name, const Bytes& bytes) {
    const std::string path = TempPath(prefix, name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace vgl::test
