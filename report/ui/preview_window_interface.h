#pragma once
// What the preview control and its search panel change on the preview window around them: the
// window's buttons, zoom box, status bar and command states. The preview window implements it;
// the control finds it as its owner or parent (whichever the operation names), and does nothing
// of this kind without one.

#include "platform/rtl/ustring.h"

namespace vgl {

class IfrxPreviewWindow {
public:
    virtual ~IfrxPreviewWindow() = default;
    /// The outline and thumbnail buttons follow the panes' visibility.
    virtual void SetOutlineButtonDown(bool down) = 0;
    virtual void SetThumbnailButtonDown(bool down) = 0;
    /// The find button is down (the search panel is meant to be shown).
    virtual bool FindButtonDown() const = 0;
    /// The find button goes down or up (nothing else happens).
    virtual void SetFindButtonDown(bool down) = 0;
    /// The find button goes up and its click handling runs (which hides the search panel).
    virtual void ReleaseFindButton() = 0;
    /// The copy and paste actions lose their short cuts, so that Ctrl+C and Ctrl+V edit text.
    virtual void ClearCopyPasteShortCuts() = 0;
    /// The zoom box shows the control's zoom again.
    virtual void UpdateZoom() = 0;
    /// The buttons and menu items are enabled as the report's state allows.
    virtual void UpdateCommandStates() = 0;
    /// The caption of the close button ("Close", or "Cancel" while a report is being prepared).
    virtual void SetCloseCaption(const String& caption) = 0;
    /// The text of status panel `index`.
    virtual void SetStatusPanelText(int index, const String& text) = 0;
    /// A message for the status bar; `isHint` marks a text about the object under the pointer.
    virtual void SetMessageText(const String& text, bool isHint) = 0;
    /// The "save all tabs" button is shown or hidden.
    virtual void SetSaveAllTabsVisible(bool visible) = 0;
};

} // namespace vgl
