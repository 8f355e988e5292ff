/*
 * Opens an OLE2 compound file from memory through libgsf and hands out its streams by name. Open
 * builds a memory input over the caller's bytes and an MSOLE infile over it, both held until
 * destruction. ReadStream, HasStream and ChildNames work on that infile and yield nothing before a
 * successful Open. FindChild walks a "storage/stream" path one name at a time, matching each
 * exactly first and then without ASCII case, and the reference it returns is released by its
 * caller.
 */
#include "daradiv/extract/compound_file.h"

#include <gsf/gsf.h>

#include <algorithm>
#include <mutex>

namespace {

// libgsf reports the faults of a damaged file as GLib criticals on stderr; the reason goes
// to the log instead.
void Quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Stream names compare as the format compares them: letters without case. Only ASCII
// letters fold here; every name the readers ask for is ASCII.
bool SameNameWithoutCase(const char* a, const char* b) {
    // The loop stops at the shorter name; the final test is true only when both end together, so
    // "Book" does not match "BOOKS".
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace

CompoundFile::~CompoundFile() {
    // Each held object carries one reference, dropped here; either may be null after a failed or
    // absent Open.
    if (infile_) g_object_unref(infile_);
    if (input_) g_object_unref(input_);
}

bool CompoundFile::Open(std::string_view bytes, std::string* error) {
    // gsf_init and the silencing handlers are installed once per process, however many files are
    // opened and from whichever thread.
    static std::once_flag init;
    std::call_once(init, [] {
        gsf_init();
        for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:OLE"})
            g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK), Quiet,
                              nullptr);
    });
    // FALSE tells libgsf not to free the buffer, which stays the caller's and must outlive this
    // object.
    GsfInput* input = gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                           static_cast<gsf_off_t>(bytes.size()), FALSE);
    if (!input) {
        *error = "複合ファイルとして開けません";
        return false;
    }
    // input_ is stored before the MSOLE check so the destructor releases it even when that check
    // fails.
    input_ = input;
    GError* err = nullptr;
    GsfInfile* infile = gsf_infile_msole_new(input, &err);
    if (!infile) {
        *error = "Office 97-2003 形式の文書ではありません";
        if (err) g_error_free(err);
        return false;
    }
    infile_ = infile;
    return true;
}

bool CompoundFile::ReadStream(const char* name, std::string* out) const {
    out->clear();
    if (!infile_) return false;
    auto* child = static_cast<GsfInput*>(FindChild(name));
    if (!child) return false;
    gsf_off_t size = gsf_input_size(child);
    // A negative size or one above kMaxStreamBytes (64 MiB) is refused before anything is
    // allocated.
    bool ok = size >= 0 && static_cast<size_t>(size) <= kMaxStreamBytes;
    if (ok) {
        out->resize(static_cast<size_t>(size));
        size_t done = 0;
        while (done < out->size()) {
            // Reads go in chunks of at most 64 KiB; a failed chunk clears *out, so no partial
            // stream is returned.
            size_t n = std::min<size_t>(out->size() - done, 65536);
            if (!gsf_input_read(child, n, reinterpret_cast<guint8*>(out->data() + done))) {
                ok = false;
                break;
            }
            done += n;
        }
    }
    // The child reference from FindChild is released on every path.
    g_object_unref(child);
    if (!ok) out->clear();
    return ok;
}

namespace {

// The child of dir named name (compared as above), a new reference; null when none.
GsfInput* ChildNamed(GsfInfile* dir, const std::string& name) {
    // The case-blind scan runs only when no exact match exists, so an exact name wins.
    if (GsfInput* exact = gsf_infile_child_by_name(dir, name.c_str())) return exact;
    int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
        const char* child_name = gsf_infile_name_by_index(dir, i);
        if (child_name && SameNameWithoutCase(child_name, name.c_str()))
            return gsf_infile_child_by_index(dir, i);
    }
    return nullptr;
}

}  // namespace

void* CompoundFile::FindChild(const char* name) const {
    if (!infile_) return nullptr;
    const std::string path(name);
    // The extra reference makes the unref inside the loop correct on the first pass as on later
    // ones, where dir is a child from ChildNamed.
    GsfInfile* dir = GSF_INFILE(g_object_ref(infile_));
    size_t at = 0;
    while (true) {
        const size_t slash = path.find('/', at);
        // Example: "a/b" looks up "a", descends into it, then looks up "b"; without a slash the
        // whole name is one lookup, since substr up to npos takes the rest.
        GsfInput* child = ChildNamed(dir, path.substr(at, slash - at));
        g_object_unref(dir);
        if (!child || slash == std::string::npos) return child;
        if (!GSF_IS_INFILE(child)) {  // a stream where a storage was named
            g_object_unref(child);
            return nullptr;
        }
        dir = GSF_INFILE(child);
        at = slash + 1;
    }
}

std::vector<std::string> CompoundFile::ChildNames() const {
    std::vector<std::string> names;
    if (!infile_) return names;
    // Only top-level names are listed; storages are not descended into.
    GsfInfile* dir = GSF_INFILE(infile_);
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i)
        if (const char* child_name = gsf_infile_name_by_index(dir, i))
            names.emplace_back(child_name);
    return names;
}

bool CompoundFile::HasStream(const char* name) const {
    // A storage counts as well as a stream, since FindChild returns a child of either kind.
    auto* child = static_cast<GsfInput*>(FindChild(name));
    if (child) g_object_unref(child);
    return child != nullptr;
}
