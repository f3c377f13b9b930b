#pragma once
// Where the verified rule pack is kept: the "hushgrain" folder of the user's data folder.
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/result.hpp"

namespace hg::sync {

// $XDG_DATA_HOME, else ~/.local/share (Library/Application Support on macOS); none when no
// home folder can be found.
std::optional<std::filesystem::path> user_data_dir();

// Writes the whole file through a temporary file in the same folder and a rename, so a
// concurrent writer or a crash never leaves a torn file. Errors are the system's text.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace hg::sync
