#!/usr/bin/env bash
# Builds one commit of this repository into its own venv for
# `make bench-compare` (bench/compare.py times it against the working tree).
#
#   bench/base_venv.sh COMMIT
#
# The commit is exported with `git archive` into build/bench-compare/base-src
# (a plain copy of its files, never a checkout of this work tree) and
# installed, as `make bench` installs the working tree, into
# .venvs/bench-base: a venv of the default venv's interpreter, holding the
# build tools at the versions .venv has (pip installs them as setup.sh does,
# from the local indexes and the cache) and the packages bench/compare_cases.py
# imports.  A stamp in the venv names the commit and the interpreter built;
# when both are unchanged the build is skipped.
set -euo pipefail

cd "$(dirname "$0")/.."
if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: bench/base_venv.sh COMMIT" >&2
    exit 2
fi
if ! commit=$(git rev-parse --verify --quiet "$1^{commit}"); then
    echo "bench-compare: '$1' names no commit of this repository" >&2
    exit 2
fi

VENV=.venvs/bench-base
SRC=build/bench-compare/base-src
STAMP=$VENV/.bench-base-commit
PY=$(.venv/bin/python -c 'import sys; print(sys._base_executable)')
want="$commit $("$PY" -VV | head -n 1)"

if [ "$(cat "$STAMP" 2>/dev/null || true)" = "$want" ] && "$VENV/bin/python" -c 'import tessaron' 2>/dev/null; then
    echo "==> BASE ${commit:0:12} is already built into $VENV"
    exit 0
fi

echo "==> BASE ${commit:0:12}: exporting into $SRC"
rm -rf "$SRC"
mkdir -p "$SRC"
# -m: the files get the time of the export, so no build step can take an
# older commit's objects for up to date (ccache still finds what it compiled).
git archive "$commit" | tar -x -m -C "$SRC"

home=$(sed -n 's/^home *= *//p' "$VENV/pyvenv.cfg" 2>/dev/null || true)
if [ ! -x "$VENV/bin/python" ] || [ "$home" != "$(dirname "$PY")" ]; then
    echo "==> creating $VENV from $PY"
    rm -rf "$VENV"
    "$PY" -m venv "$VENV"
fi
# The build tools and the matrix's imports at .venv's versions.
pins=$(.venv/bin/python -m pip freeze --disable-pip-version-check 2>/dev/null |
    grep -iE '^(scikit[-_]build[-_]core|cmake|ninja|pathspec|packaging|annotated[-_]types|typing[-_]extensions)==' || true)
# shellcheck disable=SC2086
"$VENV/bin/python" -m pip install -q --disable-pip-version-check ${CI:+--progress-bar off} \
    ${pins:-scikit-build-core cmake ninja annotated-types typing_extensions}

rm -f "$STAMP"
echo "==> BASE ${commit:0:12}: build + install into $VENV (full output in build/bench-compare/base-build.log)"
if ! "$VENV/bin/python" -m pip install --no-build-isolation --no-deps --disable-pip-version-check -v \
    "$SRC" >build/bench-compare/base-build.log 2>&1; then
    tail -n 40 build/bench-compare/base-build.log
    echo "bench-compare: BASE ${commit:0:12} did not build (build/bench-compare/base-build.log)" >&2
    exit 1
fi
echo "$want" >"$STAMP"
