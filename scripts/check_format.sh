#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it (the house style
# is .clang-format; hand-aligned tables stand between "clang-format off" and "on" comments).
# Run "clang-format -i FILE" on what it names.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
