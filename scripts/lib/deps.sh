# Installs missing Debian packages when run as root; otherwise names them and
# stops. Source this file, then call: ensure_packages pkg...
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  local want_i386=0
  for pkg in "${missing[@]}"; do
    case "$pkg" in *:i386) want_i386=1 ;; esac
  done
  if [ "$want_i386" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    RAVCZIP_APT_UPDATED=0
  fi
  if [ "${RAVCZIP_APT_UPDATED:-0}" -ne 1 ]; then
    apt-get -o DPkg::Lock::Timeout=600 update -q >&2
    RAVCZIP_APT_UPDATED=1
  fi
  echo "Installing: ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}" >&2
}

# Packages every build needs.
RAVCZIP_BUILD_PACKAGES=(cmake make g++ clang zlib1g-dev libgtest-dev pkg-config)
