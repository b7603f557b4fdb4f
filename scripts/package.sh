#!/usr/bin/env bash
# Installs what is missing, builds the Debian package with CPack and checks it with lintian (an
# error fails); builds the Windows programs and zips the Windows command line with its README
# section.
#   scripts/package.sh [build folder]     default: build-package (a build without the tests)
# The .deb and the zip are left in the build folder. scripts/test.sh packages its own build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build-package"}
"$root/scripts/install-deps.sh"

options=()
[ -f "$dir/CMakeCache.txt" ] || options=(-DQNF_BUILD_TESTS=OFF)
# CPack installs what is built; it does not build.
"$root/scripts/build.sh" "$dir" "${options[@]}" >/dev/null
dir=$(cd "$dir" && pwd)

rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/*.deb)
echo "package: $deb"
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$'
echo "lintian:"
# As root lintian says that it would rather not run so; that line tells nothing of the package.
lintian --fail-on error "$deb" 2> >(grep -v "running with root privileges" >&2)

# The Windows command line, zipped with the README's section on it (CR LF line ends).
"$root/scripts/windows.sh" build >/dev/null
cli_exe=$(find "$root/build-windows" -name wifiupdate-cli.exe -print -quit)
[ -n "$cli_exe" ] || { echo "no wifiupdate-cli.exe in $root/build-windows" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
stage="$dir/windows-zip"
rm -rf "$stage" && mkdir -p "$stage"
cp "$cli_exe" "$stage/"
awk '/^## The command line/ { on = 1 } on && /^## / && !/^## The command line/ { exit } on' \
  "$root/README.md" | sed 's/$/\r/' >"$stage/README.txt"
[ -s "$stage/README.txt" ] || { echo "README.md has no '## The command line' section" >&2; exit 1; }
zip="$dir/wifiupdate-cli-$version-windows-x86_64.zip"
rm -f "$zip"
(cd "$stage" && zip -q -X "$zip" wifiupdate-cli.exe README.txt)
echo "Windows zip: $zip"
