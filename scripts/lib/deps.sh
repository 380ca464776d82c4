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
  # apt-get cannot find a package of another architecture until dpkg knows
  # that architecture and the package lists have been fetched for it.
  local add_i386=0
  for pkg in "${missing[@]}"; do
    case "$pkg" in *:i386) add_i386=1 ;; esac
  done
  if [ "$add_i386" -eq 1 ] && dpkg --print-foreign-architectures | grep -qx i386; then
    add_i386=0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    if [ "$add_i386" -eq 1 ]; then
      echo "Install them with: sudo dpkg --add-architecture i386 && sudo apt-get update &&" \
        "sudo apt-get install ${missing[*]}" >&2
    else
      echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    fi
    exit 1
  fi
  if [ "$add_i386" -eq 1 ]; then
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
