#include "packer.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/utf8.hpp"

namespace hg::pack_assets {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIndexKey = "/index.html";
constexpr std::string_view kAssetsPrefix = "/assets/";

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A reference as a table key: query and fragment dropped, "./x" and "x" taken from the root.
// Addresses with a scheme or a host ("https://…", "//…", "data:…") are not keys.
std::string reference_key(std::string_view ref) {
  ref = ref.substr(0, ref.find_first_of("?#"));
  if (ref.empty() || ref.substr(0, 2) == "//") return {};
  if (std::size_t colon = ref.find(':'); colon != std::string_view::npos && ref.find('/') > colon) {
    return {};
  }
  if (ref.substr(0, 2) == "./") ref.remove_prefix(1);
  if (!ref.empty() && ref[0] == '/') return std::string(ref);
  return "/" + std::string(ref);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

struct Tag {
  std::string name;                                        // lower case
  std::vector<std::pair<std::string, std::string>> attrs;  // names in lower case
};

// Reads the tag that starts at html[pos] == '<'; leaves pos after its '>'.
Tag read_tag(std::string_view html, std::size_t& pos) {
  Tag tag;
  std::size_t i = pos + 1;
  std::size_t name_end = i;
  while (name_end < html.size() && !is_space(html[name_end]) && html[name_end] != '>' &&
         html[name_end] != '/') {
    ++name_end;
  }
  tag.name = ascii_lower(html.substr(i, name_end - i));
  i = name_end;
  while (i < html.size() && html[i] != '>') {
    if (is_space(html[i]) || html[i] == '/') {
      ++i;
      continue;
    }
    std::size_t n = i;
    while (n < html.size() && !is_space(html[n]) && html[n] != '=' && html[n] != '>' &&
           html[n] != '/') {
      ++n;
    }
    std::string attr = ascii_lower(html.substr(i, n - i));
    i = n;
    while (i < html.size() && is_space(html[i])) ++i;
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        char quote = html[i++];
        std::size_t close = html.find(quote, i);
        if (close == std::string_view::npos) close = html.size();
        value = html.substr(i, close - i);
        i = std::min(close + 1, html.size());
      } else {
        std::size_t v = i;
        while (v < html.size() && !is_space(html[v]) && html[v] != '>') ++v;
        value = html.substr(i, v - i);
        i = v;
      }
    }
    tag.attrs.emplace_back(std::move(attr), std::move(value));
  }
  pos = std::min(i + 1, html.size());
  return tag;
}

}  // namespace

std::vector<SourceFile> list_files(const fs::path& dir) {
  if (!fs::is_directory(dir)) throw PackError("not a folder: " + dir.string());
  std::vector<SourceFile> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::string relative = fs::relative(entry.path(), dir).generic_string();
    files.push_back({"/" + relative, entry.path()});
  }
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
  return files;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("cannot read " + path.string());
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError("cannot read " + path.string());
  return data;
}

std::string brotli_compress(std::string_view data, int quality) {
  std::size_t capacity = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(data.size()), 64);
  std::string out(capacity, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw PackError("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string script_hash(std::string_view script) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(script.data(), script.size(), digest, &length, EVP_sha256(), nullptr)) {
    throw PackError("SHA-256 failed");
  }
  return "'sha256-" + base64(std::string_view(reinterpret_cast<char*>(digest), length)) + "'";
}

DocumentRefs scan_document(std::string_view html) {
  DocumentRefs refs;
  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    if (html.substr(pos, 4) == "<!--") {
      std::size_t end = html.find("-->", pos + 4);
      pos = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    Tag tag = read_tag(html, pos);
    for (const auto& [name, value] : tag.attrs) {
      // Links (<a href>) are navigation, not something the document loads.
      if (name != "src" && !(name == "href" && tag.name == "link")) continue;
      std::string key = reference_key(value);
      if (key.empty()) continue;
      refs.loaded.push_back(key);
      if (tag.name == "script" && name == "src" && key.rfind(kAssetsPrefix, 0) == 0) {
        refs.scripts.push_back(key);
      }
    }
    if (tag.name == "script") {
      // Script text is not markup; skip to the end tag.
      std::size_t end = ascii_lower(html.substr(pos)).find("</script");
      pos = end == std::string::npos ? html.size() : pos + end;
    }
  }
  return refs;
}

std::string page_script_key(const DocumentRefs& refs, const std::vector<std::string>& keys) {
  for (const std::string& ref : refs.loaded) {
    if (!std::binary_search(keys.begin(), keys.end(), ref)) {
      throw PackError("index.html refers to " + ref + ", which is not in the folder");
    }
  }
  std::vector<std::string> scripts;
  for (const std::string& ref : refs.scripts) {
    if (ends_with(ref, ".js") && std::find(scripts.begin(), scripts.end(), ref) == scripts.end()) {
      scripts.push_back(ref);
    }
  }
  if (scripts.size() != 1) {
    throw PackError("index.html must load exactly one script under /assets/, found " +
                    std::to_string(scripts.size()));
  }
  return scripts.front();
}

std::string cpp_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f && c != '?') {  // '?' could start a trigraph
      out += c;
    } else {
      // A three-digit octal escape never absorbs the character that follows.
      out += '\\';
      out += kHex[(byte >> 6) & 7];
      out += kHex[(byte >> 3) & 7];
      out += kHex[byte & 7];
    }
  }
  return out + "\"";
}

std::string render_source(const std::vector<PackedFile>& files,
                          const std::vector<std::string>& script_hashes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::ostringstream out;
  out << "// Generated by pack_assets from the front end's output folder; do not edit.\n"
         "#include <cstdint>\n#include <iterator>\n#include <memory>\n#include <string>\n"
         "#include <vector>\n\n#include \"context/assets.hpp\"\n\n"
         "namespace hg::context {\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "// " << cpp_string_literal(files[i].key) << ", " << files[i].compressed.size()
        << " bytes compressed\nconstexpr std::uint8_t kAsset" << i << "[] = {";
    const std::string& data = files[i].compressed;
    for (std::size_t j = 0; j < data.size(); ++j) {
      if (j % 20 == 0) out << "\n   ";
      auto byte = static_cast<unsigned char>(data[j]);
      out << " 0x" << kHex[byte >> 4] << kHex[byte & 15] << ',';
    }
    out << "\n};\n\n";
  }
  out << "constexpr EmbeddedAssets::Entry kEntries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {" << cpp_string_literal(files[i].key) << ", kAsset" << i << ", sizeof(kAsset" << i
        << ")},\n";
  }
  out << "};\n\n}  // namespace\n\n"
         "std::shared_ptr<const EmbeddedAssets> embedded_assets() {\n"
         "  return std::make_shared<const EmbeddedAssets>(kEntries, std::size(kEntries),\n"
         "                                                std::vector<std::string>{";
  for (std::size_t i = 0; i < script_hashes.size(); ++i) {
    out << (i ? ", " : "") << cpp_string_literal(script_hashes[i]);
  }
  out << "});\n}\n\n}  // namespace hg::context\n";
  return out.str();
}

std::string pack_folder(const fs::path& dist) {
  std::vector<SourceFile> sources = list_files(dist);
  std::vector<std::string> keys;
  for (const SourceFile& source : sources) keys.push_back(source.key);
  auto index = std::find(keys.begin(), keys.end(), kIndexKey);
  if (index == keys.end()) throw PackError("no index.html in " + dist.string());

  std::string script_key =
      page_script_key(scan_document(read_file(sources[index - keys.begin()].path)), keys);

  std::vector<PackedFile> packed;
  std::string script_digest;
  for (const SourceFile& source : sources) {
    std::string data = read_file(source.path);
    if (source.key == script_key) script_digest = script_hash(data);
    packed.push_back({source.key, brotli_compress(data)});
  }
  return render_source(packed, {script_digest});
}

}  // namespace hg::pack_assets
