#!/bin/sh
# Checks what ./run release made, from outside the build: release_check.sh ROOT
#   - dist/Orvalen-VERSION-windows.zip holds win32/Orvalen.p and win64/Orvalen.p, byte for byte
#     the DLLs the windows-x86 and windows-x64 presets tested, each of its machine, and the
#     install guide naming the camera type, the licence and the changelog;
#   - dist/orvalen-render_VERSION_amd64.deb, unpacked into a scratch root as dpkg would
#     install it, runs from there with the module it holds, and depends on what it links.
set -eu
root=$1
version=$(sed -n 's/^project(Orvalen VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "release check: $*" >&2
    exit 1
}

zip=$root/dist/Orvalen-$version-windows.zip
[ -f "$zip" ] || fail "$zip is missing"
mkdir "$scratch/zip"
(cd "$scratch/zip" && cmake -E tar xf "$zip") || fail "$zip cannot be unpacked"
listed=$(cd "$scratch/zip" && find . -type f | sort | tr '\n' ' ')
[ "$listed" = "./CHANGELOG.md ./INSTALL.txt ./LICENSE.txt ./win32/Orvalen.p ./win64/Orvalen.p " ] ||
    fail "$zip holds $listed"
cmp "$scratch/zip/win32/Orvalen.p" "$root/build/windows-x86/Orvalen.p" ||
    fail "win32/Orvalen.p is not the DLL the windows-x86 preset tested"
cmp "$scratch/zip/win64/Orvalen.p" "$root/build/windows-x64/Orvalen.p" ||
    fail "win64/Orvalen.p is not the DLL the windows-x64 preset tested"
file "$scratch/zip/win32/Orvalen.p" | grep -q "PE32 executable (DLL).*Intel 80386" ||
    fail "win32/Orvalen.p is not a 32-bit DLL"
file "$scratch/zip/win64/Orvalen.p" | grep -q "PE32+ executable (DLL).*x86-64" ||
    fail "win64/Orvalen.p is not a 64-bit DLL"
grep -q "\"Orvalen$version\"" "$scratch/zip/INSTALL.txt" ||
    fail "INSTALL.txt does not name the camera type Orvalen$version"
grep -q "^## $version" "$scratch/zip/CHANGELOG.md" || fail "CHANGELOG.md has no $version"
cmp "$scratch/zip/LICENSE.txt" "$root/LICENSE" || fail "LICENSE.txt is not the licence"

deb=$root/dist/orvalen-render_${version}_amd64.deb
[ -f "$deb" ] || fail "$deb is missing"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb is not version $version"
dpkg-deb -f "$deb" Depends | grep -q libopenimageio || fail "$deb depends on no OpenImageIO"
dpkg-deb -x "$deb" "$scratch/root"
program=$scratch/root/usr/bin/orvalen-render
"$program" --version | grep -q "^module $(realpath "$scratch")/root/usr/lib/orvalen/Orvalen.p$" ||
    fail "the packaged renderer does not load the packaged module: $("$program" --version)"
(cd "$scratch" && "$program" --size 16 --out dome.png >/dev/null) ||
    fail "the packaged renderer does not render"
file "$scratch/dome.png" | grep -q "PNG image data, 16 x 16" ||
    fail "the packaged renderer wrote no 16x16 PNG"
echo "release check: $zip and $deb hold the tested module and a renderer that runs"
