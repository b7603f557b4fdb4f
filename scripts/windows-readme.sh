#!/usr/bin/env bash
# Makes the README for Windows users, the README.txt that the installer puts beside the programs
# and that the command line's zip carries, from the same pages as the documentation: the users'
# part of docs/windows.md, with the sections of docs/command-line.md that it names, as plain text
# for Notepad.
#   scripts/windows-readme.sh [--version V] [--crlf] [--output FILE]
#     --version V     puts V where the pages say <version> (default: the text stays as it is)
#     --crlf          Windows line ends (CR LF), and a UTF-8 byte order mark, so that Notepad on
#                     every Windows the tool runs on reads the characters beyond ASCII right
#     --output FILE   writes FILE (default: standard output)
#
# Markers in docs/windows.md, each an HTML comment on a line of its own:
#   <!-- windows-readme: include HEADING -->   the section of docs/command-line.md whose heading
#                                              reads HEADING, up to the next heading of its level,
#                                              one level below the section the marker is in
#   <!-- windows-readme: skip -->              what follows is for the web page alone...
#   <!-- windows-readme: resume -->            ...up to here
#   <!-- windows-readme: end -->               the users' part ends here
#
# Markdown becomes text: headings underlined ("=" for the title, "-" for a section, "~" below),
# code marks and emphasis removed, links reduced to their text, pictures dropped, paragraphs and
# list items wrapped at 78 characters, code blocks indented by two spaces, tables in aligned
# columns (the last one wrapped).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pages="$root/docs"

version="" crlf=false output=""
while (($#)); do
  case $1 in
    --version) version=${2:?--version needs a value}; shift 2 ;;
    --crlf) crlf=true; shift ;;
    --output) output=${2:?--output needs a value}; shift 2 ;;
    *) echo "usage: $0 [--version V] [--crlf] [--output FILE]" >&2; exit 2 ;;
  esac
done

# Bytes, not characters, in every awk: a character's width is counted by hand (below).
export LC_ALL=C

# The users' part of docs/windows.md with the named sections of docs/command-line.md put in.
assemble() {
  awk -v reference="$pages/command-line.md" '
    function heading_level(line) { return match(line, /^#+ /) ? RLENGTH - 1 : 0 }
    function include(title, under,    line, level, taking, found, fence, deeper) {
      taking = 0; found = 0; fence = 0; deeper = ""
      while ((getline line < reference) > 0) {
        if (line ~ /^```/) fence = !fence
        level = fence ? 0 : heading_level(line)
        if (taking && level > 0 && level <= taking) break
        if (!taking && level > 0 && substr(line, level + 2) == title) {
          taking = level; found = 1
          while (length(deeper) < under + 1 - taking) deeper = deeper "#"
        }
        if (taking) print (level > 0 ? deeper : "") line
      }
      close(reference)
      if (!found) {
        printf "windows-readme: no section \"%s\" in %s\n", title, reference > "/dev/stderr"
        failed = 1
        exit 1
      }
    }
    /^```/ { fence = !fence }
    !fence && heading_level($0) > 0 { section = heading_level($0) }
    /^<!-- windows-readme: end -->$/ { ended = 1; exit }
    /^<!-- windows-readme: skip -->$/ { skipping = 1; next }
    /^<!-- windows-readme: resume -->$/ { skipping = 0; next }
    skipping { next }
    /^<!-- windows-readme: include .* -->$/ {
      title = $0
      sub(/^<!-- windows-readme: include /, "", title)
      sub(/ -->$/, "", title)
      include(title, section)
      next
    }
    { print }
    END {
      if (failed) exit 1
      if (!ended) {
        print "windows-readme: no end marker in docs/windows.md" > "/dev/stderr"
        exit 1
      }
    }
  ' "$pages/windows.md"
}

render() {
  awk -v width=78 '
    # Characters, not bytes: UTF-8 continuation bytes take no column.
    function chars(text,    copy) {
      copy = text
      return length(text) - gsub(/[\200-\277]/, "", copy)
    }
    function repeat(c, n,    s) { s = ""; while (n-- > 0) s = s c; return s }
    function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }

    # Marks and emphasis outside code.
    function plain(s) {
      while (match(s, /!\[[^]]*\]\([^)]*\)/)) s = substr(s, 1, RSTART - 1) substr(s, RSTART + RLENGTH)
      while (match(s, /\[[^]]*\]\([^)]*\)/)) {
        link = substr(s, RSTART, RLENGTH)
        sub(/\]\(.*$/, "", link)
        s = substr(s, 1, RSTART - 1) substr(link, 2) substr(s, RSTART + RLENGTH)
      }
      gsub(/\*\*/, "", s)
      while (match(s, /\*[^* ][^*]*\*/)) s = substr(s, 1, RSTART - 1) substr(s, RSTART + 1, RLENGTH - 2) substr(s, RSTART + RLENGTH)
      return s
    }
    # A line of markdown as text: code spans keep their content as it is, without the marks.
    function inline(s,    out, n, parts, i) {
      n = split(s, parts, "`")
      out = ""
      for (i = 1; i <= n; i++) out = out (i % 2 ? plain(parts[i]) : parts[i])
      return out
    }

    function blank() { if (printed && !last_blank) { print ""; last_blank = 1 } }
    function emit(line) { print line; printed = 1; last_blank = 0 }

    # Words wrapped at the width, the first line after `first`, the others after `rest`.
    function wrap(text, first, rest,    n, words, i, line, w) {
      n = split(text, words, / +/)
      line = first; w = chars(first)
      for (i = 1; i <= n; i++) {
        if (words[i] == "") continue
        if (w > chars(first) && w + 1 + chars(words[i]) > width) {
          emit(line); line = rest; w = chars(rest)
        } else if (w > chars(first)) {
          line = line " "; w++
        }
        line = line words[i]; w += chars(words[i])
      }
      if (w > chars(first) || line != first) emit(line)
    }

    function flush(    r, c, cols, widths, total, room, lead, cell) {
      if (para != "") {
        wrap(inline(para), marker, repeat(" ", chars(marker)))
        para = ""; marker = ""
      }
      if (rows > 0) {
        cols = 0
        for (r = 1; r <= rows; r++) if (ncells[r] > cols) cols = ncells[r]
        for (c = 1; c <= cols; c++) widths[c] = 0
        for (r = 1; r <= rows; r++)
          for (c = 1; c <= ncells[r]; c++)
            if (c < cols && chars(cell_text[r, c]) > widths[c]) widths[c] = chars(cell_text[r, c])
        lead = 2
        for (c = 1; c < cols; c++) lead += widths[c] + 2
        room = width - lead
        if (room < 24) room = 24
        for (r = 1; r <= rows; r++) {
          line = "  "
          for (c = 1; c < cols; c++) {
            cell = cell_text[r, c]
            line = line cell repeat(" ", widths[c] - chars(cell) + 2)
          }
          wrap(cell_text[r, cols], line, repeat(" ", lead))
          if (r == 1) {
            line = "  "
            for (c = 1; c < cols; c++) line = line repeat("-", widths[c]) "  "
            last = 0
            for (r2 = 1; r2 <= rows; r2++) if (chars(cell_text[r2, cols]) > last) last = chars(cell_text[r2, cols])
            emit(line repeat("-", last < room ? last : room))
          }
        }
        rows = 0
      }
    }

    fence {
      if ($0 ~ /^```/) { fence = 0; next }
      emit($0 == "" ? "" : "  " $0)
      next
    }
    /^```/ { flush(); fence = 1; next }
    /^<!--.*-->$/ { next }
    /^[ \t]*$/ { flush(); blank(); next }
    /^!\[[^]]*\]\([^)]*\)$/ { flush(); next }
    /^#+ / {
      flush()
      level = match($0, /^#+ /) ? RLENGTH - 1 : 0
      title = inline(substr($0, level + 2))
      blank()
      emit(title)
      emit(repeat(level == 1 ? "=" : level == 2 ? "-" : "~", chars(title)))
      emit("")
      last_blank = 1
      next
    }
    /^\|/ {
      if (para != "") flush()
      if ($0 ~ /^\|[-:| ]+\|$/) next
      rows++
      line = $0
      sub(/^\| */, "", line); sub(/ *\|$/, "", line)
      ncells[rows] = split(line, cells, / *\| */)
      for (c = 1; c <= ncells[rows]; c++) cell_text[rows, c] = trim(inline(cells[c]))
      next
    }
    /^    / && para == "" && rows == 0 {
      emit("  " substr($0, 5))
      next
    }
    /^(- |[0-9]+\. )/ {
      flush()
      match($0, /^(- |[0-9]+\. )/)
      marker = substr($0, 1, RLENGTH)
      para = substr($0, RLENGTH + 1)
      next
    }
    {
      if (rows > 0) flush()
      para = para == "" ? trim($0) : para " " trim($0)
    }
    END { flush() }
  '
}

text=$(assemble | render)
if [ -n "$version" ]; then
  text=${text//<version>/$version}
fi
write() {
  if $crlf; then
    printf '\357\273\277'
    printf '%s\n' "$text" | sed 's/$/\r/'
  else
    printf '%s\n' "$text"
  fi
}
if [ -n "$output" ]; then
  write >"$output.new"
  mv "$output.new" "$output"
else
  write
fi
