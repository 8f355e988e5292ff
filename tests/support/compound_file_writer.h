// Compound files (the container of the legacy Office formats) built in memory for the tests
// and the fuzz targets. Every libgsf call is checked: a failure throws std::runtime_error
// naming the call and the stream, so a fixture that could not be built is never handed on.
#pragma once

#include <gsf/gsf.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// (stream name, content) pairs, written in this order into the root storage; a name
// "storage/stream" writes the stream into that storage of the root (made at its first use).
using CompoundStreams = std::vector<std::pair<std::string, std::string>>;

inline std::string MakeCompoundFile(const CompoundStreams& streams) {
    static const bool initialised = (gsf_init(), true);
    (void)initialised;
    auto fail = [](const std::string& call, GsfOutput* output) {
        const GError* error = output ? gsf_output_error(output) : nullptr;
        throw std::runtime_error("compound file: " + call + ": " +
                                 (error && error->message ? error->message : "failed"));
    };
    GsfOutput* mem = gsf_output_memory_new();
    if (!mem) fail("gsf_output_memory_new", nullptr);
    GsfOutfile* ole = gsf_outfile_msole_new(mem);
    if (!ole) {
        g_object_unref(mem);
        fail("gsf_outfile_msole_new", nullptr);
    }
    std::vector<std::pair<std::string, GsfOutfile*>> storages;
    auto storage_of = [&](const std::string& storage) {
        for (const auto& [n, out] : storages)
            if (n == storage) return out;
        GsfOutput* made = gsf_outfile_new_child(ole, storage.c_str(), TRUE);
        if (!made) fail("gsf_outfile_new_child " + storage, GSF_OUTPUT(ole));
        storages.emplace_back(storage, GSF_OUTFILE(made));
        return GSF_OUTFILE(made);
    };
    for (const auto& [path, content] : streams) {
        const size_t slash = path.find('/');
        GsfOutfile* dir = slash == std::string::npos ? ole : storage_of(path.substr(0, slash));
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        GsfOutput* child = gsf_outfile_new_child(dir, name.c_str(), FALSE);
        if (!child) fail("gsf_outfile_new_child " + path, GSF_OUTPUT(dir));
        const bool written = gsf_output_write(child, content.size(),
                                              reinterpret_cast<const guint8*>(content.data()));
        const bool closed = gsf_output_close(child);
        if (!written || !closed) fail("writing stream " + name, child);
        g_object_unref(child);
    }
    for (const auto& [name, storage] : storages) {
        if (!gsf_output_close(GSF_OUTPUT(storage)))
            fail("closing storage " + name, GSF_OUTPUT(storage));
        g_object_unref(storage);
    }
    if (!gsf_output_close(GSF_OUTPUT(ole))) fail("gsf_output_close", GSF_OUTPUT(ole));
    g_object_unref(ole);
    const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
    const gsf_off_t size = gsf_output_size(mem);
    if (!data || size <= 0) fail("gsf_output_memory_get_bytes", mem);
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    g_object_unref(mem);
    return bytes;
}
