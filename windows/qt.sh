#!/usr/bin/env bash
# Builds Qt Core, Gui and Widgets for Windows from Debian's qt6-base source, with the
# host's Qt as host tools, and installs it into the cache under a folder named after
# a hash of the recipe (the configure options below, the toolchain file, the source
# and compiler versions), so it is built again only when one of them changes.
# Usage: qt.sh CACHE_DIR [core]   prints the install folder on the last line.
#   core: only the Core module (enough for the core library and its tests).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$1
part=${2:-full}
recipe="qt $part"
# shellcheck source=windows/recipe.sh
. "$here/recipe.sh"

# Leave out what the program never uses: fewer files to build, fewer bytes shipped.
# Kept: the Fusion style, style sheets, accessibility, PNG, direct2d (the qwindows
# plugin does not link without it in 6.4.2).
options=(
  -release -shared -xplatform win32-g++ -qt-host-path /usr
  -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu -no-feature-vulkan
  -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -no-freetype -no-gif -no-libjpeg
  -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-testlib
  -no-feature-concurrent -no-feature-xml
  # Pen tablets: the wintab header is missing from Debian's source, and nothing here
  # takes pen input (a pen still works as a mouse).
  -no-feature-tabletevent
  -no-feature-sessionmanager -no-feature-systemtrayicon -no-feature-movie
  -no-feature-pdf -no-feature-textodfwriter -no-feature-textmarkdownreader
  -no-feature-textmarkdownwriter -no-feature-undocommand
  -no-feature-style-windowsvista -no-feature-calendarwidget -no-feature-datetimeedit
  -no-feature-dial -no-feature-lcdnumber -no-feature-mdiarea -no-feature-dockwidget
  -no-feature-toolbox -no-feature-wizard -no-feature-colordialog
  -no-feature-fontdialog -no-feature-filedialog -no-feature-inputdialog
  -no-feature-errormessage -no-feature-progressdialog -no-feature-columnview
  -no-feature-tablewidget -no-feature-treewidget -no-feature-datawidgetmapper
  -no-feature-graphicsview -no-feature-fontcombobox -no-feature-commandlinkbutton
  -no-feature-keysequenceedit -no-feature-splashscreen -no-feature-textbrowser
  -no-feature-syntaxhighlighter -no-feature-fscompleter
)
if [ "$part" = core ]; then
  options+=(-no-gui -no-widgets)
fi

src=$cache/src/qt
key=$( {
  declare -p options
  grep -v -e '^#' -e '^$' "$here/toolchain-mingw64.cmake"
  cat "$src.version"
  x86_64-w64-mingw32-g++-posix --version | head -n1
} | recipe_key)
recipe_folders "qt-$part-$key"
mkdir -p "$build"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

if [ ! -f "$build/build.ninja" ]; then
  configure() {
    cd "$build" && "$src/configure" -prefix "$prefix" "${options[@]}" -- \
      -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/toolchain-mingw64.cmake" \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "${launcher[@]}"
  }
  timed configure "$build/configure.log" configure || fail "$build/configure.log"
fi
# In steps, so the log tells what each module costs.
targets=(Core)
[ "$part" = core ] || targets+=("Gui Widgets")
targets+=(all)
for t in "${targets[@]}"; do
  # shellcheck disable=SC2086
  timed "build $t" "$build/build.log" cmake --build "$build" --parallel "$(nproc)" --target $t \
    || fail "$build/build.log"
done
cmake --install "$build" >"$build/install.log" 2>&1 || fail "$build/install.log"
touch "$prefix/.complete"
# The build tree is large and the installed Qt is all that is used.
rm -rf "$build"
echo "qt $part: installed into $prefix ($(du -sh "$prefix" | cut -f1))" >&2
echo "$prefix"
