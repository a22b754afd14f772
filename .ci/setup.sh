# Shared set-up of ./test.sh and ./run.sh: install what is missing, then
# configure and build. Sourced, not run.
#
# The list holds every command the build, the tests, the scripts and the
# benchmarks call beyond a minimal Debian 12 (python3 for the log-file and
# benchmark scripts, xxd for the key-derivation check, jq for the README's
# poll example), so that nothing skips or fails on a newcomer's machine for
# want of a tool.

ZALTRA_PACKAGES=(
  g++ cmake ninja-build pkg-config git ca-certificates openssl
  libboost-dev libboost-thread-dev libboost-filesystem-dev
  libboost-date-time-dev libboost-system-dev
  libssl-dev libcurl4-openssl-dev libcrypt-dev zlib1g-dev libminizip-dev
  libfcgi-dev lighttpd nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libnss-wrapper clang libfuzzer-14-dev libclang-rt-14-dev wrk zip unzip curl procps
  python3 xxd locales gdb jq
)

zaltra_install_missing() {
  local missing=() p
  for p in "${ZALTRA_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

zaltra_build() {
  local dir="$1"; shift
  cmake -S "$ZALTRA_ROOT" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" --parallel "$(nproc)"
}
