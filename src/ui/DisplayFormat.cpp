#include "ui/DisplayFormat.h"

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
  if (pattern.empty()) return QString::fromStdString(store::formatDouble(value));
  auto point = pattern.find('.');
  std::string whole = pattern.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : pattern.substr(point + 1);
  int maxDecimals = 0, minDecimals = 0;
  for (char c : fraction) {
    if (c == '#' || c == '0') ++maxDecimals;
    if (c == '0') minDecimals = maxDecimals;
  }
  QLocale loc = locale;
  QLocale::NumberOptions options = loc.numberOptions();
  if (whole.find(',') != std::string::npos)
    options &= ~QLocale::NumberOptions(QLocale::OmitGroupSeparator);
  else
    options |= QLocale::OmitGroupSeparator;
  loc.setNumberOptions(options);

  QString s = loc.toString(value, 'f', maxDecimals);
  // '#' places show no trailing zeros; '0' places keep theirs.
  const QString dp = loc.decimalPoint();
  qsizetype at = s.indexOf(dp);
  if (at >= 0) {
    qsizetype keep = at + dp.size() + minDecimals;
    qsizetype end = s.size();
    while (end > keep && s[end - 1] == loc.zeroDigit()[0]) --end;
    if (end == at + dp.size()) end = at;
    s.truncate(end);
  }
  // A value that rounds to nothing has no sign.
  const QString minus = loc.negativeSign();
  if (s.startsWith(minus) && loc.toDouble(s) == 0) s.remove(0, minus.size());
  return s;
}

QString presentValue(const store::Value& value, store::FieldType type, const std::string& pattern,
                     const QLocale& locale) {
  if (value.isNull()) return {};
  switch (type) {
    case store::FieldType::Float:
    case store::FieldType::AutoInc:
      if (auto d = numberOf(value)) {
        if (type == store::FieldType::AutoInc && pattern.empty()) return QString::fromStdString(value.toString());
        return formatNumber(*d, pattern, locale);
      }
      break;
    case store::FieldType::Boolean:
      return editText(value, type);
    default:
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
    bool on = value.isInteger() ? value.integer() != 0
              : value.isReal()  ? value.real() != 0
                                : QString::fromStdString(value.text()).trimmed().toUpper().startsWith('T');
    return on ? QStringLiteral("True") : QStringLiteral("False");
  }
  return QString::fromStdString(value.toString());
}

}  // namespace ui
