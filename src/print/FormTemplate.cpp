/*
 * Reads the form template from the installation, or takes the copy built into the program, and
 * renders it with the Mustache engine. Values pass through an HTML escape that turns line breaks
 * into <br>. Fixed placeholders are added for the page numbers and the row mark. The page foot is
 * then read from meta tags in the rendered HTML, with the title and a page count as defaults.
 */
#include "print/FormTemplate.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/EmbeddedFiles.h"

namespace print {

namespace {

// Memo fields keep their line breaks on paper.
std::string escapeHtml(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\r':
        // A \r\n pair gives one <br>, as does a lone \r or \n.
        if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        out += "<br>";
        break;
      case '\n': out += "<br>"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<QString> metaContent(const QString& html, const QString& name) {
  // Matches only a name attribute followed by a double-quoted content attribute; any other form of
  // the tag gives nullopt and so the default foot.
  QRegularExpression meta("<meta\\s+name\\s*=\\s*\"" + QRegularExpression::escape(name) +
                              "\"\\s+content\\s*=\\s*\"([^\"]*)\"",
                          QRegularExpression::CaseInsensitiveOption);
  auto m = meta.match(html);
  if (!m.hasMatch()) return std::nullopt;
  // The content was escaped as HTML when it was filled; the foot is painted as plain text.
  return QTextDocumentFragment::fromHtml(m.captured(1)).toPlainText().replace(QChar('\n'), QChar(' ')).simplified();
}

}  // namespace

std::string loadTemplate(const std::string& programFolder, const char* relativePath) {
  std::filesystem::path file = std::filesystem::path(programFolder) / relativePath;
  std::error_code ec;
  // An error while checking counts as no file, which falls back to the built-in copy.
  if (!std::filesystem::exists(file, ec)) return std::string(data::embeddedFile(relativePath));
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A read that fails before reaching the end throws rather than render a partial template.
  if (!in && !in.eof()) throw PrintError("Cannot read the form template " + file.string());
  return text.str();
}

Form fillTemplate(const std::string& templ, const Values& values, const std::string& templateName) {
  kainjow::mustache::mustache engine(templ);
  if (!engine.is_valid())
    throw PrintError("The form template " + templateName + " is broken: " + engine.error_message());
  // The escape applies to double-brace tags; a triple-brace tag such as ROW_MARK is inserted as it
  // stands.
  engine.set_custom_escape(escapeHtml);
  Values all = values;
  // The page foot is painted per page; these stand for its numbers.
  all.set("PAGE", "{page}");
  all.set("PAGES", "{pages}");
  all.set("ROW_MARK", kRowMark);
  std::string html = engine.render(all);
  // Rendering can itself report an error, so validity is checked again.
  if (!engine.is_valid())
    throw PrintError("The form template " + templateName + " is broken: " + engine.error_message());

  Form form;
  form.html = QString::fromStdString(html);
  const Values* title = values.get("TITLE");
  form.title = title && title->is_string() ? QString::fromStdString(title->string_value()) : QString();
  // The left foot falls back to the title, which may be empty when TITLE is not a string.
  form.footerLeft = metaContent(form.html, "footer-left").value_or(form.title);
  form.footerRight = metaContent(form.html, "footer-right").value_or("Page {page} of {pages}");
  return form;
}

}  // namespace print
