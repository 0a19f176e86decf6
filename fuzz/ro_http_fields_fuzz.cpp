// The HTTP server's readers of request fields: the request path split into root and sub path,
// the Accept-Encoding field and the header-line helpers. The first byte chooses.
// links: vgl_remoting_server
#include "fuzz/fuzz_input.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_http_utils.h"
#include "remoting/server/ro_http_server.h"

using namespace vgl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::uint8_t mode = input.Byte() % 3;
    const String text = input.RestAsLatin1();
    fuzz::Guarded([&] {
        if (mode == 0) {
            String root, sub;
            ParsePathInfo(text, root, sub);
            // The root is "/" and one segment; with the sub path it is the path without its
            // query and one leading "/".
            fuzz::Require(!root.empty() && root[0] == u'/' && root.find(u'/', 1) == String::npos);
            String path = text.substr(0, text.find(u'?'));
            if (!path.empty() && path[0] == u'/')
                path.erase(0, 1);
            const String joined = root.substr(1) + (path.find(u'/') == String::npos ? String() : u"/" + sub);
            fuzz::Require(joined == path);
        } else if (mode == 1) {
            const AcceptEncodingSet set = ParseAcceptEncoding(text);
            fuzz::Require(set < 64);
            fuzz::Require(AcceptsGzip(set) == ((set & (aeGzip | aeAny)) != 0));
        } else {
            TStringList headers;
            headers.SetText(text);
            const String name = headers.Count() > 0 ? headers[0].substr(0, headers[0].find(u':')) : String();
            const int index = FindHeaderIndex(headers, name);
            fuzz::Require(index >= -1 && index < headers.Count());
            GetHeaderValue(headers, name);
            // A value set is the value read: the first line of that name is the one replaced.
            SetHeaderValue(headers, u"Content-Type", u"text/xml");
            fuzz::Require(GetHeaderValue(headers, u"Content-Type") == u"text/xml");
        }
    });
    return 0;
}
