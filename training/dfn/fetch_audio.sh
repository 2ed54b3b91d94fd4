#!/bin/sh
# Unpacks the Debian packages the recipe needs into a scratch folder outside
# the repository; nothing is installed into the system.
#   DIR/root  audio packages (speech and noise)
#   DIR/blas  OpenBLAS (OpenMP build): Debian's torch otherwise runs its
#             matrix products on the reference BLAS, about ten times slower.
# Usage: fetch_audio.sh DIR
set -eu
dir=${1:?usage: fetch_audio.sh DIR}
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
# Speech, then ambience and machine noise (about 1.9 GB of packages; the
# recipe reads a few hundred of their files).
for pkg in tuxpaint-stamps-default klettres-data ktuberling-data redeclipse-data supertuxkart-data widelands-data; do
    fetch "$pkg" "$dir/root"
done
fetch libopenblas0-openmp "$dir/blas"
echo "unpacked into $dir"
