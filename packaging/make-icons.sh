#!/bin/sh
# The menu icon is an avatar of our own art pack, by name, at 48 (the least
# the hicolor theme asks for, area-averaged), 64, 128 and 256 pixels:
# $1 vormikx64-batch, $2 the art pack, $3 the folder of hicolor sizes.
set -e
batch="$1" pack="$2" out="$3"
for size in 48 64 128 256; do
    rm -rf "$out/work"
    "$batch" --name VORMIKx64 --size "$size" --resources "$pack" --out "$out/work" --quiet >/dev/null
    mkdir -p "$out/${size}x${size}/apps"
    mv "$out"/work/*.png "$out/${size}x${size}/apps/vormikx64.png"
done
rm -rf "$out/work"
