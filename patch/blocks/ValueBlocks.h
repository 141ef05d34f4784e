#pragma once
// The simple data blocks of a patch, in one include.
#include "patch/blocks/AmSourcesBlock.h"
#include "patch/blocks/FixedPitchBlock.h"
#include "patch/blocks/IntBlock.h"
#include "patch/blocks/StringBlock.h"
#include "patch/blocks/UserAssignBlock.h"
