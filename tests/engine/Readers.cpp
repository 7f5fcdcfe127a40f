/*
 * Reads table files with outside tools so tests can check what the engine wrote. dbviewRows calls
 * run twice, once for dbview's field list and once for the records, then cuts the records into
 * fields by counting delimiters. paradoxRows walks every record through pxlib's field readers and
 * frees each string pxlib hands back. decode turns bytes of a code page into UTF-8 with iconv.
 * Failures are reported as gtest failures instead of exceptions, and the rows read so far are
 * still returned.
 */
#include "Readers.h"

#include <gtest/gtest.h>
#include <iconv.h>
extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "store/Value.h"

namespace enginetest::readers {

// Collects the command's standard output in 64 KiB reads. If popen cannot start the command, a
// failure is added and the output is empty. A non-zero exit status from pclose fails the
// expectation, but whatever was read is still returned.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << cmd;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

namespace {

std::string upper(std::string s) {
  // The cast to unsigned char keeps bytes above 127 away from std::toupper, which must not receive
  // negative values.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string decode(const std::string& bytes, const char* charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  // Each input byte of a single-byte code page becomes at most four UTF-8 bytes, so 10 input bytes
  // get a 44-byte buffer. The buffer is cut to the bytes actually written once iconv returns.
  std::string out(bytes.size() * 4 + 4, '\0');
  // iconv takes a non-const char** for its input but only moves the pointer forward.
  char* in = const_cast<char*>(bytes.data());
  char* o = out.data();
  size_t inLeft = bytes.size(), outLeft = out.size();
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  // When the input does not fit the charset, iconv stops and returns size_t(-1). The failure names
  // the charset, and the part converted before the stop is still returned.
  EXPECT_NE(r, size_t(-1)) << "not " << charset << ": " << bytes;
  out.resize(out.size() - outLeft);
  return out;
}

// dbview prints every record on one line, each field followed by the
// delimiter; a field may hold a line break itself, so records are cut by
// counting fields.
Rows dbviewRows(const std::string& file) {
  std::vector<std::pair<std::string, char>> fields;  // name, type
  std::string desc = run("dbview -e -r -o '" + file + "'");
  // The first line of the description is skipped; each later line with a tab describes one field.
  size_t at = desc.find('\n') + 1;
  while (at < desc.size()) {
    size_t end = desc.find('\n', at);
    std::string line = desc.substr(at, end - at);
    at = end == std::string::npos ? desc.size() : end + 1;
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // The field name ends at the first space if that comes before the tab, otherwise at the tab.
    // The type is the first character after the tab that is not blank.
    std::string name = line.substr(0, line.find(' ') < tab ? line.find(' ') : tab);
    fields.emplace_back(upper(name), line[line.find_first_not_of(" \t", tab)]);
  }
  // printf in the shell produces the 0x1f byte as the delimiter, so the delimiter never needs
  // quoting inside the command.
  std::string out = run("dbview -b -d \"$(printf '\\037')\" '" + file + "'");
  Rows rows;
  size_t pos = 0;
  while (pos < out.size()) {
    Row r;
    for (const auto& [name, type] : fields) {
      // Each field ends at the next 0x1f, which is why a line break inside a field does not cut
      // the record. The record then needs exactly one delimiter per described field.
      size_t d = out.find('\x1f', pos);
      if (d == std::string::npos) {
        ADD_FAILURE() << "dbview output ends inside a record of " << file;
        return rows;
      }
      std::string v = out.substr(pos, d - pos);
      pos = d + 1;
      v.erase(v.find_last_not_of(' ') + 1);
      // Trailing blanks go from every field, leading blanks only from fields other than dBase
      // character fields (type C). For example, "  12" becomes "12", while " ab  " stays " ab".
      if (type != 'C') v.erase(0, v.find_first_not_of(' '));
      r[name] = v;
    }
    // After the last field of a record a newline must follow; the position steps over it.
    EXPECT_EQ(out[pos], '\n');
    ++pos;
    rows.push_back(std::move(r));
  }
  return rows;
}

// Through pxlib's field readers, which also say when a field is empty; dates
// as pxlib itself formats them, numbers as the shortest text.
Rows paradoxRows(const std::string& file, int* codePage) {
  Rows rows;
  pxdoc_t* px = PX_new();
  if (PX_open_file(px, file.c_str()) < 0) {
    ADD_FAILURE() << "pxlib cannot open " << file;
    PX_delete(px);
    return rows;
  }
  if (codePage) *codePage = px->px_head->px_doscodepage;
  // One buffer, sized from the header's record size, is reused for every record.
  std::vector<char> record(size_t(px->px_head->px_recordsize));
  for (int r = 0; r < PX_get_num_records(px); ++r) {
    if (!PX_get_record(px, r, record.data())) {
      ADD_FAILURE() << "pxlib cannot read record " << r << " of " << file;
      break;
    }
    Row row;
    char* at = record.data();
    for (int i = 0; i < PX_get_num_fields(px); ++i) {
      pxfield_t* f = PX_get_field(px, i);
      std::string v;
      if (f->px_ftype == pxfAlpha) {
        char* s = nullptr;
        // An empty alpha field yields no string, so it stays "" in the row.
        if (PX_get_data_alpha(px, at, f->px_flen, &s) > 0 && s) {
          v = s;
          px->free(px, s);
        }
      } else if (f->px_ftype == pxfNumber) {
        double d;
        if (PX_get_data_double(px, at, f->px_flen, &d) > 0) v = store::formatDouble(d);
      } else if (f->px_ftype == pxfDate) {
        // pxlib reports a blank date (all zero bytes) as a value.
        long days;
        bool blank = std::all_of(at, at + f->px_flen, [](char c) { return c == 0; });
        if (!blank && PX_get_data_long(px, at, f->px_flen, &days) > 0) {
          char* s = PX_date2string(px, days, "Y-m-d");
          v = s;
          px->free(px, s);
        }
      } else {
        ADD_FAILURE() << "unexpected Paradox field type " << int(f->px_ftype);
      }
      // The offset advances by each field's length, so fields are read in the order of the record
      // layout.
      row[upper(f->px_fname)] = v;
      at += f->px_flen;
    }
    rows.push_back(std::move(row));
  }
  PX_close(px);
  PX_delete(px);
  return rows;
}

}  // namespace enginetest::readers
