#pragma once
// The modal runner: what plays the user's part while a form runs modally (TCustomForm::ShowModal).
// No user sits in front of this process, so a form only runs modally when a host or a test has
// installed a runner; without one ShowModal raises instead of waiting.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace vgl {

class TCustomForm;

class TModalRunner {
public:
    virtual ~TModalRunner() = default;
    /// Plays the next user action on `form` (clicks, keys, typing: the controls' user-action
    /// calls). False when it has nothing left to play: the run then ends as if the user closed
    /// the window (mrCancel, or mrNone when the form refuses to close).
    virtual bool Step(TCustomForm& form) = 0;
};

/// The installed runner; none when none is installed.
std::shared_ptr<TModalRunner> ModalRunner();
/// Installs `runner` (none: no modal runs); returns the one installed before.
std::shared_ptr<TModalRunner> SetModalRunner(std::shared_ptr<TModalRunner> runner);

/// A runner that plays a list of steps in order, one step per call; a run nested in a step
/// takes the steps that follow.
class TScriptedModalRunner : public TModalRunner {
public:
    using TStep = std::function<void(TCustomForm& form)>;
    /// Appends a step; returns the runner, so steps chain.
    TScriptedModalRunner& Then(TStep step) {
        FSteps.push_back(std::move(step));
        return *this;
    }
    bool Step(TCustomForm& form) override {
        if (FSteps.empty())
            return false;
        TStep step = std::move(FSteps.front());
        FSteps.pop_front();
        step(form);
        return true;
    }
    std::size_t Remaining() const { return FSteps.size(); }

private:
    std::deque<TStep> FSteps;
};

/// Installs a runner for the life of the object and puts the one before back.
class TModalRunnerScope {
public:
    explicit TModalRunnerScope(std::shared_ptr<TModalRunner> runner) : FPrevious(SetModalRunner(std::move(runner))) {}
    ~TModalRunnerScope() { SetModalRunner(std::move(FPrevious)); }
    TModalRunnerScope(const TModalRunnerScope&) = delete;
    TModalRunnerScope& operator=(const TModalRunnerScope&) = delete;

private:
    std::shared_ptr<TModalRunner> FPrevious;
};

} // namespace vgl
