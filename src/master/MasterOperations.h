// Operations on the master data (clients, the item catalogue, client items and
// the pack/unpack settings rows), without windows: the client window and its
// dialogs call them, and so does parcelink-cli.
#pragma once

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/TdmParceLink.h"

namespace master {

// -- Import and export of table files as CSV ----------------------------------

// The tables that import and export take, as their files are named.
const std::vector<std::string>& csvTables();

// A refused import or export; the message names the file and, for bad rows,
// the line and field. Nothing was written.
class CsvImportError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

struct ImportResult {
  int rows = 0;
  // Client items only: how many (I_Code, I_ItemNo) pairs are held more than
  // once in the table after the import (the import does not refuse them).
  int duplicatePairs = 0;
};

// Reads `file` (UTF-8 CSV, a header row of field names in any case and
// order) into the table `table` (one of csvTables(), any case). Every row
// passes the rules of a posted record (widths, numbers in the C locale, the
// client OUTMODE rule, required fields, unique keys), and a client code or
// item number that is empty or already in the table (an earlier line of the
// file included) is refused naming its line; the whole file is one
// commit, and `replace` empties the table first in the same commit. Takes
// the installation's lock. Throws CsvImportError for a refused file and
// store::Error for a table that cannot be written.
ImportResult importCsv(data::TdmParceLink& dm, const std::string& table, const std::filesystem::path& file,
                       bool replace);

// Writes the table's rows in its order (clients by I_CODE, the others as
// stored) with a header row of its field names, in the form importCsv reads.
void exportCsv(data::TdmParceLink& dm, const std::string& table, std::ostream& out);
// The same into a file, written whole or not at all.
void exportCsv(data::TdmParceLink& dm, const std::string& table, const std::filesystem::path& file);

// -- Client items ---------------------------------------------------------------

inline constexpr const char* kItemExists = "This Item Exists Already, Please Reenter ";
inline constexpr const char* kNoClientItem = "There is no client item to confirm";
inline constexpr const char* kNoItemNo = "Please choose an item number";
// Followed directly by the number typed.
inline constexpr const char* kUnknownItemNo = "There is no item in the catalogue with the number ";

// "Confirm" of the client item append dialog: adds the item to the current
// client of tblClient through dbisClieItem (open). `typedItemNo` is the
// drop-down's text; the new row takes that number, and name and bar code
// from the catalogue row whose number equals it. An empty text is refused
// with kNoItemNo, one that no catalogue row has with kUnknownItemNo, a pair
// the client has already with kItemExists; then nothing is written.
// Returns whether a client item was added; dbisClieItem is then on it.
bool appendClientItem(data::TdmParceLink& dm, const std::string& typedItemNo);

// "Confirm" of the client item edit dialog on dbisClieItem's current row:
// any Template mark becomes "Y", empty units take StdUnit, empty ratios 1;
// then posts. Without a current client item says kNoClientItem and returns
// false, writing nothing.
bool confirmClientItem(data::TdmParceLink& dm);

// Lists one client's items in qryClieItem, in I_ItemNo order.
void openClientItems(data::TdmParceLink& dm, const std::string& clientCode);

}  // namespace master

namespace master {

// The item window draws a stock quantity in red when, rounded to the nearest
// integer with an exact half going to the even one, it is below 50 (so 49.5
// is black, 49.4 red). An empty quantity counts as 0.
bool lowStock(double stockQty);

}  // namespace master
