#pragma once
// Turns a built skin into its files, and checks it first: every tag and block name exists,
// instance names are unique and parse, no two views of a page overlap, no view leaves its
// page, every parameter and every block a user edits has a view.
#include <filesystem>
#include <string>
#include <vector>

#include "content/skin/SkinModel.h"

namespace morvo::skin {

// Paints every page's background art into its picture (done once, before writing or previewing).
void renderBackgrounds(Skin& skin);

// Problems found; empty when the skin is sound.
std::vector<std::string> checkSkin(const Skin& skin);

// The two text files as they are written.
std::string skinIniText(const Skin& skin);
std::string skinDatText(const Skin& skin);

// Writes skin.ini, skin.dat, the bitmaps and the fonts into `folder`; throws on a write error.
void writeSkin(const Skin& skin, const std::filesystem::path& folder);

}  // namespace morvo::skin
