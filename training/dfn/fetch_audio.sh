#!/bin/sh
# Unpacks the Debian packages the recipe needs into a scratch folder outside
# the repository; nothing is installed into the system.
#   DIR/root  audio packages (speech and noise)
#   DIR/blas  OpenBLAS (OpenMP build): Debian's torch otherwise runs its
#             matrix products on the reference BLAS, about ten times slower.
# Needs unzip (for the 0ad-data archive).
# Usage: fetch_audio.sh DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:?usage: fetch_audio.sh DIR}
dir=$(mkdir -p "$dir" && cd "$dir" && pwd)
mkdir -p "$dir/debs" "$dir/root" "$dir/blas"
cd "$dir/debs"
fetch() {
    pkg=$1 dest=$2
    if ! ls "${pkg}"_*.deb >/dev/null 2>&1; then
        apt-get download "$pkg"
    fi
    if [ ! -e "$dest/.$pkg" ]; then
        dpkg -x "${pkg}"_*.deb "$dest"
        touch "$dest/.$pkg"
    fi
}
# Speech, then ambience and machine noise (about 2 GB of packages; the
# recipe reads a few hundred of their files).
for pkg in tuxpaint-stamps-default klettres-data ktuberling-data redeclipse-data supertuxkart-data widelands-data \
           openttd-opensfx sonic-pi-samples; do
    fetch "$pkg" "$dir/root"
done
# The opensfx sounds sit in one catalogue file; the noise catalogue reads WAV.
if [ ! -e "$dir/root/opensfx/.unpacked" ]; then
    /usr/bin/python3 "$here/unpack_opensfx.py" "$dir/root/usr/share/games/openttd/baseset/opensfx/opensfx.cat" \
        "$dir/root/opensfx"
    touch "$dir/root/opensfx/.unpacked"
fi
# Two large packages of which the recipe keeps only the sounds: aircraft,
# weather and machine loops (1.3 GB), and the ambience inside a game archive
# (1.1 GB download, 3 GB unpacked).
big() {
    pkg=$1
    shift
    if [ -e "$dir/root/.$pkg" ]; then
        return
    fi
    ls "${pkg}"_*.deb >/dev/null 2>&1 || apt-get download "$pkg"
    rm -rf "$dir/tmp"
    dpkg -x "${pkg}"_*.deb "$dir/tmp"
    "$@"
    cp "$dir/tmp/usr/share/doc/$pkg/copyright" "$dir/root/$pkg.copyright"
    rm -rf "$dir/tmp"
    touch "$dir/root/.$pkg"
}
keep_flightgear_sounds() {
    fg=usr/share/games/flightgear
    mkdir -p "$dir/root/$fg/Aircraft/c172p"
    cp -r "$dir/tmp/$fg/Sounds" "$dir/root/$fg/"
    cp -r "$dir/tmp/$fg/Aircraft/c172p/Sounds" "$dir/root/$fg/Aircraft/c172p/"
}
keep_0ad_ambience() {
    mkdir -p "$dir/root/0ad"
    (cd "$dir/root/0ad" && unzip -q -o "$dir/tmp/usr/share/games/0ad/mods/public/public.zip" 'audio/ambient/*')
}
big flightgear-data-base keep_flightgear_sounds
big 0ad-data keep_0ad_ambience
fetch libopenblas0-openmp "$dir/blas"
echo "unpacked into $dir"
