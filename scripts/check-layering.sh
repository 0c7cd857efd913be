#!/usr/bin/env bash
# Fails when the code crosses its layers: OS, SDL, curl or GL headers outside Platform/; Tav/ or
# Platform/ including Orb/; Platform/ including Tav/; threads, the environment or raw clocks used
# outside Platform/ instead of its wrappers.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

# Engine code outside the platform layer; tests and benchmarks may reach the system directly.
code=(Tav Orb Game Gx Editor Net tools)
present=()
for d in "${code[@]}"; do [ -d "$d" ] && present+=("$d"); done

# Deliberate exceptions, one "path:reason" per line. None today.
exceptions=(
)

failed=0
report() {
    local what=$1 hits=$2
    [ -z "$hits" ] && return
    local line kept=""
    while IFS= read -r line; do
        local path=${line%%:*} skip=0
        for e in "${exceptions[@]+"${exceptions[@]}"}"; do
            [ "${e%%:*}" = "$path" ] && skip=1
        done
        [ $skip = 0 ] && kept+="$line"$'\n'
    done <<< "$hits"
    [ -z "$kept" ] && return
    echo "layering: $what:" >&2
    printf '%s' "$kept" >&2
    failed=1
}
search() {  # pattern, folders...
    local pattern=$1
    shift
    [ $# = 0 ] && return
    grep -rnE --include='*.cpp' --include='*.h' --include='*.c' --exclude-dir=External "$pattern" "$@" || true
}

os_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd\.h|fcntl\.h|sys/[^>]*|pthread\.h|dirent\.h|dlfcn\.h|signal\.h|poll\.h|spawn\.h|pwd\.h|sched\.h|termios\.h|malloc\.h|execinfo\.h|ucontext\.h|semaphore\.h|netdb\.h|netinet/[^>]*|arpa/[^>]*|linux/[^>]*|windows\.h|SDL[^>]*|curl/[^>]*|GL/[^>]*|GLES[^>]*|EGL/[^>]*|epoxy/[^>]*)>'
report "system, SDL, curl or GL header outside Platform/" "$(search "$os_headers" "${present[@]}")"
report "Tav/ or Platform/ includes Orb/" "$(search '#[[:space:]]*include[[:space:]]*"Orb/' Tav Platform)"
report "Platform/ includes Tav/" "$(search '#[[:space:]]*include[[:space:]]*"Tav/' Platform)"
report "std::thread outside Platform/ (use PLAT::StartThread or a task queue)" \
    "$(search 'std::thread\b|std::jthread\b' "${present[@]}")"
report "getenv outside Platform/ (use a Platform query)" "$(search '\b(secure_)?getenv[[:space:]]*\(' "${present[@]}")"
report "raw clock outside Platform/ (use crTime or PlatformTime)" \
    "$(search '(steady_clock|system_clock|high_resolution_clock)::now|\bclock_gettime[[:space:]]*\(|\bgettimeofday[[:space:]]*\(' "${present[@]}")"

exit $failed
