#pragma once
// Report inheritance: a report names a base template (TfrxReport::ParentReport), holds the base's
// objects, variables and styles marked as inherited, and stores only what differs from the base.
// This header holds the types the report's inheritance operations use, the question asked when a
// report made to inherit shares object names with its base, and the script merge.

#include <functional>

#include "platform/rtl/ustring.h"

namespace vgl {

class TStrings;
class TfrxReport;

/// How objects, variables and styles that a report and its new base both have are settled when
/// the report is made to inherit: ask (imDefault), delete the report's own (imDelete), or rename
/// them (imRename).
enum TfrxInheriteMode { imDefault, imDelete, imRename };

/// Loads the base template `templateName` into `report`, in place of reading a file of that name.
using TfrxLoadTemplateEvent = std::function<void(TfrxReport* report, const String& templateName)>;

/// The answer to the question about duplicate names (imDefault with duplicates).
enum class TfrxInheritAnswer { Cancel, DeleteDuplicates, RenameDuplicates };
/// Asks what to do with the duplicates of `report`; the user interface installs it.
using TfrxInheritQuestion = std::function<TfrxInheritAnswer(TfrxReport& report)>;
/// Installs `question` (empty: none) for every report; answers the one installed before. Without
/// one, duplicates under imDefault cancel the inheritance.
TfrxInheritQuestion SetInheritQuestion(TfrxInheritQuestion question);
/// The installed question, or an empty one.
TfrxInheritQuestion InheritQuestion();

/// The script of a report that starts to inherit: the base's script, then the report's own
/// previous script commented out in `language` under the line
/// "**********Script from parent report**********". The own script goes into one block comment
/// ("{" "}" for "DoveziVorude", "/*" "*/" for "D++Evuzez" and "JScript", "/\" for "VadorAvarov")
/// unless it holds the closing mark; then, and for other languages, every line gets the line
/// comment ("'" in "VadorAvarov", else "//"), so the merged script compiles as the base's does.
void MergeInheritedScript(const String& language, const TStrings& baseScript, const TStrings& ownScript,
                          TStrings& result);

/// `path` relative to `folder` (both taken from the current folder when relative), "/"
/// separated; `path` itself when no relative form exists.
String RelativePathFrom(const String& folder, const String& path);

} // namespace vgl
