#pragma once
// A data source's entry in odbc.ini, read in one pass. The installer library (libodbcinst)
// parses the whole file again for every key it is asked for, so reading a DSN key by key
// grows with the square of its keys; here the entry is read once and its key list is checked
// against the installer's own (one more call), so that the installer's view stays the rule.
#include <string>
#include <utility>
#include <vector>

namespace Simba {
namespace ODBC {

using IniEntries = std::vector<std::pair<std::string, std::string>>;

/// How the installer reads a file: the first file it opens has the blanks at the start of its
/// lines skipped, a file it adds to that one has lines that begin with a blank skipped whole.
enum class IniLines { LeadingBlanksSkipped, IndentedLinesSkipped };

/// The key-value lines of the section `name` (compared without regard to case; the first such
/// section counts) of an odbc.ini text, in their order, as the installer library reads them:
/// lines beginning with '#' or ';' are comments, a line without '=' is a key with an empty
/// value, key and value are trimmed, indented lines as `lines` says. `found` tells whether
/// the section exists.
IniEntries ParseIniSection(const std::string& text, const std::string& name, IniLines lines, bool& found);

/// The keys and values of the DSN's entry, in odbc.ini order, from the files the installer
/// library reads for the configuration mode in force (user file first, then system file).
IniEntries ReadDsnEntry(const std::string& dsn);

} // namespace ODBC
} // namespace Simba
