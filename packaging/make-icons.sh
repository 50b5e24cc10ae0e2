#!/bin/sh
# The menu icon is an avatar of our own art pack, by name, at 64, 128 and 256
# pixels: $1 vormikx64-batch, $2 the art pack, $3 the folder of hicolor sizes.
set -e
batch="$1" pack="$2" out="$3"
for scale in 1 2 4; do
    size=$((64*scale))
    rm -rf "$out/work"
    "$batch" --name VORMIKx64 --scale "$scale" --resources "$pack" --out "$out/work" --quiet >/dev/null
    mkdir -p "$out/${size}x${size}/apps"
    mv "$out"/work/*.png "$out/${size}x${size}/apps/vormikx64.png"
done
rm -rf "$out/work"
