// How stored values look in grids and edits.
#pragma once

#include <QLocale>
#include <optional>
#include <QString>
#include <string>

#include "store/TableDef.h"
#include "store/Value.h"

namespace ui {

// A number by a display pattern such as ",###.##", "#,###.##" or "#.##": a
// thousands separator when the pattern has a ',' before its decimal point,
// at most as many decimals as the pattern has digit places after it, and
// trailing zeros only where the pattern has '0' places. An empty pattern
// shows the shortest text that reads back as the same number.
QString formatNumber(double value, const std::string& pattern, const QLocale& locale = QLocale());

// Prices show the decimals they have, up to four (1.125 stays 1.125, where
// the amount pattern would show 1.13); amounts keep two.
inline constexpr const char* kPricePattern = "#,###.####";

// The text of a stored value of a field of `type`: numbers by `pattern`,
// booleans as "True"/"False", everything else as stored.
QString presentValue(const store::Value& value, store::FieldType type, const std::string& pattern = {},
                     const QLocale& locale = QLocale());

// The value as an editor starts with it: unrounded, unformatted.
QString editText(const store::Value& value, store::FieldType type);

}  // namespace ui
