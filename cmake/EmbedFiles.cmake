# Writes a C++ source that holds the given files as byte arrays, so that the
# setup program carries what an installation needs and reads nothing from the
# source tree at run time.
#   cmake -DOUTPUT=file.cpp -DBASE=dir -DFILES="a;b" -P EmbedFiles.cmake
set(body "")
set(table "")
set(n 0)
foreach(rel ${FILES})
  file(READ "${BASE}/${rel}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "static const unsigned char f${n}[] = {${bytes} 0};\n")
  string(LENGTH "${hex}" hexlen)
  math(EXPR len "${hexlen} / 2")
  string(APPEND table "  {\"${rel}\", std::string_view(reinterpret_cast<const char*>(f${n}), ${len})},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from dist/ by EmbedFiles.cmake; do not edit.\n#include \"data/EmbeddedFiles.h\"\n\nnamespace data {\n\n${body}\nconst std::vector<EmbeddedFile>& embeddedFiles() {\n  static const std::vector<EmbeddedFile> files = {\n${table}  };\n  return files;\n}\n\n}  // namespace data\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
