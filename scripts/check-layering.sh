#!/usr/bin/env bash
# Fails when the code crosses its layers, which run one way:
#   Platform <- Tav <- Orb <- Gx <- Editor <- Shell <- Game
# and inside Tav, Orb, Gx and Editor their folders in the orders of tav_order, orb_order, gx_order and
# editor_order below. Also: OS, SDL or curl headers
# outside Platform/, GL headers outside the one GL back end (Gx/GL/), Direct3D and DXGI headers
# outside their back ends (Gx/D3D9/, Gx/D3D11/), the back ends reaching the world model's services,
# tools/ reaching into tests/,
# threads, the environment or raw clocks used outside Platform/ instead of its wrappers.
# Also fails when the engine's headers declare more mutable globals than max_header_globals.
# Usage: check-layering.sh [root]: checks the tree at root, by default the one holding this script.
set -uo pipefail
top=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$top" || exit 2
# A layer's folder that is missing (a partial tree) has nothing to check.
shopt -s nullglob

# Engine code outside the platform layer; tests and benchmarks may reach the system directly.
code=(Tav Orb Game Gx Editor Shell tools)
present=()
for d in "${code[@]}"; do [ -d "$d" ] && present+=("$d"); done

# Tav's folders, lowest first: the core runtime, the file systems and blocks, and the saved forms
# (persistence streams, XML, INI, JPEG) read and written over blocks. Tav's other folders sit above
# all three and include none of one another.
tav_order=(Core FS Persist)
# Orb's subsystems, lowest first: a folder may include those before it, never those after it.
orb_order=(Script ScriptLib Grid World Net Terrain Sound Movement ScriptApi Construction)
# Gx's folders, lowest first: the device contract, the shader layer, the assets drawn through them,
# video, the render engine, what the application shell calls of it, cursor picking and the subsystems the engine drives through its
# renderer slots (sky and billboards, lighting and shadows, post-processing, debug aids), the
# renderers and animation over them, the back ends that translate the device for one API each (they include only Device, Shader and Assets below them,
# and never one another), and the table of back ends over them all (the renderer reaches it
# through the services record).
gx_order=(Device Shader Assets Video Render ShellApi Picking Sky Lighting Post Debug Terrain Grass Particles Anim Road UI ScriptApi GL D3D9 D3D11 Backends)
gx_peers=(GL D3D9 D3D11)
gx_below_peers=(Device Shader Assets)
# The map editor's parts, lowest first: the core (the editor, its operations and undo, state,
# snapping, selection filter, cursors and prefab clipboard), the brushes over it, the gizmos over
# both, and the tools that see every part (the table the core makes its brushes from, the editor's
# script libraries).
editor_order=(Core Brushes Gizmos Tools)

# Deliberate exceptions, one "path:included header:reason" per line: each leaves out of the report
# only the lines of that file that include that header, so a new upward include of the same file
# still fails.
exceptions=(
    "Orb/Script/luaState.cpp:Orb/ScriptLib/luaProfiler.h:a new script state opens the base libraries, which are built on the script host"
    "Orb/Script/luaState.cpp:Orb/ScriptLib/luaIoLib.h:a new script state opens the base libraries, which are built on the script host"
    "Orb/Script/luaState.cpp:Orb/ScriptLib/luaTwofish.h:a new script state opens the base libraries, which are built on the script host"
    "Orb/Script/luaState.cpp:Orb/ScriptLib/luaBaseExtras.h:a new script state opens the base libraries, which are built on the script host"
    "Orb/Script/luaState.cpp:Orb/ScriptLib/luaFileSystemLib.h:a new script state opens the base libraries, which are built on the script host"
    "Orb/Script/luaState.cpp:Orb/Net/netSelect.h:a new script state preloads the socket module with the network layer's select"
    "Orb/ScriptLib/luaBase_Hash.cpp:Orb/Grid/GridLua.h:the hash functions hash a grid's cells as they hash a string's bytes"
    "Gx/Shader/gxShaderHooks.cpp:Gx/Assets/gxTextureManager.h:the default hooks look a shader's texture up in the texture manager"
    "Gx/Render/gxRenderObj.cpp:Gx/Anim/gxAnimRenderObj.h:making a render object picks the animated kind for an animated mesh"
)

failed=0
report() {
    local what=$1 hits=$2
    [ -z "$hits" ] && return
    local line kept=""
    while IFS= read -r line; do
        local path=${line%%:*} skip=0
        for e in "${exceptions[@]+"${exceptions[@]}"}"; do
            local rest=${e#*:}
            local header=${rest%%:*}
            [ "${e%%:*}" = "$path" ] && [[ "$line" == *"\"$header\""* ]] && skip=1
        done
        [ $skip = 0 ] && kept+="$line"$'\n'
    done <<< "$hits"
    [ -z "$kept" ] && return
    echo "layering: $what:" >&2
    printf '%s' "$kept" >&2
    failed=1
}
search() {  # pattern, folders...
    local pattern=$1 dirs=()
    shift
    for d in "$@"; do [ -e "$d" ] && dirs+=("$d"); done
    [ ${#dirs[@]} = 0 ] && return
    grep -rnE --include='*.cpp' --include='*.h' --include='*.c' --exclude-dir=External "$pattern" "${dirs[@]}" || true
}

os_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd\.h|fcntl\.h|strings\.h|sys/[^>]*|pthread\.h|dirent\.h|dlfcn\.h|signal\.h|poll\.h|spawn\.h|pwd\.h|grp\.h|sched\.h|termios\.h|malloc\.h|execinfo\.h|ucontext\.h|semaphore\.h|netdb\.h|netinet/[^>]*|arpa/[^>]*|linux/[^>]*|fnmatch\.h|glob\.h|libgen\.h|syslog\.h|wordexp\.h|windows\.h|SDL[^>]*|curl/[^>]*|epoxy/[^>]*)>'
report "system, SDL or curl header outside Platform/" "$(search "$os_headers" "${present[@]}")"
gl_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(GL/[^>]*|GLES[^>]*|EGL/[^>]*|KHR/[^>]*)>'
gl_outside=()
for d in "${present[@]}"; do [ "$d" != Gx ] && gl_outside+=("$d"); done
gl_hits="$(search "$gl_headers" "${gl_outside[@]}")"
[ -d Gx ] && gl_hits+="$(search "$gl_headers" Gx | grep -v '^Gx/GL/' || true)"
report "GL header outside the GL back end Gx/GL/" "$gl_hits"
d3d9_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(d3d9[^>]*|d3dx9[^>]*)>'
d3d11_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(d3d1[01][^>]*|dxgi[^>]*)>'
compiler_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<d3dcompiler[^>]*>'
d3d_hits="$(search "$d3d9_headers" "${present[@]}" | grep -v '^Gx/D3D9/' || true)"
d3d_hits+="$(search "$d3d11_headers" "${present[@]}" | grep -v '^Gx/D3D11/' || true)"
d3d_hits+="$(search "$compiler_headers" "${present[@]}" | grep -vE '^Gx/D3D(9|11)/' || true)"
report "Direct3D header outside its back end (Gx/D3D9/, Gx/D3D11/)" "$d3d_hits"
font_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(ft2build\.h|freetype/[^>]*|fontconfig/[^>]*)>'
font_hits="$(search "$font_headers" "${present[@]}" Platform | grep -v '^Platform/PlatformFont' || true)"
report "FreeType or fontconfig header outside Platform/PlatformFont" "$font_hits"

inc() { printf '#[[:space:]]*include[[:space:]]*"%s' "$1"; }
shell=Shell
below_shell=(Platform Tav Orb Gx)
report "Tav/ or Platform/ includes Orb/ or Gx/" "$(search "$(inc 'Orb/')|$(inc 'Gx/')" Tav Platform)"
report "Platform/ includes Tav/" "$(search "$(inc 'Tav/')" Platform)"
report "Orb/ includes Gx/ (the renderer sits above the engine)" "$(search "$(inc 'Gx/')" Orb)"
report "a layer below the shell includes the shell ($shell)" "$(search "$(inc "$shell/")" "${below_shell[@]}")"
report "the engine includes the game (Game/)" "$(search "$(inc 'Game/')" Platform Tav Orb Gx "$shell")"
# The map editor (Editor/) sits above the renderer and below the shell: it includes Platform/, Tav/,
# Orb/ (not the shell) and Gx/; only the shell and the tests include it.
report "Editor/ includes the shell ($shell) or the game (Game/)" "$(search "$(inc "$shell/")|$(inc 'Game/')" Editor)"
report "a folder other than the shell ($shell) includes the editor (Editor/)" \
    "$(search "$(inc 'Editor/')" "${below_shell[@]}" Game tools)"
# Inside Tav: each ordered folder only includes those listed before it; the other folders none of
# one another.
tav_all=()
for d in Tav/*/; do d=${d%/}; tav_all+=("${d#Tav/}"); done
for lower in "${tav_all[@]+"${tav_all[@]}"}"; do
    higher=() after=0
    for t in "${tav_order[@]}"; do
        [ $after = 1 ] && higher+=("$t")
        [ "$t" = "$lower" ] && after=1
    done
    for t in "${tav_all[@]}"; do
        [ "$t" != "$lower" ] && [[ " ${tav_order[*]} " != *" $t "* ]] && higher+=("$t")
    done
    [ ${#higher[@]} = 0 ] && continue
    pattern=$(inc "Tav/($(IFS='|'; echo "${higher[*]}"))/")
    report "Tav/$lower includes a folder after it (order: ${tav_order[*]}, then the others side by side)" \
        "$(search "$pattern" "Tav/$lower")"
done
# Inside Orb: each subsystem only includes those listed before it.
for ((i = 0; i < ${#orb_order[@]}; i++)); do
    lower=${orb_order[$i]}
    [ -d "Orb/$lower" ] || continue
    higher=()
    for ((j = i + 1; j < ${#orb_order[@]}; j++)); do higher+=("${orb_order[$j]}"); done
    [ ${#higher[@]} = 0 ] && continue
    pattern=$(inc "Orb/($(IFS='|'; echo "${higher[*]}"))/")
    report "Orb/$lower includes a subsystem after it (order: ${orb_order[*]})" "$(search "$pattern" "Orb/$lower")"
done
for d in Orb/*/; do
    d=${d%/}; name=${d#Orb/}
    [ "$name" = External ] && continue
    [[ " ${orb_order[*]} " == *" $name "* ]] || report "Orb/$name is not in orb_order of $0" "$d"
done
# Inside Gx: each folder only includes those listed before it; the back ends not one another.
for ((i = 0; i < ${#gx_order[@]}; i++)); do
    lower=${gx_order[$i]}
    [ -d "Gx/$lower" ] || continue
    higher=()
    for ((j = i + 1; j < ${#gx_order[@]}; j++)); do higher+=("${gx_order[$j]}"); done
    if [[ " ${gx_peers[*]} " == *" $lower "* ]]; then
        for p in "${gx_order[@]}"; do
            [ "$p" != "$lower" ] && [[ " ${gx_below_peers[*]} ${higher[*]} " != *" $p "* ]] && higher+=("$p")
        done
    fi
    [ ${#higher[@]} = 0 ] && continue
    pattern=$(inc "Gx/($(IFS='|'; echo "${higher[*]}"))/")
    report "Gx/$lower includes a folder it may not (order: ${gx_order[*]}; back ends: ${gx_below_peers[*]})" \
        "$(search "$pattern" "Gx/$lower")"
done
for d in Gx/*/; do
    d=${d%/}; name=${d#Gx/}
    [[ " ${gx_order[*]} " == *" $name "* ]] || report "Gx/$name is not in gx_order of $0" "$d"
done
# A back end only translates to its API: what the rest of the engine hears of a device (its resets
# among them) goes through the device core, so no back end reaches the world model or its services.
for p in "${gx_peers[@]}"; do
    report "Gx/$p includes a header of the world model or its services (Orb/World/; tell through the device core)" \
        "$(search "$(inc 'Orb/World/')" "Gx/$p")"
done
# Inside the editor: each part only includes those listed before it.
for ((i = 0; i < ${#editor_order[@]}; i++)); do
    lower=${editor_order[$i]}
    [ -d "Editor/$lower" ] || continue
    higher=()
    for ((j = i + 1; j < ${#editor_order[@]}; j++)); do higher+=("${editor_order[$j]}"); done
    [ ${#higher[@]} = 0 ] && continue
    pattern=$(inc "Editor/($(IFS='|'; echo "${higher[*]}"))/")
    report "Editor/$lower includes a part after it (order: ${editor_order[*]})" "$(search "$pattern" "Editor/$lower")"
done
for d in Editor/*/; do
    d=${d%/}; name=${d#Editor/}
    [[ " ${editor_order[*]} " == *" $name "* ]] || report "Editor/$name is not in editor_order of $0" "$d"
done
report "tools/ includes the tests' support code" "$(search "$(inc '(\.\./)*(tests/|support/)')" tools)"

report "std::thread outside Platform/ (use PLAT::StartThread or a task queue)" \
    "$(search 'std::thread\b|std::jthread\b' "${present[@]}")"
report "getenv outside Platform/ (use a Platform query)" "$(search '\b(secure_)?getenv[[:space:]]*\(' "${present[@]}")"
report "raw clock outside Platform/ (use crTime or PlatformTime)" \
    "$(search '(steady_clock|system_clock|high_resolution_clock)::now|\bclock_gettime[[:space:]]*\(|\bgettimeofday[[:space:]]*\(' "${present[@]}")"

# Mutable process-wide variables declared in the engine's headers: "extern" declarations of a g_
# name that are neither constant, configuration variables nor log categories. State that belongs
# to a realm, a session or a subsystem lives there; the figure only ever goes down, except by what a
# new subsystem's own statics add (the renderer's locks, minimap list and effect descriptor: 13;
# the render engine's pointer: 1; the map editor's current editor and stroke flag: 2).
max_header_globals=163
header_globals=$(grep -rhE --include='*.h' --exclude-dir=External '^[[:space:]]*extern[[:space:]].*\bg_[A-Za-z0-9_]+' \
        "${present[@]}" |
    grep -vE '^[[:space:]]*extern[[:space:]]+(const|constexpr)\b' |
    grep -vE '^[[:space:]]*extern[[:space:]]+((ORB|TAV)::)?(Lua(Int|Bool|Str|Float|Double)|LogCategory)\b' | wc -l)
if [ "$header_globals" -gt "$max_header_globals" ]; then
    echo "layering: $header_globals mutable extern g_ declarations in headers, more than $max_header_globals" \
        "(keep new state in the object that owns it)" >&2
    failed=1
fi

exit $failed
