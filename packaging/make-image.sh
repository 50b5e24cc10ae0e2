#!/bin/sh
# The server's container image, built from scratch with buildah (no base image
# is downloaded): the server, the shared libraries it links (as ldd finds
# them), the art pack it serves and a user of its own, written as an OCI
# archive. $1 vormikx64-serve, $2 the art pack, $3 the version, $4 the archive.
set -eu
serve="$1" pack="$2" version="$3" archive="$4"
image="localhost/vormikx64-serve:$version"
root="$(mktemp -d)"
container=""
trap 'rm -rf "$root"; if [ -n "$container" ]; then buildah rm "$container" >/dev/null; fi' EXIT

install -D -m 755 -s "$serve" "$root/usr/bin/vormikx64-serve"
# The libraries at the paths the loader looks for them, the loader itself too
for lib in $(ldd "$serve" | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
done
# The layers and palettes; the desktop tool's shader, sounds and font are not served
mkdir -p "$root/usr/share/vormikx64/resources"
for folder in body eyes nose palletes; do cp -r "$pack/$folder" "$root/usr/share/vormikx64/resources/"; done
# The other styles beside it, when the tree has any
mkdir -p "$root/usr/share/vormikx64/styles"
if [ -d "$pack/../styles" ]; then cp -r "$pack/../styles/." "$root/usr/share/vormikx64/styles/"; fi
# The user the server runs as: never root
mkdir -p "$root/etc"
printf 'root:x:0:0:root:/root:/usr/sbin/nologin\nvormikx64:x:8064:8064:VORMIKx64 server:/nonexistent:/usr/sbin/nologin\n' > "$root/etc/passwd"
printf 'root:x:0:\nvormikx64:x:8064:\n' > "$root/etc/group"

container="$(buildah from scratch)"
buildah copy "$container" "$root" / >/dev/null
# Its settings are the VORMIKX64_* variables, as in /etc/default/vormikx64-serve;
# inside its own network it listens on every address
buildah config --os linux --arch amd64 --user 8064:8064 --workingdir / --port 8064/tcp \
    --entrypoint '["/usr/bin/vormikx64-serve"]' --cmd '' --stop-signal SIGTERM \
    --env VORMIKX64_LISTEN=0.0.0.0:8064 --env VORMIKX64_RESOURCES=/usr/share/vormikx64/resources \
    --env VORMIKX64_STYLES_DIR=/usr/share/vormikx64/styles \
    --label org.opencontainers.image.title=vormikx64-serve --label "org.opencontainers.image.version=$version" \
    --label "org.opencontainers.image.description=VORMIKx64 avatars by name over HTTP" "$container"
buildah commit --quiet --rm --timestamp 0 "$container" "$image" >/dev/null
container=""
rm -f "$archive"
buildah push --quiet "$image" "oci-archive:$archive:$image"
buildah rmi "$image" >/dev/null
