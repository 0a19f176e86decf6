#pragma once
// Automation objects by programmatic identifier. Scripts make them with CreateOleObject and call
// their members by name through IDispatch (variant.h). No automation servers exist in this
// process: the registry holds only what the program registers, and is empty unless a host or a
// test fills it.

#include <functional>
#include <memory>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"
#include "platform/rtl/variant.h"

namespace vgl {

/// Makes a new automation object; never null.
using TAutomationFactory = std::function<std::shared_ptr<IDispatch>()>;

/// Registers `factory` under `progId` (compared ignoring ASCII case), replacing an earlier one of
/// that name. Raises EArgumentException for an empty identifier or factory.
void RegisterAutomationClass(const String& progId, TAutomationFactory factory);
/// Removes the registration of `progId`; nothing when there is none.
void UnregisterAutomationClass(const String& progId);

/// An error of the automation layer.
VGL_DECLARE_EXCEPTION(EOleSysError, Exception);

/// A new automation object of the identifier, as a dispatch Variant. Raises EOleSysError
/// "Cannot create automation object '<id>': no automation class of that name is registered" for
/// an identifier nobody registered, and EOleSysError when the factory gives no object.
Variant CreateOleObject(const String& progId);

/// The text of a result code: a short one for the codes this runtime uses, else
/// "Unknown error " with the code as 8 hexadecimal digits.
String AutomationErrorText(HRESULT code);

} // namespace vgl
