// The edits of the two line dialogs ("Item Append", "Item Update"), as texts.
#pragma once

#include <string>

namespace trade {

struct ItemEdits {
  std::string itemNo, itemName, barcode, taxType, taxRate, stdUnit, qty;
  std::string listPrice, discRatio, discPrice, price, disc;
};

}  // namespace trade
