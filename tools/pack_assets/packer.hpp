#pragma once
// Packs the front end's output folder into C++ source: every file Brotli-compressed under the
// key "/" + its relative path, plus the hash of the page script. Any inconsistency between the
// document and the folder throws PackError, which fails the build.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hg::pack_assets {

struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SourceFile {
  std::string key;  // "/" + path relative to the folder, with "/" separators
  std::filesystem::path path;
};

struct PackedFile {
  std::string key;
  std::string compressed;  // a Brotli stream
};

// What a document loads from the page's own folder, as table keys.
struct DocumentRefs {
  std::vector<std::string> scripts;  // src of <script> elements under "/assets/"
  std::vector<std::string> loaded;   // every local src, and href of <link> elements
};

// Every regular file below `dir` (recursively), sorted by key in byte order.
std::vector<SourceFile> list_files(const std::filesystem::path& dir);
std::string read_file(const std::filesystem::path& path);

std::string brotli_compress(std::string_view data, int quality = 11);
// Standard base64, padded.
std::string base64(std::string_view bytes);
// "'sha256-<base64 of the SHA-256 digest>'", a source expression for a script policy.
std::string script_hash(std::string_view script);

// Finds the references in an HTML document. Relative references resolve against "/";
// addresses elsewhere (with a scheme or a host) are not the page's own.
DocumentRefs scan_document(std::string_view html);
// Checks that everything the document loads is in the table (sorted `keys`) and returns the
// key of the one page script under "/assets/".
std::string page_script_key(const DocumentRefs& refs, const std::vector<std::string>& keys);

// A C++ string literal for the text (quoted, with escapes).
std::string cpp_string_literal(std::string_view text);
// The generated translation unit defining hg::context::embedded_assets().
std::string render_source(const std::vector<PackedFile>& files,
                          const std::vector<std::string>& script_hashes);

// The whole job: read `dist`, check it, and return the generated source.
std::string pack_folder(const std::filesystem::path& dist);

}  // namespace hg::pack_assets
