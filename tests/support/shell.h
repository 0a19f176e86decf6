#pragma once
// Running the outside tools that tests check outputs with (ImageMagick, xmllint, qpdf, python,
// gzip, curl), and files of a test's own in the temporary folder.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vgl::test {

/// What a command gave: everything it wrote to standard output, and its exit status (-1 when it
/// could not start or did not exit normally).
struct TShellResult {
    std::string Output;
    int Status = -1;
    bool Ok() const { return Status == 0; }
};

/// Runs `command` with /bin/sh and collects its standard output (bytes as they come; add
/// " 2>&1" to the command for its error output too).
inline TShellResult RunShell(const std::string& command) {
    TShellResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.Output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.Status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

/// The standard output of `command` alone (empty when it cannot start).
inline std::string Shell(const std::string& command) {
    return RunShell(command).Output;
}

/// Runs `command` and collects what it writes to standard output and standard error.
inline std::string ShellWithErrors(const std::string& command) {
    return Shell(command + " 2>&1");
}

/// Whether a program of that name is on the path.
inline bool HasTool(std::string_view name) {
    return RunShell("command -v '" + std::string(name) + "' >/dev/null 2>&1").Ok();
}

/// A file of the test's own in the temporary folder, named after the process and a counter so
/// that tests running at once never share one; removed with the object.
class TTempFile {
public:
    /// An empty name; `suffix` is kept at its end (".png", ".xml") for tools that look at it.
    explicit TTempFile(std::string_view suffix = {}) {
        static std::atomic<int> count{0};
        FPath = std::filesystem::temp_directory_path() /
                ("vgl_test_" + std::to_string(::getpid()) + "_" + std::to_string(++count) + std::string(suffix));
    }
    /// The file holding `bytes`.
    template <class Byte> TTempFile(std::span<const Byte> bytes, std::string_view suffix) : TTempFile(suffix) {
        Write(bytes);
    }
    TTempFile(std::string_view text, std::string_view suffix) : TTempFile(suffix) {
        Write(std::span<const char>(text.data(), text.size()));
    }
    ~TTempFile() {
        std::error_code ignored;
        std::filesystem::remove(FPath, ignored);
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    template <class Byte> void Write(std::span<const Byte> bytes) const {
        static_assert(sizeof(Byte) == 1);
        std::ofstream(FPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::filesystem::path& Path() const { return FPath; }
    /// The path in single quotes, for a shell command.
    std::string Quoted() const { return "'" + FPath.string() + "'"; }

private:
    std::filesystem::path FPath;
};

/// xmllint --noout over the bytes: its diagnostics, empty for a well-formed document.
inline std::string XmlLint(std::string_view bytes) {
    const TTempFile file(bytes, ".xml");
    const TShellResult lint = RunShell("xmllint --noout " + file.Quoted() + " 2>&1");
    if (lint.Ok())
        return lint.Output;
    return "xmllint status " + std::to_string(lint.Status) + ": " + lint.Output;
}

/// xmllint --noout over several documents in one run (one process for a whole table of cases):
/// each document's diagnostics in the documents' order, empty for a well-formed one.
inline std::vector<std::string> XmlLintEach(std::span<const std::string> documents) {
    std::vector<std::unique_ptr<TTempFile>> files;
    std::string command = "xmllint --noout";
    for (const std::string& document : documents) {
        files.push_back(std::make_unique<TTempFile>(document, ".xml"));
        command += " " + files.back()->Quoted();
    }
    std::vector<std::string> diagnostics(documents.size());
    if (documents.empty())
        return diagnostics;
    const TShellResult lint = RunShell(command + " 2>&1");
    // A diagnostic starts with the file's name; the lines after it (the source line, the caret)
    // belong to the same file.
    std::size_t current = 0;
    std::size_t start = 0;
    while (start < lint.Output.size()) {
        const std::size_t end = std::min(lint.Output.find('\n', start), lint.Output.size());
        const std::string_view line(lint.Output.data() + start, end - start);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string name = files[i]->Path().string() + ":";
            if (line.substr(0, name.size()) == name)
                current = i;
        }
        diagnostics[current].append(line).append("\n");
        start = end + 1;
    }
    if (!lint.Ok()) {
        // A failure with no line of its own (xmllint missing, say) marks every document.
        bool named = false;
        for (const std::string& d : diagnostics)
            named = named || !d.empty();
        if (!named)
            for (std::string& d : diagnostics)
                d = "xmllint status " + std::to_string(lint.Status) + ": " + lint.Output;
    }
    return diagnostics;
}

/// xmllint's answer to an XPath expression over the bytes (without the final line break and
/// spaces), or its complaint.
inline std::string XmlLintXPath(std::string_view bytes, const std::string& xpath) {
    const TTempFile file(bytes, ".xml");
    std::string out = Shell("xmllint --xpath '" + xpath + "' " + file.Quoted() + " 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

/// The answers to several XPath expressions over the bytes in one xmllint run, in their order.
/// Each expression must give a string, a number or a boolean (count(), string(), name(), ...): they
/// are joined into one concat() and split at a separator no answer holds.
inline std::vector<std::string> XmlLintXPathEach(std::string_view bytes, std::span<const std::string> xpaths) {
    static constexpr std::string_view separator = "#|#";
    std::string joined = "concat(\"\"";
    for (const std::string& xpath : xpaths)
        joined += ", " + xpath + ", \"" + std::string(separator) + "\"";
    joined += ")";
    const std::string out = XmlLintXPath(bytes, joined);
    std::vector<std::string> answers;
    std::size_t start = 0;
    for (std::size_t at; answers.size() < xpaths.size() && (at = out.find(separator, start)) != std::string::npos;
         start = at + separator.size())
        answers.push_back(out.substr(start, at - start));
    if (answers.size() < xpaths.size()) // xmllint's complaint, for each answer it did not give
        answers.resize(xpaths.size(), out);
    return answers;
}

} // namespace vgl::test
