#pragma once
// Members of automation objects, called by name at run time.

#include "script/engine/script_host_classes.h"

namespace vgl {

/// A member of an automation object (a dispatch Variant in ParentValue), called by its name.
/// It has one Variant parameter per argument written in the script. Reading calls the member as
/// a method, asking for its result only when NeedResult is set; writing puts the value as a
/// property with the parameters as indexes (by reference when the value is itself an automation
/// object). A failure raises EOleSysError "OLE error XXXXXXXX: <member>: <text>" with the
/// failure's source, description and help file on lines of their own when the object gives them.
/// ParentValue is empty again after every call, also after a failure.
class TfsOLEHelper : public TfsCustomHelper {
public:
    explicit TfsOLEHelper(const String& name);
    Variant GetValue() override;
    void SetValue(const Variant& value) override;
    /// Adds the parameter of one more written argument.
    void AddParameter();

private:
    Variant Call(std::vector<Variant>& args, std::uint16_t kind);
};

} // namespace vgl
