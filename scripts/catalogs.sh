#!/usr/bin/env bash
# The catalogs of the person's texts, po/*.po, against the texts marked in the code.
#   scripts/catalogs.sh extract   writes po/wifiupdate.pot from the code (gettext's xgettext)
#   scripts/catalogs.sh update    extract, then merge the template into every catalog (msgmerge):
#                                 new texts come in untranslated, texts gone from the code go
#   scripts/catalogs.sh check     fails unless the template is the code's and every catalog holds
#                                 exactly its texts, each translated, none fuzzy (the test command)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
po="$root/po"
template="$po/wifiupdate.pot"
languages=(de fr es zh_CN)

# Everything a person reads is written in these folders (the installer's texts in
# packaging/windows/InstallerTexts.h); the simulator and the tests speak English.
sources() {
  cd "$root" && find cli window shell winshell update protocol transport trace platform \
    packaging/windows -name '*.cpp' -o -name '*.h' | LC_ALL=C sort
}

# extract_to FILE: the template as the code has it now. Locations name the file alone, so that
# a line moved is no change; the creation date is left out for the same reason.
extract_to() {
  local out=$1
  {
    echo "# The texts of WiFi Update that a person reads, as the code writes them."
    echo "# Made by scripts/catalogs.sh extract from the code; not to be edited."
    (cd "$root" && sources | xgettext --files-from=- --output=- --language=C++ --from-code=UTF-8 \
      --keyword= --keyword=Tr:1 --keyword=TrIn:1c,2 --keyword=N_:1 \
      --add-comments=TRANSLATORS: --add-location=file --no-wrap --force-po \
      --package-name=wifiupdate --msgid-bugs-address="" 2>/dev/null) |
      sed -e '1,4d' -e '/^"POT-Creation-Date:/d' -e '/^#, fuzzy$/d' \
        -e 's/^"Content-Type: text\/plain; charset=CHARSET/"Content-Type: text\/plain; charset=UTF-8/'
  } >"$out"
}

case "${1:-}" in
extract)
  extract_to "$template"
  ;;
update)
  extract_to "$template"
  for language in "${languages[@]}"; do
    msgmerge --quiet --update --backup=none --no-fuzzy-matching --no-wrap --add-location=file \
      "$po/$language.po" "$template"
    msgattrib --no-obsolete --no-wrap --add-location=file --output-file="$po/$language.po" \
      "$po/$language.po"
  done
  ;;
check)
  failed=0
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  extract_to "$work/code.pot"
  if ! diff -u "$template" "$work/code.pot" >"$work/diff"; then
    echo "po/wifiupdate.pot is not the code's: run scripts/catalogs.sh update" >&2
    head -n 40 "$work/diff" >&2
    failed=1
  fi
  for language in "${languages[@]}"; do
    file="$po/$language.po"
    # Each text of the code in the catalog, and nothing else.
    msgcmp --use-untranslated "$file" "$work/code.pot" 2>"$work/missing" ||
      { echo "po/$language.po lacks texts of the code:" >&2; head -n 20 "$work/missing" >&2; failed=1; }
    msgcmp --use-untranslated "$work/code.pot" "$file" 2>"$work/stale" ||
      { echo "po/$language.po holds texts the code no longer has:" >&2; head -n 20 "$work/stale" >&2; failed=1; }
    for kind in untranslated only-fuzzy only-obsolete; do
      msgattrib --$kind --no-wrap "$file" | grep -q '^msgid' || continue
      echo "po/$language.po has entries $kind:" >&2
      msgattrib --$kind --no-wrap "$file" | grep -A1 '^msgid' | head -n 20 >&2
      failed=1
    done
    msgfmt --check --output-file=/dev/null "$file" || failed=1
  done
  [ "$failed" = 0 ] && echo "catalogs: the template is the code's; ${languages[*]} complete"
  exit "$failed"
  ;;
*)
  sed -n '2,8p' "$0" >&2
  exit 2
  ;;
esac
