// Numbers as the line dialogs show them in their plain edits, and reading a
// typed number back.
#pragma once

#include <optional>
#include <string>

namespace trade {

// The shortest general decimal text of `value` with up to 15 significant
// digits: "0" for zero, "0.9", "90", "0.3" for 0.1 * 3.
std::string generalText(double value);

// `value` with exactly `decimals` places, halves rounded away from zero on
// the decimal digits a person reads ("0.00": 0.9 gives "0.90", 0.125 "0.13").
std::string fixedText(double value, int decimals);

// A finite number in the C locale's notation, blanks around it allowed;
// nullopt for anything else, the empty text included.
std::optional<double> numberFromText(const std::string& text);

// The message for a text that should have been a number: names the edit and
// what it held.
std::string notANumber(const std::string& edit, const std::string& text);

}  // namespace trade
