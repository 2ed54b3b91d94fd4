"""Writes the sounds of a sound catalogue (.cat: a table of offset and size
pairs, each sound a length-prefixed description followed by a RIFF WAVE file)
as separate WAV files, so the noise catalogue can read them like any other.
Usage: unpack_opensfx.py CATALOGUE OUT_DIR"""

import os
import struct
import sys


def unpack(cat_path, out_dir):
    with open(cat_path, "rb") as f:
        blob = f.read()
    first = struct.unpack_from("<I", blob, 0)[0] & 0x7FFFFFFF
    os.makedirs(out_dir, exist_ok=True)
    written = 0
    for i in range(first // 8):
        off, size = struct.unpack_from("<II", blob, 8 * i)
        off &= 0x7FFFFFFF
        name_len = blob[off]
        wav = blob[off + 1 + name_len: off + 1 + name_len + size]
        if wav[:4] != b"RIFF" or wav[8:12] != b"WAVE":
            continue
        with open(os.path.join(out_dir, f"sound_{i:03d}.wav"), "wb") as f:
            f.write(wav)
        written += 1
    return written


if __name__ == "__main__":
    print(f"{unpack(sys.argv[1], sys.argv[2])} sounds written to {sys.argv[2]}")
