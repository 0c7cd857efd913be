#!/usr/bin/env bash
# Installs every Debian package the engine builds against and fetches the Lua source packages.
# Idempotent: packages already present are skipped, sources already extracted are kept.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps_dir="$top/build/_deps"

if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi

packages=(
    # toolchain and test frameworks
    g++ cmake ninja-build pkg-config dpkg-dev clang libclang-rt-14-dev lld ccache
    libgtest-dev libgmock-dev libbenchmark-dev libglm-dev
    # Dear ImGui's draw lists, only for the interface layer's benchmark comparison
    libimgui-dev
    # base runtime and storage
    zlib1g-dev libexpat1-dev libxxhash-dev libssl-dev nettle-dev libgmp-dev
    # media
    libvpx-dev libopusfile-dev libopus-dev libogg-dev libsquish-dev libstb-dev libjpeg-dev libpng-dev
    # platform
    libsdl2-dev libfaudio-dev libcurl4-openssl-dev libfreetype-dev libfontconfig-dev
    libgl-dev libgl1-mesa-dev libgl1-mesa-dri xvfb xauth
    # the sample's fonts (copied into data/game at build time)
    fonts-dejavu-core
    # stock interpreter, only for benchmark comparisons
    lua5.1
    # X11's XTest extension: the end-to-end tests drive the pointer with it
    libxtst-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

apt_updated=0
apt_update() {
    if [ "$apt_updated" -eq 0 ]; then
        $SUDO apt-get update -qq
        apt_updated=1
    fi
}

if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup-deps: installing ${missing[*]}"
    apt_update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Source packages of Lua and its modules: compiled by our build with our own changes applied.
sources=(lua5.1 lua-lpeg lua-socket lua-filesystem)
need_src=()
for s in "${sources[@]}"; do
    if [ ! -f "$deps_dir/$s.stamp" ]; then
        need_src+=("$s")
    fi
done

if [ "${#need_src[@]}" -gt 0 ]; then
    # apt-get source needs a deb-src entry for the running release.
    if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
        echo "setup-deps: adding a deb-src entry for $codename"
        # Same signing key as the binary entries, or apt refuses the mixed configuration.
        keyring=/usr/share/keyrings/debian-archive-keyring.gpg
        {
            echo "Types: deb-src"
            echo "URIs: http://deb.debian.org/debian"
            echo "Suites: $codename $codename-updates"
            echo "Components: main"
            if [ -f "$keyring" ]; then echo "Signed-By: $keyring"; fi
        } | $SUDO tee /etc/apt/sources.list.d/engine-deb-src.sources >/dev/null
        apt_updated=0
    fi
    apt_update
    mkdir -p "$deps_dir"
    for s in "${need_src[@]}"; do
        work=$(mktemp -d "$deps_dir/.fetch-$s.XXXXXX")
        # Only the upstream tarball: the build compiles the files itself and applies our changes.
        (cd "$work" && apt-get source -qq --download-only --tar-only "$s" >/dev/null 2>&1)
        mkdir "$work/src"
        tar -xf "$(ls "$work"/*.orig.tar.* | head -n 1)" -C "$work/src" --strip-components=1
        rm -rf "${deps_dir:?}/$s"
        mv "$work/src" "$deps_dir/$s"
        rm -rf "$work"
        touch "$deps_dir/$s.stamp"
        echo "setup-deps: extracted $s"
    done
fi
