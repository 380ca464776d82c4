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
  local foreign=() arch known
  known=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ') all "
  for pkg in "${missing[@]}"; do
    case "$pkg" in
      *:*)
        arch=${pkg##*:}
        case "$known ${foreign[*]} " in
          *" $arch "*) ;;
          *) foreign+=("$arch") ;;
        esac
        ;;
    esac
  done
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    local steps=""
    for arch in "${foreign[@]}"; do
      steps+="sudo dpkg --add-architecture $arch && "
    done
    [ ${#foreign[@]} -eq 0 ] || steps+="sudo apt-get update && "
    echo "Install them with: ${steps}sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  for arch in "${foreign[@]}"; do
    dpkg --add-architecture "$arch"
    RAVCZIP_APT_UPDATED=0
  done
  if [ "${RAVCZIP_APT_UPDATED:-0}" -ne 1 ]; then
    apt-get -o DPkg::Lock::Timeout=600 update -q >&2
    RAVCZIP_APT_UPDATED=1
  fi
  echo "Installing: ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q "${missing[@]}" >&2
}

# Packages every build needs.
RAVCZIP_BUILD_PACKAGES=(cmake make g++ clang zlib1g-dev libgtest-dev pkg-config)

# Fetches the npm package PACKAGE (name@version) into the folder DIR as its
# tarball, and checks it against INTEGRITY (npm's sha512-BASE64 form, pinned
# here beside the version), so that a changed or substituted tarball is never
# unpacked and run. Source this file, then call:
# npm_pack_verified PACKAGE INTEGRITY DIR
npm_pack_verified() {
  local package=$1 integrity=$2 dir=$3 tarball expected found
  (cd "$dir" && npm pack --silent "$package" >/dev/null) || {
    echo "npm could not fetch $package (the npm registry must be reachable once per machine)" >&2
    return 1
  }
  tarball=$(ls "$dir"/*.tgz)
  expected=$(printf '%s' "${integrity#sha512-}" | base64 -d | od -An -v -tx1 | tr -d ' \n')
  found=$(sha512sum "$tarball" | cut -d' ' -f1)
  if [ "$found" != "$expected" ]; then
    echo "$package: the fetched tarball's SHA-512 is $found, not the pinned $expected; it is not used" >&2
    rm -f "$tarball"
    return 1
  fi
}
