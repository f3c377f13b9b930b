#pragma once
// The user's per-application folders, shared by the rule-pack store and the web view's storage.
#include <filesystem>
#include <optional>

namespace hg {

// $XDG_DATA_HOME, else ~/.local/share (Library/Application Support on macOS); none when no
// home folder can be found.
std::optional<std::filesystem::path> user_data_dir();

}  // namespace hg
