# Sourced by scripts/maximus-test and scripts/maximus-demo: finds a Maximus
# BBS to run, builds it once into build/maximus (cached by the checksum of
# its source tarball; every build directory's test uses it), and installs
# the Debian packages the callers and the board need.
#
#   MAXIMUS_SRC   a directory with build.sh and the source tarball
#                 (default: ../shared/maximus beside the repository)
#   MAXIMUS_HOME  an installed Maximus made by build.sh, used in place: its
#                 state is saved once and put back before every run

maximus_packages=(python3 python3-pexpect python3-pyte libfaketime socat telnet tmux lrzsz bison make gcc g++)

# Prints why no board can be had and returns 1, or installs what is missing.
maximus_need_packages() {
  local need=() pkg
  for pkg in "${maximus_packages[@]}"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${need[*]} (run as root, or install them with apt-get)"
    return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update && apt-get install -y "${need[@]}"; } >"${TMPDIR:-/tmp}/maximus-apt.$$.log" 2>&1; then
    echo "could not install ${need[*]} (see ${TMPDIR:-/tmp}/maximus-apt.$$.log)"
    return 1
  fi
  rm -f "${TMPDIR:-/tmp}/maximus-apt.$$.log"
}

# maximus_board TOP CACHE NAME: sets maximus_prefix to a fresh board (the
# state build.sh left) and returns 0; or prints why there is none and
# returns 1.  Boards of different NAMEs can run side by side; the caller
# holds a lock for its NAME.
maximus_board() {
  local top=$1 root=$2 name=$3 src sum cache
  if [ -n "${MAXIMUS_HOME:-}" ]; then
    maximus_prefix=$(cd "$MAXIMUS_HOME" 2>/dev/null && pwd) || { echo "MAXIMUS_HOME=$MAXIMUS_HOME is no directory"; return 1; }
    [ -e "$maximus_prefix/.maximus-build" ] && [ -x "$maximus_prefix/bin/max" ] ||
      { echo "MAXIMUS_HOME=$MAXIMUS_HOME was not installed by build.sh"; return 1; }
    cache="$root/home-$(printf %s "$maximus_prefix" | sha256sum | cut -c1-16).tar"
    [ -f "$cache" ] || tar -cf "$cache" -C "$maximus_prefix" --exclude='./maxipc*' . || return 1
  else
    src=${MAXIMUS_SRC:-$top/../shared/maximus}
    if [ ! -f "$src/build.sh" ] || ! ls "$src"/maximus-*.tar.gz >/dev/null 2>&1; then
      echo "no Maximus source (set MAXIMUS_SRC or MAXIMUS_HOME; looked in $src)"
      return 1
    fi
    src=$(cd "$src" && pwd)
    sum=$(cat "$src"/maximus-*.tar.gz | sha256sum | cut -c1-16)
    # max knows the directory it was installed in: each board is built where it runs.
    maximus_prefix="$root/$sum/$name"
    cache="$root/$sum/$name.tar"
    if [ ! -f "$cache" ]; then
      echo "Building Maximus into $maximus_prefix (once for this source) ..." >&2
      mkdir -p "$root/$sum"
      if ! "$src/build.sh" "$maximus_prefix" "$root/$sum/$name.build" >"$root/$sum/$name.log" 2>&1; then
        tail -n 20 "$root/$sum/$name.log" >&2
        echo "Maximus did not build (log: $root/$sum/$name.log)"
        return 1
      fi
      tar -cf "$cache.new" -C "$maximus_prefix" --exclude='./maxipc*' . && mv "$cache.new" "$cache" || return 1
    fi
  fi
  # Back to the state build.sh left: no users but the sysop, no logs.
  find "$maximus_prefix" -mindepth 1 -delete && tar -xf "$cache" -C "$maximus_prefix"
}

# The Python the Debian packages are for.
maximus_python() {
  if [ -x /usr/bin/python3 ]; then echo /usr/bin/python3; else command -v python3; fi
}
