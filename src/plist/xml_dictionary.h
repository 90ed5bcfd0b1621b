#pragma once

#include "plist/plist_value.h"

#include <QByteArray>
#include <QString>

// Converts a tree of dictionaries, lists and scalars to XML text and back, in two dialects:
// the property list ("plist", version 1.0) and "xmldict" (version 1.1, which adds null, color and
// file elements and keeps the top-level entries in the root element).
namespace XMLDictionary {

// Deepest element nesting (the root element is 1) that reading accepts; deeper documents are
// refused rather than risking the stack.
constexpr int kMaxDepth = 512;

// The whole document: XML declaration, DOCTYPE line, root element, final line end.
// plist true chooses the property-list dialect.
QByteArray ExportXMLString(const PlistDict& dict, bool plist);

// Writes the document to path through a temporary file in the same folder that is renamed into
// place only when complete, so the old file survives a failed or interrupted write. Returns false
// (and sets *error when given) when the file cannot be written; the old file is then untouched.
// The file written is readable and writable by its owner only.
bool SaveXML(const PlistDict& dict, const QString& path, bool plist, QString* error = nullptr);

// Reads the entries of the document into dict (merging: see the reading rules) and answers true,
// or answers false and leaves dict as it was. Documents whose DTD declares entities are refused:
// no property list needs them, and their expansion can exhaust memory.
bool LoadXML(PlistDict& dict, const QByteArray& text);
// LoadXML of the file at path; false too when the file cannot be read.
bool loadFile(PlistDict& dict, const QString& path);

// "-#.0##############": 0.5 -> ".5", 3 -> "3.0", -0.25 -> "-.25".
QString formatReal(double value);

} // namespace XMLDictionary
