#pragma once
// The question for a report's password: a report opened with a password it does not know yet
// asks through the question the user interface installs (TfrxReport::CheckPassword).

#include <functional>
#include <optional>

#include "platform/rtl/ustring.h"

namespace vgl {

class TfrxReport;

/// Asks for the password of `report`: the text confirmed, or none when the question was
/// cancelled.
using TfrxPasswordQuestion = std::function<std::optional<String>(TfrxReport& report)>;
/// Installs `question` (empty: none) for every report; answers the one installed before.
/// Without one a password that must be asked is refused.
TfrxPasswordQuestion SetPasswordQuestion(TfrxPasswordQuestion question);
/// The installed question, or an empty one.
TfrxPasswordQuestion PasswordQuestion();

} // namespace vgl
