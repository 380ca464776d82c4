# Checks of the Linux libraries that packages carry, for either machine they
# are built for (x86-64 or AArch64). Only readelf reads them, which takes an
# ELF file of any machine. Source this file; the sourcing script defines
# fail.

# The library's exports, sorted as LC_ALL=C sorts them.
ELF_EXPORTS="CZIPDoAction CZIPDoActionEx CZIPFinalize CZIPGetBuffer CZIPGetLastError CZIPGetSizeBuffer CZIPInitialize"
# The newest glibc that the Linux libraries may ask for, 2.17: that of
# manylinux2014 and the oldest that aarch64 has, below RHEL 8's 2.28 and
# every distribution's since 2014.
ELF_GLIBC_FLOOR_MINOR=17

# The symbol versions that an ELF file asks for, one a line, sorted.
elf_version_needs() {
  readelf -V --wide "$1" | sed -n 's/^ *0x[0-9a-f]*: *Name: \([^ ]*\) .*/\1/p' | LC_ALL=C sort -u
}

# The undefined symbols of an ELF file that ask for glibc 2.N, N at least
# MINOR, separated by spaces: what keeps the file from running with an older
# glibc. elf_glibc_symbols LIBRARY MINOR
elf_glibc_symbols() {
  readelf --dyn-syms --wide "$1" | awk -v minor="$2" '$1 ~ /^[0-9]+:$/ && $7 == "UND" &&
    match($8, /@GLIBC_2\.[0-9]+/) && substr($8, RSTART + 9, RLENGTH - 9) + 0 >= minor + 0 {
      name = $8; sub(/@.*/, "", name); print name }' | tr '\n' ' ' | sed 's/ $//'
}

# An ELF file asks for no symbol version newer than
# GLIBC_2.$ELF_GLIBC_FLOOR_MINOR, and for one GLIBC_2.N at least, by
# readelf's list of its version needs; the message names the symbols of any
# newer one. Sets ELF_GLIBC_MINOR to the highest N it asks for.
# elf_check_glibc_floor LIBRARY [WHAT]
elf_check_glibc_floor() {
  local library=$1 what=${2:-$1} highest
  highest=$(elf_version_needs "$library" | sed -n 's/^GLIBC_2\.\([0-9]*\).*/\1/p' | sort -n | tail -n 1)
  [ -n "$highest" ] || fail "readelf shows no GLIBC_2.N version that $what needs"
  [ "$highest" -le "$ELF_GLIBC_FLOOR_MINOR" ] ||
    fail "$what needs glibc 2.$highest, above 2.$ELF_GLIBC_FLOOR_MINOR:" \
      "$(elf_glibc_symbols "$library" $((ELF_GLIBC_FLOOR_MINOR + 1)))"
  # shellcheck disable=SC2034 # for the caller
  ELF_GLIBC_MINOR=$highest
}

# A library that a package carries: an ELF shared object for MACHINE
# (x86-64 or AArch64) with zlib and the C++ runtime inside, so that it needs
# only libc (and libm, while it called into it; the aarch64 cross linker may
# name the loader too); stripped; the seven exports alone; no symbol version
# but glibc's, and none newer than the floor. WHAT names it in the messages.
# Sets ELF_NEEDED to the libraries it needs and ELF_GLIBC_MINOR as
# elf_check_glibc_floor does. elf_check_library MACHINE LIBRARY [WHAT]
elf_check_library() {
  local machine=$1 library=$2 what=${3:-$2} header loader found needed rest exports versions
  case "$machine" in
    x86-64) header="Advanced Micro Devices X86-64" loader= ;;
    AArch64) header=AArch64 loader=ld-linux-aarch64.so.1 ;;
    *) fail "elf_check_library knows no machine '$machine'" ;;
  esac
  found=$(readelf -h "$library" | sed -n 's/^ *Machine: *//p')
  [ "$found" = "$header" ] || fail "$what is built for '$found', not $machine"
  needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | LC_ALL=C sort | tr '\n' ' ')
  rest=" $needed"
  rest=${rest/ libm.so.6 / }
  [ -z "$loader" ] || rest=${rest/ $loader / }
  [ "$rest" = " libc.so.6 " ] || fail "$what needs '${needed% }', not just libc (and libm)"
  # Every defined symbol of the dynamic table that another object can bind
  # to, of any type.
  exports=$(readelf --dyn-syms --wide "$library" |
    awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" { sub(/@.*/, "", $8); print $8 }' | LC_ALL=C sort | tr '\n' ' ')
  [ "${exports% }" = "$ELF_EXPORTS" ] || fail "$what exports '${exports% }', expected '$ELF_EXPORTS'"
  if readelf -S "$library" | grep -q '\.symtab\|\.debug'; then
    fail "$what is not stripped: $(readelf -S "$library" | grep -o '\.symtab\|\.debug[a-z_]*' | tr '\n' ' ')"
  fi
  versions=$(elf_version_needs "$library")
  [ -n "$versions" ] || fail "readelf shows no version needs of $what"
  if printf '%s\n' "$versions" | grep -qv '^GLIBC_2\.[0-9.]*$'; then
    fail "$what asks for symbol versions beyond glibc's: $(printf '%s\n' "$versions" | grep -v '^GLIBC_2\.[0-9.]*$' | tr '\n' ' ')"
  fi
  elf_check_glibc_floor "$library" "$what"
  # shellcheck disable=SC2034 # for the caller
  ELF_NEEDED=${needed% }
}
