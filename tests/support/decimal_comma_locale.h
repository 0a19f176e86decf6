#pragma once
// A decimal-comma locale for a test's duration, to show that written numbers and dates do not
// take the process's separators.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>

namespace vgl::test {

/// A decimal comma for C++ streams.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

/// Makes a decimal-comma C++ locale global and a German locale the process's C locale while it
/// lives. When the system has no German locale it is compiled into `folder` under the temporary
/// folder (one of each test program's own, so that programs running side by side do not write
/// into one another's).
class DecimalCommaLocale {
public:
    explicit DecimalCommaLocale(const char* folder) {
        fOldCpp = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
        fOldC = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            const auto dir = std::filesystem::temp_directory_path() / folder;
            std::filesystem::create_directories(dir);
            const std::string command =
                "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
            if (std::filesystem::exists(dir / "de_DE.UTF-8" / "LC_NUMERIC") || std::system(command.c_str()) == 0) {
                setenv("LOCPATH", dir.c_str(), 1);
                fCActive = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
            }
        } else {
            fCActive = true;
        }
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, fOldC.c_str());
        std::locale::global(fOldCpp);
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    /// True when the German C locale is in force (it may be missing and not compilable).
    bool CActive() const { return fCActive; }

private:
    std::locale fOldCpp;
    std::string fOldC;
    bool fCActive = false;
};

} // namespace vgl::test
