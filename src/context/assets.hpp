#pragma once
// The page packed into the executable; the definition is generated at build time from the
// front end's output folder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hg::context {

// The embedded page: compressed entries, served decompressed.
class EmbeddedAssets {
 public:
  struct Entry {
    std::string_view key;
    const std::uint8_t* data;  // Brotli stream
    std::size_t size;
  };
  EmbeddedAssets(const Entry* entries, std::size_t count, std::vector<std::string> script_hashes)
      : entries_(entries), count_(count), script_hashes_(std::move(script_hashes)) {}

  // The decompressed bytes for a key, or nothing (unknown key, or a stream that fails).
  std::optional<std::string> get(std::string_view key) const;
  // "'sha256-…'" for the packed page script.
  const std::vector<std::string>& global_script_hashes() const { return script_hashes_; }
  std::vector<std::string> keys() const;

 private:
  const Entry* entries_;
  std::size_t count_;
  std::vector<std::string> script_hashes_;
};

// A new handle on the embedded page table (the entries themselves are static data).
std::shared_ptr<const EmbeddedAssets> embedded_assets();

}  // namespace hg::context
