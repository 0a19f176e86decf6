#pragma once
// An HTTP exchange with nothing in it, for the transport doubles of the message tests: each
// double overrides what its test watches.

#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_interfaces.h"

namespace vgl::test {

/// Answers empty texts and no object; takes every setting without keeping it.
class THttpTransportStub : public virtual IROHTTPTransport {
public:
    TObject* GetTransportObject() override { return nullptr; }
    String GetClientAddress() override { return {}; }
    void SetHeader(const String&, const String&) override {}
    String GetHeader(const String&) override { return {}; }
    String GetContentType() override { return {}; }
    void SetContentType(const String&) override {}
    String GetUserAgent() override { return {}; }
    void SetUserAgent(const String&) override {}
    String GetTargetUrl() override { return {}; }
    void SetTargetUrl(const String&) override {}
    void SetPathInfo(const String&) override {}
    String GetPathInfo() override { return {}; }
    String GetQueryString() override { return {}; }
    String GetLocation() override { return {}; }
    String GetQueryParameter(const String&) override { return {}; }
};

} // namespace vgl::test
