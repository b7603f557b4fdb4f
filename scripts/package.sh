#!/usr/bin/env bash
# Installs what is missing, builds the Debian package with CPack and checks it with lintian (an
# error fails); builds the Windows programs with their installer and zips the Windows command
# line with the README for Windows users.
#   scripts/package.sh [build folder]     default: build-package (a build without the tests)
# With QNF_SIGN_PKCS12 and QNF_SIGN_PASSWORD (and QNF_SIGN_TIMESTAMP_URL, if wanted) the Windows
# programs, the uninstaller and the installer are signed (scripts/sign-windows.sh); without them
# nothing is signed, and the Windows build says so.
# The .deb, the Windows installer and the zip are left in the build folder. scripts/test.sh
# packages its own build/.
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

# The Windows programs and their installer; the command line also zipped with the README for
# Windows users, made from docs/ (CR LF line ends and the version, as the installer has it).
windows="$root/build-windows"
"$root/scripts/windows.sh" build >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
setup="$windows/WiFiUpdate-$version-setup.exe"
[ -f "$setup" ] || { echo "no $setup" >&2; exit 1; }
rm -f "$dir"/WiFiUpdate-*-setup.exe
cp "$setup" "$dir/"
echo "Windows installer: $dir/$(basename "$setup")"

# The simulator goes beside the command line: its README tells how to try the tool with it, and
# replay starts the one beside itself.
stage="$dir/windows-zip"
zipped=(wifiupdate-cli.exe controller-sim.exe README.txt)
rm -rf "$stage" && mkdir -p "$stage"
# The copies the installer took, signed when the installer is.
cp "$windows/installer/wifiupdate-cli.exe" "$windows/installer/controller-sim.exe" "$stage/"
"$root/scripts/windows-readme.sh" --version "$version" --crlf --output "$stage/README.txt"
zip="$dir/wifiupdate-cli-$version-windows-x86_64.zip"
rm -f "$zip"
(cd "$stage" && zip -q -X "$zip" "${zipped[@]}")
listed=$(unzip -Z1 "$zip" | sort | paste -sd ' ')
expected=$(printf '%s\n' "${zipped[@]}" | sort | paste -sd ' ')
[ "$listed" = "$expected" ] || { echo "the Windows zip holds $listed, not $expected" >&2; exit 1; }
echo "Windows zip: $zip ($listed)"
