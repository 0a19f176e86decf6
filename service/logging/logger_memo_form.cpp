/*
 * Mirrors lines stored by a writer into a linked memo, with at most one notification pending at a
 * time.
 */
#include "service/logging/logger_memo_form.h"

#include "platform/rtl/reflection_builder.h"

namespace vgl {

VGL_DEFINE_CLASS(TFRM_Logger_Memo) {}

TFRM_Logger_Memo::TFRM_Logger_Memo(TComponent* owner, TMemo* memo) : TForm(owner), FMemo(memo) {}

const TStrings* TFRM_Logger_Memo::ShownLines() const {
    if (!FMemo)
        return nullptr;
    // While a notification waits, Messages already holds what the memo will show, so the next
    // batch builds on it.
    return FNotificationPending ? &FMessages : &FMemo->Lines();
}

bool TFRM_Logger_Memo::StoreMessages(const String& text) {
    FMessages.SetText(text);
    if (FNotificationPending)
        return false;
    FNotificationPending = true;
    return true;
}

void TFRM_Logger_Memo::SetMemo(TMemo* memo) {
    TCriticalSectionGuard guard(FLock);
    FMemo = memo;
}

void TFRM_Logger_Memo::ShowMessages() {
    TCriticalSectionGuard guard(FLock);
    // Cleared first, so the next stored batch asks for a new notification.
    FNotificationPending = false;
    if (FMemo)
        FMemo->Lines().SetText(FMessages.Text());
}

} // namespace vgl
