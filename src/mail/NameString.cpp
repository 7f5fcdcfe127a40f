#include "mail/MailOperations.h"

namespace mail {

NameParts splitNameString(std::string_view s) {
  // Only a part that a comma closes counts; the text after the last comma
  // (the fourth part, a party code) is not one of the three.
  std::string parts[3];
  size_t start = 0;
  for (auto& part : parts) {
    size_t comma = s.find(',', start);
    if (comma == std::string_view::npos) break;
    part = std::string(s.substr(start, comma - start));
    start = comma + 1;
  }
  return {parts[0], parts[1], parts[2]};
}

}  // namespace mail
