#pragma once
// TFRM_Logger_Memo: the hidden form through which a logger mirrors its lines into a memo.

#include "platform/controls/controls.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sync.h"

namespace vgl {

/// The writer stores the lines the memo is to show in Messages under the form's lock and hands
/// the form a notification; on the thread that serves the runtime's queue the form replaces the
/// memo's lines by Messages (ShowMessages). The lock also guards the memo's lines while the
/// writer reads them, so code that changes the memo elsewhere takes it too. No window is made.
class TFRM_Logger_Memo : public TForm {
    VGL_CLASS(TFRM_Logger_Memo, TForm)
    /// `memo` may be null; it must outlive the link (SetMemo(nullptr) ends it).
    explicit TFRM_Logger_Memo(TComponent* owner, TMemo* memo = nullptr);

    void Lock() { FLock.Enter(); }
    void Unlock() { FLock.Leave(); }

    // What follows up to SetMemo is used under the lock.
    TStringList& Messages() { return FMessages; }
    TMemo* Memo() const { return FMemo; }
    /// The lines the memo shows once the pending notification has run: Messages while one is
    /// pending, else the memo's lines; null without a memo.
    const TStrings* ShownLines() const;
    /// Messages become the lines of `text`; true when the form must be notified (no
    /// notification is pending), which counts as pending from here on.
    bool StoreMessages(const String& text);

    /// Links another memo (null: none); waits for a ShowMessages in progress.
    void SetMemo(TMemo* memo);
    /// The notification: under the lock, the memo's lines become Messages when a memo is linked.
    void ShowMessages();

private:
    TCriticalSection FLock;
    TStringList FMessages;
    TMemo* FMemo = nullptr;
    bool FNotificationPending = false;
};

} // namespace vgl
