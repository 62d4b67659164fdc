#!/usr/bin/env bash
# The render tasks whose part is not whole (no hash list beside it, or a
# part that no longer matches its list), as one comma-separated line that
# TASKS of submit.sh takes; nothing when every part is whole. It reads the
# settings of submit.sh (../settings.sh).
set -euo pipefail
source "$(dirname "$0")/../settings.sh"
missing_tasks 1
