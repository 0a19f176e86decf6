// The IL of a corpus of programs in the four languages is pinned: the generated programs of
// data/generated_programs_expected.txt and a table of programs that use each language's comments,
// numbers, strings, line continuations and keywords written in other cases. The IL of each program
// (or its compile error with its position) is hashed, and the hashes must equal the committed file
// data/il_corpus_expected.txt, whether the language's grammar is read for the compile, taken from
// the process's cache, or read again after the language is registered anew. How a grammar is loaded
// and the tokenizer set up from it may change; the programs it compiles may not.
// VGL_UPDATE_EXPECTED=1 writes the file anew.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "script/engine/language_registry.h"
#include "tests/script/engine/support/script_test_helpers.h"

namespace vgl {
namespace {

struct Program {
    String Language;
    String Source;
};

std::string ReadCorpusFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The generated programs as their committed file shows them: a header "#n Language kind", then
// the source on one line with " | " where its lines break.
std::vector<Program> GeneratedPrograms() {
    std::istringstream in(ReadCorpusFile(std::string(VGL_TEST_DATA_DIR) + "/generated_programs_expected.txt"));
    std::vector<Program> programs;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("#"))
            continue;
        std::istringstream header(line);
        std::string number, language, source;
        header >> number >> language;
        if (!std::getline(in, source) || !source.starts_with("  "))
            break;
        source.erase(0, 2);
        for (size_t p; (p = source.find(" | ")) != std::string::npos;)
            source.replace(p, 3, "\r\n");
        programs.push_back({Utf8ToString(language), Utf8ToString(source)});
    }
    return programs;
}

// Programs that reach the settings of each language's tokenizer.
const Program kTokenizerPrograms[] = {
    {u"DoveziVorude", u"// a line\r\n{ a block } (* another *)\r\nvar x: Integer; s: String;\r\n"
                      u"BEGIN x := $1F + 10; s := 'it''s'#13#10; { c } x := x (* d *) + 1; "
                      u"If x > 1 Then x := 2 Else x := 3 eNd."},
    {u"DoveziVorude", u"begin x := 'open"},
    {u"DoveziVorude", u"begin x := $; end."},
    {u"D++Evuzez", u"int x; string s; // a line\r\n/* a block */ { x = 0x1F + 10; s = \"a\\\"b\\n\"; "
                   u"x = x /* c */ + 1; if (x > 1) { x = 2; } else { x = 3; } }"},
    {u"D++Evuzez", u"{ Int x; x = 1; }"},
    {u"D++Evuzez", u"{ IF (1) x = 2; }"},
    {u"JScript", u"var x = 0x1F; // a line\r\n/* a block */ var s = \"a\\\"b\"; x = x + 1;\r\n"
                 u"if (x > 1) { x = 2; } else { x = 3; }"},
    {u"JScript", u"x = \"open"},
    {u"VadorAvarov", u"Dim x ' a line\r\nrem another line\r\nx = 0x1F + _\r\n  10\r\ns = \"a\"\"b\"\r\n"
                     u"IF x > 1 then\r\nx = 2\r\nElse\r\nx = 3\r\nend if\r\n"},
    {u"VadorAvarov", u"x = 1 + _\r\n"},
    {u"VadorAvarov", u"Dim x\r\nx = /\\ not a comment here /\\ 1\r\n"},
};

// FNV-1a over the bytes: the committed file holds 16 hexadecimal digits per program.
std::string Hash(const std::string& text) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

// One line per program: its number, language and the hash of its IL or of its error.
std::string HashAll(const std::vector<Program>& programs) {
    std::string out;
    for (size_t n = 0; n < programs.size(); ++n) {
        const Program& p = programs[n];
        const test::CompiledIL c = test::CompileIL(p.Source, p.Language);
        const std::string shown = c.Ok ? c.IL : "! " + StringToUtf8(c.ErrorMsg) + " @" + StringToUtf8(c.ErrorPos);
        out += std::to_string(n) + " " + StringToUtf8(p.Language) + " " + Hash(shown) + "\n";
    }
    return out;
}

// The first line where `got` and `expected` differ, for the failure message.
std::string FirstDifferentLine(const std::string& got, const std::string& expected) {
    std::istringstream a(got), b(expected);
    std::string la, lb;
    while (true) {
        const bool ha = bool(std::getline(a, la)), hb = bool(std::getline(b, lb));
        if (!ha && !hb)
            return "none";
        if (la != lb || ha != hb)
            return "got \"" + la + "\", expected \"" + lb + "\"";
    }
}

TEST(ILCorpus, EveryProgramCompilesToTheCommittedIL) {
    test::StartScriptEngine();
    std::vector<Program> programs = GeneratedPrograms();
    ASSERT_GE(programs.size(), 500u);
    programs.insert(programs.end(), std::begin(kTokenizerPrograms), std::end(kTokenizerPrograms));
    const std::string path = std::string(VGL_TEST_DATA_DIR) + "/il_corpus_expected.txt";
    const std::string first = HashAll(programs);
    if (std::getenv("VGL_UPDATE_EXPECTED"))
        std::ofstream(path, std::ios::binary) << first;
    const std::string expected = ReadCorpusFile(path);
    EXPECT_TRUE(first == expected) << FirstDifferentLine(first, expected);
    // The grammars are cached now; then each is registered again with its own text, which reads
    // it anew.
    const std::string cached = HashAll(programs);
    EXPECT_TRUE(cached == expected) << "cached: " << FirstDifferentLine(cached, expected);
    for (const char16_t* language : {u"DoveziVorude", u"D++Evuzez", u"JScript", u"VadorAvarov"})
        fsAddLanguageGrammar(language, fsLanguageGrammar(language));
    const std::string again = HashAll(programs);
    EXPECT_TRUE(again == expected) << "registered again: " << FirstDifferentLine(again, expected);
}

} // namespace
} // namespace vgl
