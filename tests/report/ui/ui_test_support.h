#pragma once
// What the user-interface tests share: a designer that records the inspector calls, and a
// dialog provider that records each dialog and answers as a test says.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls/dialogs.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/ustring.h"
#include "report/model/report_services.h"
#include "tests/report/model/service_doubles.h"

namespace vgl::test {

/// A text of the forms as UTF-8, for comparing and printing.
inline std::string Narrow(const String& s) {
    return StringToUtf8(s);
}

/// A designer of `report` whose inspector calls go into `log` ("UpdateInspector", "Disable",
/// "Enable"), with a code list of its own.
class TRecordingDesigner : public TDesignerDouble {
public:
    explicit TRecordingDesigner(std::vector<std::string>& log, TfrxComponent* report = nullptr)
        : TDesignerDouble(nullptr, report), FLog(log) {}
    TStrings* Code() override { return &FCode; }
    void UpdateInspector() override { FLog.push_back("UpdateInspector"); }
    void DisableInspectorUpdate() override { FLog.push_back("Disable"); }
    void EnableInspectorUpdate() override { FLog.push_back("Enable"); }

private:
    std::vector<std::string>& FLog;
    TStringList FCode;
};

/// A designer of `report` whose expression editor answers Answer, recording each expression it
/// got in Asked.
class TExpressionDesigner : public TRecordingDesigner {
public:
    TExpressionDesigner(std::vector<std::string>& log, TfrxComponent* report) : TRecordingDesigner(log, report) {}
    String InsertExpression(const String& expr) override {
        Asked.push_back(StringToUtf8(expr));
        return Answer;
    }
    String Answer;
    std::vector<std::string> Asked;
};

/// Installs a provider that hands every dialog to `answer` (counting them) for its lifetime.
class TScriptedDialogs {
public:
    using TAnswer = std::function<bool(TCommonDialog& dialog)>;
    explicit TScriptedDialogs(TAnswer answer)
        : FAnswer(std::move(answer)),
          FPrevious(SetDialogProvider(std::make_shared<TDialogProviderFunction>([this](TCommonDialog& dialog) {
              ++Calls;
              return FAnswer(dialog);
          }))) {}
    ~TScriptedDialogs() { SetDialogProvider(FPrevious); }
    TScriptedDialogs(const TScriptedDialogs&) = delete;
    TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;
    int Calls = 0;

private:
    TAnswer FAnswer;
    std::shared_ptr<TDialogProvider> FPrevious;
};

} // namespace vgl::test
