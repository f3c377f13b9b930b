// pack_assets DIST OUTPUT.cpp
// Build step: packs the front end's output folder into the source of the embedded page table.
// The output is rewritten only when its text changes, so an unchanged page recompiles nothing.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "packer.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIST OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  try {
    fs::path output = argv[2];
    std::string source = hg::pack_assets::pack_folder(argv[1]);
    if (fs::exists(output) && hg::pack_assets::read_file(output) == source) return 0;
    if (output.has_parent_path()) fs::create_directories(output.parent_path());
    fs::path temporary = output;
    temporary += ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << source;
      out.close();
      if (!out) throw hg::pack_assets::PackError("cannot write " + temporary.string());
    }
    fs::rename(temporary, output);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pack_assets: %s\n", e.what());
    return 1;
  }
}
