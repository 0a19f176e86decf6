#pragma once
// The ini-file bindings: the file-backed and in-memory ini file classes with their read and
// write operations, string lists kept in a section ("Items0".."ItemsN-1" and "Count"), and the
// whole file to and from a stream.
//
// Beyond forwarding: a list or stream argument that is nil raises naming the member (saving to or
// loading from a nil stream does nothing); ReadTStrings refuses a section whose Count exceeds its
// keys and answers the empty text; ReadSectionValuesEx gives each line's own value.

#include "script/bindings/binding_module.h"

namespace vgl::fs_ini {

class TFunctions : public TfsBindingModule {
public:
    explicit TFunctions(TfsScript* script);

    Variant MethodHandler(TObject* instance, TClass classType, const TfsMemberName& methodName,
                          TfsMethodHelper* caller);
    Variant PropertyGetter(TObject* instance, TClass classType, const TfsMemberName& propName);

private:
    Variant Construct(TClass classType, TClass registeredOn, TfsMethodHelper* caller);
};

std::unique_ptr<TfsRTTIModule> Make(TfsScript* script);

} // namespace vgl::fs_ini
