#include "Convert.h"

#include <fcntl.h>
#include <iconv.h>
// pxlib's header has no C++ guard of its own.
extern "C" {
#include <paradox.h>
}
#include <shapefil.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>

#include "ConvertJournal.h"
#include "Database.h"
#include "data/Schema.h"
#include "store/Names.h"
#include "store/Value.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

enum class Kind { Text, Number, Date, Other };

struct Column {
  std::string name;
  Kind kind = Kind::Text;
  int width = 254;  // bytes in the target's code page
  int decimals = 0;
};

// Cells are UTF-8 text, numbers as shortest text, dates as YYYY-MM-DD, and
// for columns of other kinds the file's own bytes.
struct Sheet {
  std::vector<Column> cols;
  std::vector<std::vector<std::string>> rows;

  int column(std::string_view name) const {
    for (size_t i = 0; i < cols.size(); ++i)
      if (store::sameName(cols[i].name, name)) return int(i);
    return -1;
  }
};

std::string charsetOf(int codePage) { return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage); }

std::string recode(const std::string& s, const std::string& from, const std::string& to) {
  if (s.empty() || from == to) return s;
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == iconv_t(-1)) throw Failure("Code page not supported: " + (from == "UTF-8" ? to : from));
  std::string out(s.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(s.data());
  size_t inLeft = s.size(), outLeft = out.size();
  char* o = out.data();
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  if (r == size_t(-1) || inLeft != 0)
    throw Failure("The text '" + (from == "UTF-8" ? s : std::string("?")) + "' cannot be written in code page " +
                  to);
  out.resize(out.size() - outLeft);
  return out;
}

int bytesPerChar(int codePage) {
  switch (codePage) {
    case 932: case 936: case 949: case 950: return 2;
    case 65001: return 4;
    default: return 1;
  }
}

// The target layout of a table we know, else every field as text.
Sheet layoutFor(const std::string& table, const Record& sample, int codePage, size_t nameLimit) {
  Sheet sh;
  const store::TableDef* def = nullptr;
  try {
    def = &data::schema::table(tableFileName(table));
  } catch (const std::out_of_range&) {
  }
  auto add = [&](const std::string& name, Kind kind, int width, int decimals) {
    Column c{name.substr(0, nameLimit), kind, width, decimals};
    if (sh.column(c.name) >= 0) throw Failure("Field name " + name + " is not unique in " + std::to_string(nameLimit) +
                                              " characters");
    sh.cols.push_back(c);
  };
  if (def) {
    for (const auto& f : def->fields) {
      switch (f.type) {
        case store::FieldType::Text: add(f.name, Kind::Text, std::min(254, f.width * bytesPerChar(codePage)), 0); break;
        case store::FieldType::Float: add(f.name, Kind::Number, 20, 6); break;
        case store::FieldType::Date: add(f.name, Kind::Date, 8, 0); break;
        case store::FieldType::AutoInc: add(f.name, Kind::Number, 10, 0); break;
        default: add(f.name, Kind::Text, 254, 0); break;
      }
    }
  } else {
    for (const auto& [name, value] : sample.fields) add(name, Kind::Text, 254, 0);
  }
  return sh;
}

std::vector<std::string> rowFor(const Sheet& sh, const Record& r) {
  std::vector<std::string> row;
  row.reserve(sh.cols.size());
  for (const auto& c : sh.cols) {
    std::string v = r.value(c.name);
    if (!v.empty() && c.kind == Kind::Number) {
      double d;
      auto res = std::from_chars(v.data(), v.data() + v.size(), d);
      if (res.ec != std::errc() || res.ptr != v.data() + v.size() || !std::isfinite(d))
        throw FormatError("Field " + c.name + ": '" + v + "' is not a number");
    }
    if (!v.empty() && c.kind == Kind::Date && (v.size() != 10 || v[4] != '-' || v[7] != '-'))
      throw FormatError("Field " + c.name + ": '" + v + "' is not a date");
    row.push_back(std::move(v));
  }
  return row;
}

std::string trimmedCell(const char* s) {
  std::string v(s ? s : "");
  while (!v.empty() && v.back() == ' ') v.pop_back();
  size_t b = v.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : v.substr(b);
}

// A target file built under a temporary name beside the real one; removed
// again unless it was handed to the folder's journal.
struct TempFile {
  std::string path;
  bool handedOver = false;
  explicit TempFile(const fs::path& beside) {
    std::random_device rd;
    path = (beside.parent_path() / (kTempPrefix + std::to_string(rd()) + beside.extension().string())).string();
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    std::error_code ec;
    if (!handedOver) fs::remove(path, ec);
  }
  // On disk before it takes the old file's name: after a power cut the name
  // holds the old table or the whole new one, never a short file.
  void sync() const {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      int err = errno;
      if (fd >= 0) ::close(fd);
      throw Failure("Cannot write " + path + ": " + std::strerror(err));
    }
    ::close(fd);
  }
};

// An existing file keeps the code page it was written in; text of another
// code page would be unreadable in it.
void checkCodePage(const fs::path& file, int declared, int wanted) {
  if (declared && declared != wanted)
    throw Failure(file.string() + " is written in code page " + std::to_string(declared) + ", the settings say " +
                  std::to_string(wanted) + " (CodePage)");
}

// ---- dBase (shapelib) --------------------------------------------------------------

int ldid(int codePage) {
  switch (codePage) {
    case 437: return 0x01;
    case 850: return 0x02;
    case 1252: return 0x03;
    case 950: return 0x78;
    case 949: return 0x79;
    case 936: return 0x7A;
    case 932: return 0x7B;
    case 1250: return 0xC8;
    case 1251: return 0xC9;
    default: return 0;
  }
}

// Reads cells from the raw record rather than through shapelib's field
// readers: those trim leading blanks off text (data to a user) and know only
// their own marks for an empty field.
std::optional<Sheet> readDbf(const fs::path& file, int codePage) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  DBFHandle h = DBFOpen(file.c_str(), "rb");
  if (!h) throw Failure("Cannot read dBase file " + file.string());
  struct Closer {
    DBFHandle h;
    ~Closer() { DBFClose(h); }
  } closer{h};
  const char* cpg = DBFGetCodePage(h);
  if (cpg && std::strncmp(cpg, "LDID/", 5) == 0) {
    int id = std::atoi(cpg + 5), declared = 0;
    for (int cp : {437, 850, 1252, 950, 949, 936, 932, 1250, 1251})
      if (ldid(cp) == id) declared = cp;
    if (id && !declared) throw Failure(file.string() + " declares a code page we do not know (LDID " + std::to_string(id) + ")");
    checkCodePage(file, declared, codePage);
  }
  Sheet sh;
  std::vector<int> offsets;
  int n = DBFGetFieldCount(h), offset = 1;  // byte 0 of a record is its deleted mark
  for (int i = 0; i < n; ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0, decimals = 0;
    DBFGetFieldInfo(h, i, name, &width, &decimals);
    char native = DBFGetNativeFieldType(h, i);
    Kind kind = native == 'C' ? Kind::Text : (native == 'N' || native == 'F') ? Kind::Number
              : native == 'D' ? Kind::Date : Kind::Other;
    sh.cols.push_back({name, kind, width, decimals});
    offsets.push_back(offset);
    offset += width;
  }
  std::string charset = charsetOf(codePage);
  for (int r = 0, count = DBFGetRecordCount(h); r < count; ++r) {
    if (DBFIsRecordDeleted(h, r)) continue;
    const char* record = DBFReadTuple(h, r);
    if (!record) throw Failure("Cannot read record " + std::to_string(r + 1) + " of " + file.string());
    auto& row = sh.rows.emplace_back();
    for (int i = 0; i < n; ++i) {
      const Column& c = sh.cols[size_t(i)];
      std::string v(record + offsets[size_t(i)], size_t(c.width));
      if (c.kind != Kind::Other) {
        while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
        if (c.kind != Kind::Text) v = trimmedCell(v.c_str());
      }
      switch (c.kind) {
        case Kind::Text: v = recode(v, charset, "UTF-8"); break;
        case Kind::Number:
          // Blank or starred out: an empty number.
          if (v.find_first_not_of('*') == std::string::npos) v.clear();
          else v = store::formatDouble(std::strtod(v.c_str(), nullptr));
          break;
        case Kind::Date:
          if (v.size() == 8 && v != "00000000") v = v.substr(0, 4) + "-" + v.substr(4, 2) + "-" + v.substr(6, 2);
          else v.clear();
          break;
        case Kind::Other: break;
      }
      row.push_back(std::move(v));
    }
  }
  return sh;
}

// Writes the whole sheet into `tmp`. Throws Failure.
void buildDbf(const TempFile& tmp, const Sheet& sh, int codePage) {
  int id = ldid(codePage);
  std::string cpg = id ? "LDID/" + std::to_string(id) : std::string();
  DBFHandle h = DBFCreateEx(tmp.path.c_str(), cpg.empty() ? nullptr : cpg.c_str());
  if (!h) throw Failure("Cannot create a dBase file in " + fs::path(tmp.path).parent_path().string());
  struct Closer {
    DBFHandle h;
    ~Closer() { DBFClose(h); }
  } closer{h};
  std::string charset = charsetOf(codePage);
  // shapelib stamps a fixed date of its own otherwise.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  DBFSetLastModifiedDate(h, tm.tm_year, tm.tm_mon + 1, tm.tm_mday);
  for (const auto& c : sh.cols) {
    int ok;
    switch (c.kind) {
      case Kind::Text: ok = DBFAddField(h, c.name.c_str(), FTString, c.width, 0); break;
      case Kind::Number: ok = DBFAddField(h, c.name.c_str(), FTDouble, c.width, c.decimals); break;
      case Kind::Date: ok = DBFAddNativeFieldType(h, c.name.c_str(), 'D', 8, 0); break;
      default: ok = DBFAddNativeFieldType(h, c.name.c_str(), 'C', c.width, c.decimals); break;
    }
    if (ok < 0) throw Failure("Cannot add field " + c.name + " to a dBase file");
  }
  for (size_t r = 0; r < sh.rows.size(); ++r) {
    for (size_t i = 0; i < sh.cols.size(); ++i) {
      const Column& c = sh.cols[i];
      const std::string& v = sh.rows[r][i];
      int row = int(r), f = int(i), ok = 1;
      if (v.empty()) {
        // Blanks: what dBase itself writes for an empty field. shapelib's
        // own empty marks (stars, zero dates) show as values in readers.
        ok = DBFWriteAttributeDirectly(h, row, f, const_cast<char*>(""));
      } else if (c.kind == Kind::Text) {
        std::string bytes = recode(v, "UTF-8", charset);
        if (int(bytes.size()) > c.width)
          throw Failure("Field " + c.name + " is too long for the dBase file (" + std::to_string(bytes.size()) +
                        " bytes, the field holds " + std::to_string(c.width) + ")");
        ok = DBFWriteStringAttribute(h, row, f, bytes.c_str());
      } else if (c.kind == Kind::Number) {
        ok = DBFWriteDoubleAttribute(h, row, f, std::strtod(v.c_str(), nullptr));
      } else if (c.kind == Kind::Date) {
        std::string ymd = v.substr(0, 4) + v.substr(5, 2) + v.substr(8, 2);
        ok = DBFWriteAttributeDirectly(h, row, f, const_cast<char*>(ymd.c_str()));
      } else {
        ok = DBFWriteAttributeDirectly(h, row, f, const_cast<char*>(v.c_str()));
      }
      if (!ok) throw Failure("Field " + c.name + ": the value " + v + " does not fit the dBase field");
    }
  }
}

// ---- Paradox (pxlib) ---------------------------------------------------------------

struct PxErrors {
  std::string last;
};

void pxError(pxdoc_t*, int, const char* msg, void* data) {
  if (data && msg) static_cast<PxErrors*>(data)->last = msg;
}

constexpr long kSdnOffset = 1721425;  // Paradox counts days from 1 Jan 0001

struct PxDoc {
  PxErrors errors;
  pxdoc_t* px = nullptr;
  PxDoc() { px = PX_new3(pxError, nullptr, nullptr, nullptr, &errors); }
  ~PxDoc() {
    if (px) {
      PX_close(px);
      PX_delete(px);
    }
  }
};

std::optional<Sheet> readPx(const fs::path& file, int codePage) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  PxDoc d;
  if (!d.px || PX_open_file(d.px, file.c_str()) < 0) throw Failure("Cannot read Paradox file " + file.string());
  checkCodePage(file, d.px->px_head->px_doscodepage, codePage);
  Sheet sh;
  int n = PX_get_num_fields(d.px);
  std::vector<std::pair<char, int>> layout;
  int recordSize = 0;
  for (int i = 0; i < n; ++i) {
    pxfield_t* f = PX_get_field(d.px, i);
    Kind kind = f->px_ftype == pxfAlpha ? Kind::Text : f->px_ftype == pxfNumber ? Kind::Number
              : f->px_ftype == pxfDate ? Kind::Date : Kind::Other;
    if (kind == Kind::Other) throw Failure("Paradox file " + file.string() + " has a field of a kind we do not write");
    sh.cols.push_back({f->px_fname, kind, f->px_flen, 0});
    layout.emplace_back(f->px_ftype, f->px_flen);
    recordSize += f->px_flen;
  }
  std::string charset = charsetOf(codePage);
  std::vector<char> buf(size_t(recordSize) + 1);
  for (int r = 0, count = PX_get_num_records(d.px); r < count; ++r) {
    if (!PX_get_record(d.px, r, buf.data())) throw Failure("Cannot read Paradox file " + file.string());
    auto& row = sh.rows.emplace_back();
    int offset = 0;
    for (auto [type, len] : layout) {
      char* at = buf.data() + offset;
      offset += len;
      std::string v;
      // A blank field is all zero bytes, whatever its type; pxlib reads a
      // blank date as a day long before year 1.
      if (std::all_of(at, at + len, [](char c) { return c == 0; })) {
        row.emplace_back();
        continue;
      }
      if (type == pxfAlpha) {
        char* s = nullptr;
        if (PX_get_data_alpha(d.px, at, len, &s) > 0 && s) {
          v = s;
          d.px->free(d.px, s);
          v = recode(v, charset, "UTF-8");
        }
      } else if (type == pxfNumber) {
        double x;
        if (PX_get_data_double(d.px, at, len, &x) > 0) v = store::formatDouble(x);
      } else {
        long days;
        if (PX_get_data_long(d.px, at, len, &days) > 0) {
          int y, m, dd;
          PX_SdnToGregorian(days + kSdnOffset, &y, &m, &dd);
          char text[16];
          std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, dd);
          v = text;
        }
      }
      row.push_back(std::move(v));
    }
  }
  return sh;
}

// Writes the whole sheet into `tmp`, a Paradox table named `table`. Throws
// Failure.
void buildPx(const TempFile& tmp, const std::string& table, const Sheet& sh, int codePage) {
  PxDoc d;
  if (!d.px) throw Failure("Cannot start the Paradox writer");
  // pxlib owns the field list once the file is created, and frees it.
  auto* fields = static_cast<pxfield_t*>(d.px->malloc(d.px, sizeof(pxfield_t) * sh.cols.size(), "fields"));
  std::memset(fields, 0, sizeof(pxfield_t) * sh.cols.size());
  int recordSize = 0;
  for (size_t i = 0; i < sh.cols.size(); ++i) {
    const Column& c = sh.cols[i];
    char* name = static_cast<char*>(d.px->malloc(d.px, c.name.size() + 1, "field name"));
    std::memcpy(name, c.name.c_str(), c.name.size() + 1);
    fields[i].px_fname = name;
    fields[i].px_fdc = 0;
    switch (c.kind) {
      case Kind::Number: fields[i].px_ftype = pxfNumber; fields[i].px_flen = 8; break;
      case Kind::Date: fields[i].px_ftype = pxfDate; fields[i].px_flen = 4; break;
      default: fields[i].px_ftype = pxfAlpha; fields[i].px_flen = std::min(255, std::max(1, c.width)); break;
    }
    recordSize += fields[i].px_flen;
  }
  if (PX_create_file(d.px, fields, int(sh.cols.size()), tmp.path.c_str(), pxfFileTypNonIndexDB) < 0)
    throw Failure("Cannot create a Paradox file: " + d.errors.last);
  PX_set_value(d.px, "codepage", float(codePage));
  // The header carries the table's name; not the temporary file's.
  PX_set_tablename(d.px, table.c_str());
  std::string charset = charsetOf(codePage);
  std::vector<char> buf(static_cast<size_t>(recordSize));
  for (const auto& row : sh.rows) {
    std::fill(buf.begin(), buf.end(), 0);  // all zero bytes: an empty field
    int offset = 0;
    for (size_t i = 0; i < sh.cols.size(); ++i) {
      const pxfield_t& f = fields[i];
      char* at = buf.data() + offset;
      offset += f.px_flen;
      const std::string& v = row[i];
      if (v.empty()) continue;
      if (f.px_ftype == pxfAlpha) {
        std::string bytes = recode(v, "UTF-8", charset);
        if (int(bytes.size()) > f.px_flen)
          throw Failure("Field " + sh.cols[i].name + " is too long for the Paradox file (" +
                        std::to_string(bytes.size()) + " bytes, the field holds " + std::to_string(f.px_flen) + ")");
        PX_put_data_alpha(d.px, at, f.px_flen, bytes.data());
      } else if (f.px_ftype == pxfNumber) {
        PX_put_data_double(d.px, at, f.px_flen, std::strtod(v.c_str(), nullptr));
      } else {
        int y = std::atoi(v.substr(0, 4).c_str()), m = std::atoi(v.substr(5, 2).c_str()),
            dd = std::atoi(v.substr(8, 2).c_str());
        PX_put_data_long(d.px, at, f.px_flen, int(PX_GregorianToSdn(y, m, dd) - kSdnOffset));
      }
    }
    if (PX_put_record(d.px, buf.data()) < 0) throw Failure("Cannot write a Paradox file: " + d.errors.last);
  }
}

// ---- Modes -------------------------------------------------------------------------

// Rows of `incoming` (already in the sheet's layout) applied to `sh` for the
// document `number`. Header files take the rows in place; line files have the
// document's rows replaced as a block.
void apply(Sheet& sh, Mode mode, const std::string& number, std::vector<std::vector<std::string>> incoming,
           bool lines) {
  int key = sh.column("I_NO");
  if (mode == Mode::AppAlw) {
    for (auto& r : incoming) sh.rows.push_back(std::move(r));
    return;
  }
  if (key < 0) throw Failure("The target file has no I_NO field to find the document by");
  auto matches = [&](const std::vector<std::string>& r) { return r[size_t(key)] == number; };
  if (mode == Mode::Delete) {
    std::erase_if(sh.rows, matches);
    return;
  }
  if (!lines) {
    bool updated = false;
    for (auto& r : sh.rows)
      if (matches(r) && !incoming.empty()) {
        r = incoming.front();
        updated = true;
      }
    if (!updated)
      for (auto& r : incoming) sh.rows.push_back(std::move(r));
    return;
  }
  auto first = std::find_if(sh.rows.begin(), sh.rows.end(), matches);
  size_t at = size_t(first - sh.rows.begin());
  std::erase_if(sh.rows, matches);
  sh.rows.insert(sh.rows.begin() + long(std::min(at, sh.rows.size())), std::make_move_iterator(incoming.begin()),
                 std::make_move_iterator(incoming.end()));
}

// Copies the existing rows into our layout when the file is new, else keeps
// the file's own layout.
std::vector<std::vector<std::string>> fit(const Sheet& sh, const std::vector<Record>& records) {
  std::vector<std::vector<std::string>> rows;
  for (const Record& r : records) rows.push_back(rowFor(sh, r));
  return rows;
}

}  // namespace

bool convertDocument(const Document& doc, const Settings& s, const std::string& key) {
  std::error_code ec;
  if (!fs::is_directory(s.folder, ec)) throw Failure("Convert folder not found: " + s.folder);
  std::string number = doc.header.value("I_NO");
  if (number.empty()) throw FormatError("The document has no number (I_NO)");
  bool dbase = s.target == Target::DBase;
  const char* ext = dbase ? ".dbf" : ".db";
  size_t nameLimit = dbase ? 10 : 25;
  recode("x", "UTF-8", charsetOf(s.codePage));  // an unknown code page fails before any file is touched

  std::string headerBase = s.headerTable.empty() ? doc.headerTable : baseName(s.headerTable);
  std::string lineBase = s.lineTable.empty() ? doc.lineTable : baseName(s.lineTable);
  fs::path folder = fs::path(s.folder).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  fs::path headerFile = folder / (headerBase + ext);
  fs::path lineFile = folder / (lineBase + ext);

  // Before the files are read: a conversion a kill interrupted is finished
  // (or its leftovers removed) first.
  TargetFolder target(folder);
  if (target.committed(key)) return false;

  auto load = [&](const fs::path& f, const std::string& table, const Record& sample) {
    auto existing = dbase ? readDbf(f, s.codePage) : readPx(f, s.codePage);
    return existing ? *existing : layoutFor(table, sample, s.codePage, nameLimit);
  };
  Sheet header = load(headerFile, doc.headerTable, doc.header);
  Sheet lines = load(lineFile, doc.lineTable, doc.lines.empty() ? Record{} : doc.lines.front());
  apply(header, s.mode, number, fit(header, {doc.header}), false);
  apply(lines, s.mode, number, fit(lines, doc.lines), true);

  // Both files are built completely before either replaces its old self.
  TempFile lineTmp(lineFile), headerTmp(headerFile);
  if (dbase) {
    buildDbf(lineTmp, lines, s.codePage);
    buildDbf(headerTmp, header, s.codePage);
  } else {
    buildPx(lineTmp, lineBase, lines, s.codePage);
    buildPx(headerTmp, headerBase, header, s.codePage);
  }
  lineTmp.sync();
  headerTmp.sync();
  // From here the journal decides their fate: a journal that names them
  // finishes the move, else the folder's next conversion removes them.
  lineTmp.handedOver = headerTmp.handedOver = true;
  target.replace({{lineTmp.path, lineFile}, {headerTmp.path, headerFile}}, key);
  return true;
}

}  // namespace engine
