// Filling a form template: Mustache tags ({{FIELD}}, {{#LIST}}...{{/LIST}})
// over the values of one record. Values are escaped for HTML, with their line
// breaks kept.
#pragma once

#include <kainjow/mustache.hpp>
#include <string>

#include "print/Forms.h"

namespace print {

using Values = kainjow::mustache::data;

// The template `relativePath` of the installation in `programFolder`, or the
// copy built into the program when the installation has none. Throws
// PrintError when the installation's file cannot be read.
std::string loadTemplate(const std::string& programFolder, const char* relativePath);

// Fills `templ` with `values`. The page foot comes from the template's
// <meta name="footer-left"|"footer-right" content="..."> (defaults: the title
// and "Page {page} of {pages}"). Throws PrintError, naming `templateName`, on
// a template that does not parse.
Form fillTemplate(const std::string& templ, const Values& values, const std::string& templateName);

}  // namespace print
