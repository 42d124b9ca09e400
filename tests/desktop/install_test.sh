#!/bin/sh
# Installs the build tree into a DESTDIR under a prefix with a space in it and checks that
# exactly the program, the launcher, the six icons and the scalable one, the manual page
# and the AppStream metadata arrive, each where it belongs.
# usage: install_test.sh BUILD_DIR
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix="/opt/furrow kin"

DESTDIR="$tmp/dest" cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || {
  cat "$tmp/install.log"; echo "install_test: cmake --install failed"; exit 1; }

root="$tmp/dest$prefix"
(cd "$root" && find . \( -type f -o -type l \) | sort) >"$tmp/actual"
{
  echo ./bin/furrowkin
  echo ./share/applications/com.plotbench.furrowkin.desktop
  echo ./share/man/man1/furrowkin.1
  echo ./share/metainfo/com.plotbench.furrowkin.metainfo.xml
  for size in 128 16 256 32 48 64; do
    echo "./share/icons/hicolor/${size}x${size}/apps/com.plotbench.furrowkin.png"
  done
  echo ./share/icons/hicolor/scalable/apps/com.plotbench.furrowkin.svg
} | sort >"$tmp/expected"
if ! diff -u "$tmp/expected" "$tmp/actual"; then
  echo "install_test: the installed files differ from the expected list (above)"
  exit 1
fi
# Nothing lands outside the prefix.
outside=$(cd "$tmp/dest" && find . -type f | grep -v "^\.$prefix/" || true)
[ -z "$outside" ] || { echo "install_test: files outside the prefix: $outside"; exit 1; }

[ -x "$root/bin/furrowkin" ] || { echo "install_test: bin/furrowkin is not executable"; exit 1; }
launcher="$root/share/applications/com.plotbench.furrowkin.desktop"
for line in 'Type=Application' 'Name=furrowkin' 'Exec=furrowkin' 'Icon=com.plotbench.furrowkin' 'StartupWMClass=furrowkin' \
            'Categories=Utility;' 'StartupNotify=false'; do
  grep -qxF "$line" "$launcher" || { echo "install_test: the launcher lacks '$line'"; exit 1; }
done
# The comment is in English with a Chinese translation: the [zh_CN] one holds CJK
# characters (UTF-8 lead bytes E4 to E9), the plain one none.
LC_ALL=C grep -q "$(printf '^Comment\\[zh_CN\\]=.*[\344-\351]')" "$launcher" || { echo "install_test: the launcher has no Chinese comment"; exit 1; }
LC_ALL=C grep -q '^Comment=[ -~]*$' "$launcher" || { echo "install_test: the launcher has no English comment"; exit 1; }
grep -q '^Keywords=.' "$launcher" || { echo "install_test: the launcher has no Keywords"; exit 1; }
echo "install_test: $(wc -l <"$tmp/actual") files installed under '$prefix' as expected"
