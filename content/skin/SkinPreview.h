#pragma once
// A quick look at the skin without the editor: each page composed in the frame from the
// skin's own pictures, fonts and layout, with every control in a plain state, as PNG files.
// The editor's screenshots are the real thing; this is for working on the design.
#include <filesystem>

#include "content/skin/SkinModel.h"

namespace morvo::skin {

// One PNG per tab page (with the sidebar and tabs) and per popup, into `folder`.
void writePreviews(const Skin& skin, const std::filesystem::path& folder);

}  // namespace morvo::skin
