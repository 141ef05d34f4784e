#pragma once
// The simple data blocks of a patch, in one include.
#include "patch/AmSourcesBlock.h"
#include "patch/FixedPitchBlock.h"
#include "patch/IntBlock.h"
#include "patch/StringBlock.h"
#include "patch/UserAssignBlock.h"
