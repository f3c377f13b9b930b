#pragma once
// The page packed into the executable; the definition is generated at build time from the
// front end's output folder.
#include <memory>

#include "context/context.hpp"

namespace hg::context {

// A new handle on the embedded page table (the entries themselves are static data).
std::shared_ptr<const EmbeddedAssets> embedded_assets();

}  // namespace hg::context
