#include "script/engine/initialization.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/resources.h"
#include "script/engine/language_registry.h"
#include "script/engine/script.h"

namespace vgl {

// Components standing for the script languages at design time: a form may hold one to say which
// language its scripts are written in. They do nothing; registering them lets such a form load.
class TfsPascal : public TComponent {
    VGL_CLASS(TfsPascal, TComponent)
    explicit TfsPascal(TComponent* owner) : TComponent(owner) {}
};
class TfsCPP : public TComponent {
    VGL_CLASS(TfsCPP, TComponent)
    explicit TfsCPP(TComponent* owner) : TComponent(owner) {}
};
class TfsBasic : public TComponent {
    VGL_CLASS(TfsBasic, TComponent)
    explicit TfsBasic(TComponent* owner) : TComponent(owner) {}
};
class TfsJScript : public TComponent {
    VGL_CLASS(TfsJScript, TComponent)
    explicit TfsJScript(TComponent* owner) : TComponent(owner) {}
};
VGL_DEFINE_CLASS(TfsPascal) {}
VGL_DEFINE_CLASS(TfsCPP) {}
VGL_DEFINE_CLASS(TfsBasic) {}
VGL_DEFINE_CLASS(TfsJScript) {}

namespace {

// Registers the embedded grammar `name` (resource type XML, UTF-8) under the same name.
void AddEmbeddedGrammar(const char16_t* name) {
    const auto bytes = FindResource(name, u"XML");
    if (!bytes)
        throw Exception(u"Resource %s not found", {name});
    fsAddLanguageGrammar(name,
                         Utf8ToString(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
}

} // namespace

void InitializeScriptEngine() {
    AddEmbeddedGrammar(u"DoveziVorude");
    AddEmbeddedGrammar(u"D++Evuzez");
    AddEmbeddedGrammar(u"VadorAvarov");
    AddEmbeddedGrammar(u"JScript");
    for (TClass component : {&TfsPascal::StaticClassInfo(), &TfsCPP::StaticClassInfo(), &TfsBasic::StaticClassInfo(),
                             &TfsJScript::StaticClassInfo(), &TfsScript::StaticClassInfo()})
        RegisterClass(component);
    fsInitializeRTTIModuleClasses();
}

void FinalizeScriptEngine() {
    fsClearLanguageGrammars();
    fsFinalizeRTTIModuleClasses();
}

} // namespace vgl
