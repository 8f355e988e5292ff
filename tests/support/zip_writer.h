// Zip packages built in memory for the tests, the fuzz targets and the benches. Every libzip
// call is checked: a failure throws std::runtime_error naming the call and libzip's reason,
// so a fixture that could not be built is never handed on as if it were one.
#pragma once

#include <zip.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// (name, content) pairs, stored in this order; a later entry of a name replaces the earlier.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// kDeflate is the fastest deflate level (some tests' large entries are runs of one byte);
// kStore keeps the bytes as they are, so a fuzzer's mutations reach the reader unchanged.
enum class ZipMethod { kDeflate, kStore };

namespace zip_writer_detail {

[[noreturn]] inline void Fail(const std::string& call, const char* reason) {
    throw std::runtime_error("zip: " + call + ": " + (reason ? reason : "?"));
}

}  // namespace zip_writer_detail

inline std::string MakeZip(const ZipEntries& entries, ZipMethod method = ZipMethod::kDeflate) {
    using zip_writer_detail::Fail;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!src) Fail("zip_source_buffer_create", zip_error_strerror(&error));
    zip_source_keep(src);  // the bytes are read back after the archive is closed
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &error);
    if (!z) {
        zip_source_free(src);
        Fail("zip_open_from_source", zip_error_strerror(&error));
    }
    auto fail_open = [&](const std::string& call) {
        std::string reason = zip_strerror(z);
        zip_discard(z);
        zip_source_free(src);
        Fail(call, reason.c_str());
    };
    for (const auto& [name, content] : entries) {
        zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
        if (!s) fail_open("zip_source_buffer " + name);
        zip_int64_t index = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(s);
            fail_open("zip_file_add " + name);
        }
        const bool stored = method == ZipMethod::kStore;
        if (zip_set_file_compression(z, static_cast<zip_uint64_t>(index),
                                     stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, stored ? 0 : 1) != 0)
            fail_open("zip_set_file_compression " + name);
    }
    if (zip_close(z) != 0) fail_open("zip_close");

    std::string bytes;
    auto fail_read = [&](const std::string& call) {
        std::string reason = zip_error_strerror(zip_source_error(src));
        zip_source_free(src);
        Fail(call, reason.c_str());
    };
    if (zip_source_open(src) != 0) fail_read("zip_source_open");
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_source_read(src, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    if (n < 0) fail_read("zip_source_read");
    if (zip_source_close(src) != 0) fail_read("zip_source_close");
    zip_source_free(src);
    zip_error_fini(&error);
    return bytes;
}
