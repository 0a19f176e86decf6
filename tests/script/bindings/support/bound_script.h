#pragma once
// A script with the binding modules registered, whose members the binding tests call one by one
// as the compiled code calls them: a helper found by class and member name, its parameters set,
// its value read.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "script/engine/script.h"
#include "script/engine/script_tools.h"
#include "script/engine/script_xml.h"

namespace vgl::test {

struct TBoundScript {
    /// `start` starts the libraries the test needs (once per process), before the script's
    /// built-in library is added.
    explicit TBoundScript(void (*start)()) : Script(nullptr) {
        start();
        Script.AddRTTI();
    }
    TfsCustomHelper* Member(const char16_t* cls, const char16_t* member, const Variant& self) {
        TfsClassVariable* c = Script.FindClass(cls);
        EXPECT_NE(c, nullptr) << StringToUtf8(cls);
        TfsCustomHelper* h = c ? c->Find(member) : nullptr;
        EXPECT_NE(h, nullptr) << StringToUtf8(member);
        h->ParentValue = self;
        h->Prog = &Script;
        return h;
    }
    Variant Call(const char16_t* cls, const char16_t* member, const Variant& self, std::vector<Variant> args = {}) {
        TfsCustomHelper* h = Member(cls, member, self);
        for (size_t i = 0; i < args.size(); ++i)
            h->GetParam(int(i))->SetValue(args[i]);
        return h->GetValue();
    }
    TObject* Create(const char16_t* cls, std::vector<Variant> args = {}) {
        TfsClassVariable* c = Script.FindClass(cls);
        return Call(cls, u"Create", c->GetValue(), std::move(args)).AsObject();
    }
    /// Calls the script's global function `name`.
    Variant Function(const char16_t* name, std::vector<Variant> args) {
        auto* f = dynamic_cast<TfsMethodHelper*>(Script.Find(name));
        EXPECT_NE(f, nullptr);
        f->Prog = &Script;
        for (size_t i = 0; i < args.size(); ++i)
            f->GetParam(int(i))->SetValue(args[i]);
        return f->GetValue();
    }
    TfsScript Script;
};

/// The script's contents tree as XML text; fails the test where xmllint finds fault with it.
inline std::string ContentsTreeXml(const TfsScript& script) {
    TfsXMLDocument doc;
    doc.Root()->SetName(u"contents");
    fsBuildContentsTree(script, *doc.Root(), false);
    const std::string path = "/tmp/vgl_bindings_contents_" + std::to_string(::getpid()) + ".xml";
    doc.SaveToFile(String(path.begin(), path.end()));
    EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::remove(path.c_str());
    return text.str();
}

} // namespace vgl::test
