/*
 * Checks the data-link protocol registry. Links are routed by the scheme before "://" to the first
 * protocol registered under that name, ignoring case. The loaded bytes are then handed to an
 * IfrxDataLinkObject. A stub protocol echoes its name and the link into the stream, and a stub
 * target records what it receives. Together they show which protocol answered and when a failure,
 * a thrown error or a refusal makes LoadToObject answer false, while LoadByLink lets the error
 * through.
 */
#include "report/foundation/data_links.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// Writes its name and the link into the stream; fails for links containing "fail", raises for
// links containing "raise".
class TEchoProtocol : public TfrxCustomDatalinkProtocol {
public:
    explicit TEchoProtocol(std::string name) : FName(std::move(name)) {}
    String ClassName() const override { return u"TEchoProtocol"; }
    // The raise check comes before any write, so a raising link leaves the stream empty. A failing
    // link still writes its text before it returns false.
    bool LoadBy(String& link, TStream& stream, TObject* data) const override {
        if (link.find(u"raise") != String::npos)
            throw EInOutError(u"unreachable");
        const std::string text = FName + ":" + StringToUtf8(link) + (data ? "+data" : "");
        stream.WriteBuffer(text.data(), std::int64_t(text.size()));
        return link.find(u"fail") == String::npos;
    }

private:
    std::string FName;
};

struct TTarget : IfrxDataLinkObject {
    bool LoadDataFromStream(TStream& stream, const String& link) override {
        // The target reads from the stream's current position to its end.
        Content.resize(size_t(stream.GetSize() - stream.GetPosition()));
        stream.ReadBuffer(Content.data(), std::int64_t(Content.size()));
        Link = link;
        return Accept;
    }
    std::string Content;
    String Link;
    bool Accept = true;
};

// The shared instance must start empty, so no test may register protocols on it.
TEST(DataLinks, NothingRegisteredAnswersFalse) {
    TfrxDataLinkProtocols& registry = frxDataLinkProtocolsInstance();
    EXPECT_EQ(registry.Count(), 0);
    TTarget target;
    EXPECT_FALSE(registry.LoadToObject(u"img://pictures/logo", &target));
    EXPECT_EQ(target.Content, "");
    EXPECT_EQ(target.Link, u"");
}

struct TSchemeCase {
    const char* Name;
    const char16_t* Link;
    const char16_t* Scheme;
};

class DataLinksScheme : public ::testing::TestWithParam<TSchemeCase> {};

TEST_P(DataLinksScheme, IsWhatComesBeforeTheSlashes) {
    EXPECT_EQ(TfrxDataLinkProtocols::SchemeOf(GetParam().Link), GetParam().Scheme);
}

// A scheme is read only when a non-empty prefix is followed by "://", and its case is kept as
// written.
const TSchemeCase kSchemes[] = {{"File", u"file://a/b", u"file"}, {"UpperCase", u"FILE://x", u"FILE"},
                                {"NoScheme", u"plain", u""},      {"TheFirstOfTwo", u"a://b://c", u"a"},
                                {"EmptyScheme", u"://x", u""},    {"OneSlash", u"http:/x", u""}};
INSTANTIATE_TEST_SUITE_P(Links, DataLinksScheme, ::testing::ValuesIn(kSchemes), test::RowName());

TEST(DataLinks, TheSchemeChoosesTheFirstProtocolOfItsName) {
    TfrxDataLinkProtocols registry;
    TObject bound;
    // The null protocol is not counted, so four calls leave 3 entries.
    registry.Register(nullptr, u"none");
    registry.Register(std::make_shared<TEchoProtocol>("first"), u"FILE", &bound);
    registry.Register(std::make_shared<TEchoProtocol>("second"), u"file");
    registry.Register(std::make_shared<TEchoProtocol>("empty"), u"");
    EXPECT_EQ(registry.Count(), 3);
    // "file" matches the "FILE" entry first, which is the one bound to the data object.
    EXPECT_EQ(registry.GetProtocolItem(u"file://x")->Data, &bound);
    EXPECT_EQ(registry.GetProtocolItem(u"no-scheme")->ProtocolName, u"");
    EXPECT_EQ(registry.GetProtocol(u"http://x"), nullptr);

    TTarget target;
    // "File" picks the first entry, and its bound object turns into the "+data" suffix.
    EXPECT_TRUE(registry.LoadToObject(u"File://doc.txt", &target));
    EXPECT_EQ(target.Content, "first:File://doc.txt+data");
    EXPECT_EQ(target.Link, u"File://doc.txt");

    // This removes only the first match, "FILE", so "second" now answers without data. That leaves
    // 2 entries, which puts index 2 out of range.
    registry.Unregister(u"file");
    TMemoryStream stream;
    String link = u"file://z";
    EXPECT_TRUE(registry.LoadByLink(link, stream));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize())), "second:file://z");
    EXPECT_THROW(registry.GetItem(2), EListError);
}

TEST(DataLinks, FailuresAnswerFalse) {
    TfrxDataLinkProtocols registry;
    registry.Register(std::make_shared<TEchoProtocol>("p"), u"p");
    registry.Register(std::make_shared<TfrxCustomDatalinkProtocol>(), u"abstract");
    TTarget target;
    // The protocol wrote bytes but answered false, so the target is never called.
    EXPECT_FALSE(registry.LoadToObject(u"p://fail", &target));
    EXPECT_EQ(target.Content, "") << "the object is not handed a failed load";
    // LoadToObject turns the thrown error into false, as it does for the abstract base class
    // below.
    EXPECT_FALSE(registry.LoadToObject(u"p://raise", &target));
    EXPECT_FALSE(registry.LoadToObject(u"abstract://x", &target));
    EXPECT_FALSE(registry.LoadToObject(u"p://ok", nullptr));
    target.Accept = false;
    // The target itself refuses the content, and that refusal is passed back as false.
    EXPECT_FALSE(registry.LoadToObject(u"p://ok", &target));

    TMemoryStream stream;
    String link = u"abstract://x";
    // LoadByLink does not catch the abstract method's error, so its message reaches the caller.
    try {
        registry.LoadByLink(link, stream);
        FAIL();
    } catch (const EAbstractError& e) {
        EXPECT_EQ(e.Message(), u"Method LoadBy in TfrxCustomDatalinkProtocol");
    }
}

} // namespace
} // namespace vgl
