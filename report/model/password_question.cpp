/*
 * Keeps one question for the whole process in a guarded slot made on first use. Setting a question
 * exchanges it and hands back the previous one.
 */
#include "report/model/password_question.h"

#include <utility>

#include "report/foundation/guarded_value.h"

namespace vgl {

namespace {

TGuardedValue<TfrxPasswordQuestion>& QuestionSlot() {
    static TGuardedValue<TfrxPasswordQuestion> slot;
    return slot;
}

} // namespace

TfrxPasswordQuestion SetPasswordQuestion(TfrxPasswordQuestion question) {
    return QuestionSlot().Exchange(std::move(question));
}

TfrxPasswordQuestion PasswordQuestion() {
    return QuestionSlot().Get();
}

} // namespace vgl
