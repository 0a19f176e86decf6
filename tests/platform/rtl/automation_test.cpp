/*
 * Checks two things. AutomationErrorText gives fixed texts for the listed dispatch codes, and
 * eight hex digits after "Unknown error" for any other code. The automation registry maps a class
 * identifier, with case ignored, to a factory that CreateOleObject calls. The object has to come
 * back as a dispatch variant, and creating a class that is unregistered or whose factory answers
 * null must raise EOleSysError.
 */
#include "platform/rtl/automation.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

struct TErrorTextCase {
    const char* Name;
    HRESULT Code;
    const char* Text;
};

// The last two rows show the fallback format for both a failure code and a success code other than
// S_OK: the code is printed as eight hex digits with leading zeros.
const TErrorTextCase kErrorTextCases[] = {
    {"Success", S_OK, "The operation completed successfully."},
    {"MemberNotFound", DISP_E_MEMBERNOTFOUND, "Member not found."},
    {"UnknownName", DISP_E_UNKNOWNNAME, "Unknown name."},
    {"ExceptionOccurred", DISP_E_EXCEPTION, "Exception occurred."},
    {"BadParameterCount", DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
    {"AnyOtherFailure", static_cast<HRESULT>(0x80004005u), "Unknown error 80004005"},
    {"AnyOtherSuccess", 1, "Unknown error 00000001"},
};

class AutomationErrorTexts : public ::testing::TestWithParam<TErrorTextCase> {};

TEST_P(AutomationErrorTexts, StandForTheSystemsTexts) {
    EXPECT_EQ(StringToUtf8(AutomationErrorText(GetParam().Code)), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(Rows, AutomationErrorTexts, ::testing::ValuesIn(kErrorTextCases), test::RowName());

// A dispatch object with no members, so every name lookup and call fails; the registry test only
// checks that CreateOleObject makes one.
class TNothing : public IDispatch {
public:
    HRESULT GetIDsOfNames(StringView, std::int32_t&) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(std::int32_t, std::uint16_t, std::span<Variant>, std::span<const std::int32_t>, Variant*,
                   TExcepInfo&) override {
        return DISP_E_MEMBERNOTFOUND;
    }
};

TEST(AutomationRegistry, IdentifiersIgnoreCaseAndUnregisteredOnesRaise) {
    int made = 0;
    // Counting the factory's calls shows that CreateOleObject calls it exactly once for the one
    // object it makes.
    RegisterAutomationClass(u"Vgl.Nothing", [&made] {
        ++made;
        return std::make_shared<TNothing>();
    });
    EXPECT_EQ(CreateOleObject(u"VGL.NOTHING").VType(), varDispatch);
    EXPECT_EQ(made, 1);
    // Unregistering in lower case removes the class registered in mixed case.
    UnregisterAutomationClass(u"vgl.nothing");
    try {
        CreateOleObject(u"Vgl.Nothing");
        ADD_FAILURE() << "an unregistered class made an object";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(StringToUtf8(e.Message()),
                  "Cannot create automation object 'Vgl.Nothing': no automation class of that name is registered");
    }
    // A second unregistration of a name no longer registered must not raise.
    UnregisterAutomationClass(u"Vgl.Nothing"); // nothing left: no error

    EXPECT_THROW(RegisterAutomationClass(u"", [] { return std::make_shared<TNothing>(); }), EArgumentException);
    EXPECT_THROW(RegisterAutomationClass(u"Vgl.Empty", nullptr), EArgumentException);
    // A factory that answers an empty pointer is accepted when registered; the failure only comes
    // when CreateOleObject finds no object to wrap.
    RegisterAutomationClass(u"Vgl.Empty", [] { return std::shared_ptr<IDispatch>(); });
    EXPECT_THROW(CreateOleObject(u"Vgl.Empty"), EOleSysError);
    UnregisterAutomationClass(u"Vgl.Empty");
}

} // namespace
} // namespace vgl
