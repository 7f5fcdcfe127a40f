/*
 * Turns stored values into display text. formatNumber reads a pattern's digit places after the
 * point and its ',' before it. It rounds the value's decimal digits through store::roundedDigits
 * and writes them with the locale's digits, separators and sign. presentValue picks numeric
 * formatting, boolean text or the stored text from the field type. editText gives the unformatted
 * form that an editor starts from.
 */
#include "ui/DisplayFormat.h"

#include <charconv>
#include <cmath>

namespace ui {

namespace {

std::optional<double> numberOf(const store::Value& v) {
  if (v.isReal()) return v.real();
  if (v.isInteger()) return double(v.integer());
  if (v.isText()) {
    bool ok = false;
    double d = QString::fromStdString(v.text()).trimmed().toDouble(&ok);
    if (ok) return d;
  }
  return std::nullopt;
}

}  // namespace

QString formatNumber(double value, const std::string& pattern, const QLocale& locale) {
  // NaN and infinities, like an empty pattern, get the plain shortest text.
  if (pattern.empty() || !std::isfinite(value)) return QString::fromStdString(store::formatDouble(value));
  auto point = pattern.find('.');
  std::string whole = pattern.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : pattern.substr(point + 1);
  int maxDecimals = 0, minDecimals = 0;
  // For "#.#0#", maxDecimals is 3 and minDecimals is 2, the place of the last '0'.
  for (char c : fraction) {
    if (c == '#' || c == '0') ++maxDecimals;
    if (c == '0') minDecimals = maxDecimals;
  }
  // A ',' anywhere before the point turns on grouping; where it stands does not change the group
  // size of three.
  bool grouped = whole.find(',') != std::string::npos;

  // Round the decimal text a person reads, not the binary value.
  auto [intPart, fracPart] = store::roundedDigits(value, maxDecimals);
  // '#' places show no trailing zeros; '0' places keep theirs.
  while (fracPart.size() < size_t(minDecimals)) fracPart += '0';
  while (fracPart.size() > size_t(minDecimals) && fracPart.back() == '0') fracPart.pop_back();

  QString localDigits[10];
  // Digits come from the locale, so a locale with its own numerals shows them.
  for (int d = 0; d < 10; ++d) localDigits[d] = locale.toString(d);
  QString s;
  // A value that rounds to nothing has no sign.
  bool zero = (intPart + fracPart).find_first_not_of('0') == std::string::npos;
  if (value < 0 && !zero) s += locale.negativeSign();
  for (size_t i = 0; i < intPart.size(); ++i) {
    // A separator goes before each digit that has a multiple of three digits from it to the end:
    // "1234567" becomes "1,234,567".
    if (grouped && i > 0 && (intPart.size() - i) % 3 == 0) s += locale.groupSeparator();
    s += localDigits[intPart[i] - '0'];
  }
  if (!fracPart.empty()) {
    s += locale.decimalPoint();
    for (char c : fracPart) s += localDigits[c - '0'];
  }
  return s;
}

QString presentValue(const store::Value& value, store::FieldType type, const std::string& pattern,
                     const QLocale& locale) {
  if (value.isNull()) return {};
  switch (type) {
    case store::FieldType::Float:
    case store::FieldType::AutoInc:
      if (auto d = numberOf(value)) {
        // With no pattern, an AutoInc value shows as stored, not through formatNumber.
        if (type == store::FieldType::AutoInc && pattern.empty()) return QString::fromStdString(value.toString());
        return formatNumber(*d, pattern, locale);
      }
      break;
    case store::FieldType::Boolean:
      return editText(value, type);
    default:
      // Other types are formatted only when a pattern is set and the value reads as a number.
      if (!pattern.empty())
        if (auto d = numberOf(value)) return formatNumber(*d, pattern, locale);
      break;
  }
  return QString::fromStdString(value.toString());
}

QString editText(const store::Value& value, store::FieldType type) {
  if (value.isNull()) return {};
  if (type == store::FieldType::Float && value.isInteger())
    return QString::fromStdString(store::formatDouble(double(value.integer())));
  if (type == store::FieldType::Boolean) {
    // A nonzero number is true; text is true only when it starts with 'T' in any case, so "yes"
    // gives False.
    bool on = value.isInteger() ? value.integer() != 0
              : value.isReal()  ? value.real() != 0
                                : QString::fromStdString(value.text()).trimmed().toUpper().startsWith('T');
    return on ? QStringLiteral("True") : QStringLiteral("False");
  }
  return QString::fromStdString(value.toString());
}

}  // namespace ui
