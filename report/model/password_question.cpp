#include "report/model/password_question.h"

#include <mutex>
#include <utility>

namespace vgl {

namespace {

struct TQuestionSlot {
    std::mutex Mutex;
    TfrxPasswordQuestion Question;
};

TQuestionSlot& QuestionSlot() {
    static TQuestionSlot slot;
    return slot;
}

} // namespace

TfrxPasswordQuestion SetPasswordQuestion(TfrxPasswordQuestion question) {
    TQuestionSlot& slot = QuestionSlot();
    std::lock_guard lock(slot.Mutex);
    return std::exchange(slot.Question, std::move(question));
}

TfrxPasswordQuestion PasswordQuestion() {
    TQuestionSlot& slot = QuestionSlot();
    std::lock_guard lock(slot.Mutex);
    return slot.Question;
}

} // namespace vgl
