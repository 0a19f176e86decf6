// Interface tables: what an interface's table holds, which interfaces a class reports (its
// ancestors' included), calling an interface method on an implementing object, and class methods
// called without an object.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/variant.h"

namespace vgl {
namespace {

// Declared with void as its base, so its Base() is null, while ISized reports IArea as its base.
class IArea {
    VGL_INTERFACE(IArea, void, "{6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A41}")
    virtual ~IArea() = default;
    virtual double Area() const = 0;
};

class ISized : public IArea {
    VGL_INTERFACE(ISized, IArea, "{6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A42}")
    virtual void Resize(double aFactor) = 0;
};

class INamed {
    VGL_INTERFACE(INamed, void, "{6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A43}")
    virtual ~INamed() = default;
    /// aPrefix + the name; counts the calls in aCalls and says who answered in aNote.
    virtual String Name(const String& aPrefix, int& aCalls, String& aNote) = 0;
};

// Area is declared on IArea alone. ISized's Methods() lists its own Resize first and then this
// one.
VGL_DEFINE_INTERFACE(IArea) {
    b.Method(u"Area", &IArea::Area);
}
VGL_DEFINE_INTERFACE(ISized) {
    // InterfaceAttribute attaches to the interface itself. An Attribute that follows a Method
    // attaches to that method, and its single text ends up as the attribute's Name (see the test
    // on resize.Attributes).
    b.InterfaceAttribute(u"ROCustomAttribute", u"Kind", u"sized");
    b.Method(u"Resize", &ISized::Resize, {u"aFactor"});
    b.Attribute(u"RODocumentationAttribute", u"Scales the shape");
}
VGL_DEFINE_INTERFACE(INamed) {
    // The parameter kinds give the flags: const String& becomes pfConst, int& becomes pfVar, and
    // Out marks aNote as pfOut.
    b.Method(u"Name", &INamed::Name, {u"aPrefix", u"aCalls", Out(u"aNote")});
}

// The side starts at 2, so Area is 4. After Resize(1.5) through the interface table the side is 3
// and Area returns 9.
class TPlainShape : public TObject, public ISized {
    VGL_CLASS(TPlainShape, TObject)
    double Area() const override { return FSide * FSide; }
    void Resize(double aFactor) override { FSide *= aFactor; }
    double FSide = 2;
};

class TNamedSquare : public TPlainShape, public INamed {
    VGL_CLASS(TNamedSquare, TPlainShape)
    String Name(const String& aPrefix, int& aCalls, String& aNote) override {
        ++aCalls;
        aNote = u"square";
        return aPrefix + u"Square";
    }
    // Registered with StaticMethod, so InvokeClassMethod can call these with no object.
    static String Family() { return u"Quadrilaterals"; }
    static int Corners(int aSides) { return aSides; }
};

/// Implements nothing.
class TBare : public TObject {
    VGL_CLASS(TBare, TObject)
};

} // namespace

VGL_DEFINE_CLASS(TPlainShape) {
    b.Implements<ISized>();
}
VGL_DEFINE_CLASS(TNamedSquare) {
    b.Implements<INamed>();
    b.Implements<ISized>(); // already its parent's: listed once
    // Registered as an instance method, so InvokeClassMethod refuses it with "needs an object"
    // even when given three arguments.
    b.Method(u"Name", &TNamedSquare::Name, {u"aPrefix", u"aCalls", Out(u"aNote")});
    b.StaticMethod(u"Family", &TNamedSquare::Family);
    b.StaticMethod(u"Corners", &TNamedSquare::Corners, {u"aSides"});
}
VGL_DEFINE_CLASS(TBare) {}

namespace {

// Returns the message of a raised Exception, or "(no error)" when the call returns normally.
String MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no error)";
}

TEST(ReflectionInterfaces, TheTableHoldsNameGuidBaseMethodsAndAttributes) {
    const InterfaceInfo& sized = ISized::StaticInterfaceInfo();
    EXPECT_EQ(sized.Name(), u"ISized");
    EXPECT_EQ(GUIDToString(sized.GUID()), u"{6F1D2C3B-4A59-4E68-8B7A-9C0D1E2F3A42}");
    EXPECT_EQ(sized.Base(), &IArea::StaticInterfaceInfo());
    EXPECT_EQ(IArea::StaticInterfaceInfo().Base(), nullptr);
    EXPECT_TRUE(sized.InheritsFrom(&IArea::StaticInterfaceInfo()));
    EXPECT_FALSE(IArea::StaticInterfaceInfo().InheritsFrom(&sized));
    EXPECT_EQ(sized.Type().Kind, tkInterface);
    EXPECT_EQ(sized.Type().Name, u"ISized");
    EXPECT_EQ(sized.Type().InterfaceType, &sized);
    ASSERT_EQ(sized.Attributes().size(), 1u);
    EXPECT_EQ(sized.Attributes()[0].Value, u"sized");

    // Declared methods are its own; Methods and FindMethod climb to the base.
    ASSERT_EQ(sized.DeclaredMethods().size(), 1u);
    // Declared on an interface, not a class, so Declarer is null. Resize returns void, so
    // ResultType is null too.
    const MethodInfo& resize = *sized.DeclaredMethods()[0];
    EXPECT_EQ(resize.Interface, &sized);
    EXPECT_EQ(resize.Declarer, nullptr);
    EXPECT_EQ(resize.ResultType, nullptr);
    ASSERT_EQ(resize.Params.size(), 1u);
    EXPECT_EQ(resize.Params[0].ParamType->Name, u"Double");
    ASSERT_EQ(resize.Attributes.size(), 1u);
    EXPECT_EQ(resize.Attributes[0].Name, u"Scales the shape");
    // Own methods come first and the base's after, which puts Area at index 1.
    const std::vector<const MethodInfo*> all = sized.Methods();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]->Name, u"Area");
    // Lookup ignores ASCII case.
    EXPECT_EQ(sized.FindMethod(u"AREA"), all[1]);
    EXPECT_EQ(sized.FindMethod(u"Missing"), nullptr);

    const MethodInfo& name = *INamed::StaticInterfaceInfo().DeclaredMethods()[0];
    ASSERT_EQ(name.Params.size(), 3u);
    EXPECT_EQ(name.Params[0].Flags, unsigned(pfConst));
    EXPECT_EQ(name.Params[1].Flags, unsigned(pfVar));
    EXPECT_EQ(name.Params[1].ParamType->Name, u"Integer");
    EXPECT_EQ(name.Params[2].Flags, unsigned(pfOut));
    EXPECT_EQ(name.Params[2].Name, u"aNote");
    ASSERT_TRUE(name.ResultType);
    EXPECT_EQ(name.ResultType->Name, u"string");
}

TEST(ReflectionInterfaces, AClassReportsItsOwnAndItsAncestorsInterfaces) {
    const ClassInfo& square = TNamedSquare::StaticClassInfo();
    // The class's own interfaces come before its ancestors'. ISized appears once, although
    // TNamedSquare lists it again.
    EXPECT_EQ(square.Interfaces(),
              (std::vector<TInterface>{&INamed::StaticInterfaceInfo(), &ISized::StaticInterfaceInfo()}));
    EXPECT_TRUE(square.Supports(&IArea::StaticInterfaceInfo())); // through ISized's base
    EXPECT_EQ(TPlainShape::StaticClassInfo().Interfaces(), (std::vector<TInterface>{&ISized::StaticInterfaceInfo()}));
    EXPECT_FALSE(TPlainShape::StaticClassInfo().Supports(&INamed::StaticInterfaceInfo()));
    EXPECT_TRUE(TBare::StaticClassInfo().Interfaces().empty());
}

TEST(ReflectionInterfaces, CallingThroughTheInterfaceTableRunsTheOverride) {
    TNamedSquare square;
    const MethodInfo& name = *INamed::StaticInterfaceInfo().FindMethod(u"Name");
    std::vector<Variant> args{Variant(String(u"A ")), Variant(4), Variant()};
    EXPECT_EQ(name.Invoker->Invoke(square, args).AsString(), u"A Square");
    EXPECT_EQ(args[1].AsInteger(), 5);
    EXPECT_EQ(args[2].AsString(), u"square");

    // A base interface's method through the derived table, on the derived object.
    std::vector<Variant> factor{Variant(1.5)};
    ISized::StaticInterfaceInfo().FindMethod(u"Resize")->Invoker->Invoke(square, factor);
    std::vector<Variant> none;
    EXPECT_EQ(ISized::StaticInterfaceInfo().FindMethod(u"Area")->Invoker->Invoke(square, none).AsExtended(), 9.0);

    TBare bare;
    // TBare implements no INamed, so invoking through INamed's table raises instead of calling
    // anything.
    EXPECT_EQ(MessageOf([&] { name.Invoker->Invoke(bare, args); }), u"Interface not supported");
}

TEST(ReflectionInterfaces, ClassMethodsAreCalledWithoutAnObject) {
    const ClassInfo& square = TNamedSquare::StaticClassInfo();
    std::vector<Variant> none;
    // Class method names are matched without regard to case.
    EXPECT_EQ(InvokeClassMethod(&square, u"family", none).AsString(), u"Quadrilaterals");
    std::vector<Variant> sides{Variant(4)};
    EXPECT_EQ(InvokeClassMethod(&square, u"Corners", sides).AsInteger(), 4);
    EXPECT_TRUE(square.FindMethod(u"Family")->Static);
    // The argument count is checked against the declared parameters before the call.
    EXPECT_EQ(MessageOf([&] { InvokeClassMethod(&square, u"Corners", none); }), u"Method Corners takes 1 arguments");
    EXPECT_EQ(MessageOf([&] { InvokeClassMethod(&square, u"Nothing", none); }), u"Method Nothing does not exist");
    std::vector<Variant> three(3);
    EXPECT_EQ(MessageOf([&] { InvokeClassMethod(&square, u"Name", three); }), u"Method Name needs an object");
}

} // namespace
} // namespace vgl
