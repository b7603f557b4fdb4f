#!/usr/bin/env bash
# The installer's own texts as NSIS language strings, from packaging/windows/InstallerTexts.h (the
# English, marked there for the catalogs) and po/*.po (their translations); scripts/windows.sh
# makes them for each installer it builds.
#   scripts/installer-texts.sh OUTPUT.nsh
# Each row {"NAME", N_("text")} becomes LangString NAME in English and in each catalog's language,
# where the catalog has no translation in English. The placeholders become what the installer
# scripts name them by: {1} ${PRODUCT}, {2} ${VERSION}, {3} ${MINIMUM_BUILD}, {4} $R0 (the list
# of running programs), {5} the uninstaller's file. Written in UTF-8 with its mark, which makensis
# reads as such.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: $0 OUTPUT.nsh}
texts="$root/packaging/windows/InstallerTexts.h"
# Each catalog's code and NSIS's name of its language.
catalogs=(de:GERMAN fr:FRENCH es:SPANISH zh_CN:SIMPCHINESE)

# The rows, NAME TAB text as written in C.
rows=$(sed -n 's/^ *{"\([A-Z_]*\)", N_("\(.*\)")},$/\1\t\2/p' "$texts")
[ -n "$rows" ] || { echo "no texts in $texts" >&2; exit 1; }

# nsis_strings LANGUAGE [CATALOG]: a LangString line for each row, translated by CATALOG.
nsis_strings() {
  local language=$1 catalog=${2:-/dev/null}
  awk -v language="$language" -v catalog="$catalog" '
    # A .po entry: msgid and msgstr, each a string over one line or more; a text with a context
    # is another use than the installer'"'"'s.
    function keep() { if (id != "" && !context && str != "") translated[id] = str }
    function body(line) { sub(/^[^"]*"/, "", line); sub(/"$/, "", line); return line }
    FILENAME == catalog {
      if ($0 ~ /^msgctxt /) { keep(); id = ""; str = ""; context = 1; part = "" ; next }
      if ($0 ~ /^msgid /) { if (part == "str") { keep(); context = 0 } id = body($0); str = ""; part = "id"; next }
      if ($0 ~ /^msgstr /) { str = body($0); part = "str"; next }
      if ($0 ~ /^"/) { if (part == "id") id = id body($0); else if (part == "str") str = str body($0); next }
      if ($0 == "") { keep(); id = ""; str = ""; part = ""; context = 0 }
      next
    }
    # From C to an NSIS string in double quotes: $ doubled, the escapes NSIS'"'"'s own, a line end
    # as Windows writes it, then the placeholders, whose values are NSIS'"'"'s.
    function nsis(text,    out, i, c, n) {
      out = ""
      for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == "$") { out = out "$$"; continue }
        if (c != "\\") { out = out c; continue }
        n = substr(text, ++i, 1)
        if (n == "n") out = out "$\\r$\\n"
        else if (n == "t") out = out "$\\t"
        else if (n == "\"") out = out "$\\\""
        else out = out n
      }
      gsub(/\{1\}/, "${PRODUCT}", out)
      gsub(/\{2\}/, "${VERSION}", out)
      gsub(/\{3\}/, "${MINIMUM_BUILD}", out)
      gsub(/\{4\}/, "$R0", out)
      gsub(/\{5\}/, "$EXEDIR\\${UNINSTALL_WORKER}", out)
      return out
    }
    END { keep() }
    {
      name = $0; sub(/\t.*/, "", name)
      text = $0; sub(/^[^\t]*\t/, "", text)
      shown = (text in translated) ? translated[text] : text
      printf "LangString %s ${LANG_%s} \"%s\"\n", name, language, nsis(shown)
    }
  ' "$catalog" - <<<"$rows"
}

{
  printf '\xEF\xBB\xBF'
  echo "; Made by scripts/installer-texts.sh from packaging/windows/InstallerTexts.h and po/*.po."
  nsis_strings ENGLISH
  for pair in "${catalogs[@]}"; do
    nsis_strings "${pair#*:}" "$root/po/${pair%%:*}.po"
  done
} >"$out"
