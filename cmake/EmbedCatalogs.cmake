# cmake -DOUTPUT=Catalogs.cpp -DCATALOGS="German=de.mo,French=fr.mo,..." -P EmbedCatalogs.cmake
# Writes the compiled catalogs into a source file as byte arrays, one per language, so that each
# program carries its catalogs in itself.
set(languages "")
set(arrays "")
string(REPLACE "," ";" CATALOGS "${CATALOGS}")
foreach(pair IN LISTS CATALOGS)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 enumerator)
  list(GET pair 1 file)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "constexpr unsigned char k${enumerator}[] = {\n${bytes}};\n")
  string(APPEND languages "    case Language::${enumerator}:\n      return k${enumerator};\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by the build from po/*.po; not to be edited.
#include \"platform/Catalogs.h\"

namespace qnf {
namespace {
${arrays}}  // namespace

std::span<const unsigned char> CompiledCatalog(Language language) {
  switch (language) {
${languages}    case Language::English:
      break;
  }
  return {};
}

}  // namespace qnf
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
