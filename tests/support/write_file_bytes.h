// Writing a fixture's bytes to a file for the tests and the benches: a file that could not
// be written whole throws std::runtime_error naming it, instead of leaving a short file.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error(path + ": cannot be written");
}
