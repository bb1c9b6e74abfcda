#pragma once
// A dialog whose behaviour a test supplies as functions.
#include "platform/framework/dialogs/Dialog.h"
#include "platform/framework/tests/resource.h"

#include <functional>

class ScriptDialog : public fw::Dialog {
public:
    using fw::Dialog::Dialog;

    std::function<bool(ScriptDialog&)> onInit;
    std::function<bool(MSG&)> preTranslate;

    // Runs `fn` when the posted message `msg` arrives.
    void OnPosted(UINT msg, std::function<void()> fn)
    {
        AddHandler(msg, [fn = std::move(fn)](WPARAM, LPARAM) -> LRESULT {
            fn();
            return 0;
        });
    }

    bool PreTranslateMessage(MSG& msg) override { return preTranslate ? preTranslate(msg) : false; }

protected:
    bool OnInitDialog() override { return onInit ? onInit(*this) : true; }
};
