// Prints what each structure of a program folder's index takes on disk: the Groonga objects
// of the current generation grouped by what they are for, the display and folded
// catalogues, and the information file, in allocated and apparent bytes, with each one's
// share of the whole and the whole against the extracted text. A file that is not there
// (the display catalogue of a current index, the map of an older one) counts nothing.
// --files lists each file of the generation first.
//   index_cost [--files] APPDIR
#include <groonga.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/program_files.h"
#include "search/index_files.h"
#include "search/line_table.h"
#include "text/text_file.h"

namespace fs = std::filesystem;

namespace {

struct Bytes {
    long long allocated = 0;
    long long apparent = 0;
    void Add(const fs::path& file) {
        struct stat st;
        if (stat(file.c_str(), &st) != 0) return;
        allocated += static_cast<long long>(st.st_blocks) * 512;
        apparent += static_cast<long long>(st.st_size);
    }
};

// The structure a Groonga object of the schema belongs to.
std::string StructureOf(const std::string& name) {
    if (name.starts_with("Terms.postings")) return "bigram positions (bulk columns)";
    if (name == "Terms.added") return "bigram positions (added)";
    if (name == "Terms") return "bigram lexicon";
    if (name.starts_with("Words") || name == "Terms.words") return "words";
    if (name.starts_with("Triples")) return "triples";
    if (name.starts_with("Chars")) return "characters";
    if (name.starts_with("Docs") || name.starts_with("Keys")) return "keys";
    return "database (" + (name.empty() ? std::string("header") : name) + ")";
}

}  // namespace

int main(int argc, char** argv) {
    const bool verbose = argc == 3 && std::string(argv[1]) == "--files";
    if (argc != 2 && !verbose) {
        std::fprintf(stderr, "usage: index_cost [--files] APPDIR\n");
        return 2;
    }
    const std::string app = std::string(argv[argc - 1]) + "/";
    std::error_code error;
    const fs::path generation = fs::canonical(app + program_files::kIndexName, error);
    if (error) {
        std::fprintf(stderr, "index_cost: no current generation in %s\n", app.c_str());
        return 1;
    }
    if (grn_init() != GRN_SUCCESS) return 1;
    grn_ctx ctx;
    grn_ctx_init(&ctx, 0);
    grn_obj* db = grn_db_open(&ctx, (generation / "db").c_str());
    if (!db) {
        std::fprintf(stderr, "index_cost: cannot open %s\n", generation.c_str());
        return 1;
    }
    std::map<std::string, Bytes> parts;
    for (const fs::directory_entry& e : fs::directory_iterator(generation)) {
        const std::string file = e.path().filename().string();
        std::string name;
        // Object files are named db.<7 hex digits of the id>, chunks with a further suffix.
        if (file.size() >= 10 && file.starts_with("db.") &&
            file.find_first_not_of("0123456789ABCDEF", 3) >= 10) {
            const grn_id id = static_cast<grn_id>(std::stoul(file.substr(3, 7), nullptr, 16));
            if (grn_obj* obj = grn_ctx_at(&ctx, id)) {
                char buf[GRN_TABLE_MAX_KEY_SIZE];
                const int len = grn_obj_name(&ctx, obj, buf, sizeof buf);
                name.assign(buf, static_cast<size_t>(len > 0 ? len : 0));
            }
        }
        parts[StructureOf(name)].Add(e.path());
        if (verbose) {
            Bytes b;
            b.Add(e.path());
            std::printf("  %-22s %-28s %12lld %12lld\n", file.c_str(), name.c_str(), b.allocated,
                        b.apparent);
        }
    }
    grn_obj_close(&ctx, db);
    grn_ctx_fin(&ctx);
    grn_fin();

    long long text = 0;
    std::map<int32_t, bool> catalogues;
    const std::string info = app + program_files::kInformationFile;
    for (const std::string& line : SplitLines(ReadFileBytes(info).value_or(""))) {
        index_files::DocumentLine d = index_files::ParseDocumentLine(line);
        if (d.offset < 0) continue;
        text += d.text_length;
        catalogues[d.catalogue] = true;
    }
    for (const auto& [n, used] : catalogues) {
        parts["catalogues, display"].Add(app + index_files::DisplayCatalogueName(n));
        parts["catalogues, folded"].Add(app + index_files::FoldedCatalogueName(n));
        parts["catalogues, map of the shown text"].Add(app + index_files::ShownMapName(n));
    }
    parts["information file"].Add(info);
    parts["information file, table of lines"].Add(index_files::LineTablePath(info));

    Bytes all;
    for (const auto& [name, b] : parts) {
        all.allocated += b.allocated;
        all.apparent += b.apparent;
    }
    std::printf("%-40s %12s %12s %7s\n", "structure", "allocated", "apparent", "share");
    for (const auto& [name, b] : parts)
        std::printf("%-40s %12lld %12lld %6.1f%%\n", name.c_str(), b.allocated, b.apparent,
                    all.allocated ? 100.0 * b.allocated / all.allocated : 0.0);
    std::printf("%-40s %12lld %12lld\n", "all", all.allocated, all.apparent);
    std::printf("extracted text %lld bytes; all allocated / text = %.2f\n", text,
                text ? double(all.allocated) / text : 0.0);
    return 0;
}
