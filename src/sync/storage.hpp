#pragma once
// Where the verified rule pack is kept: the "hushgrain" folder of the user's data folder
// (base/user_dirs.hpp).
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace hg::sync {

// Writes the whole file through a temporary file in the same folder and a rename, so a
// concurrent writer or a crash never leaves a torn file. Errors are the system's text.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace hg::sync
