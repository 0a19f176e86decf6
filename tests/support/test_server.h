#pragma once
// A test program that starts once and runs each of its tests in a process of its own, forked from
// the started program: ctest runs every test as a process, and a test program's start (loading
// its libraries, its static initialisers, registering its tests) costs more CPU than most tests.
//
// tests/support/test_launcher.cpp is what ctest runs for each test. It finds (or starts) the
// program's server, keyed by the program file, the working folder and the whole environment, and
// hands it the test's arguments and its standard input, output and error; the server forks, the
// child runs the one test as `main` would, and the server sends back how the child ended, which
// the launcher ends with. Each test still starts from a program that has run nothing, with the
// environment and folder ctest gave it, and a crash or hang ends only its own process. Where
// anything of this cannot be had, the launcher runs the program itself, as ctest would.
//
// Wire: the launcher sends one SOCK_SEQPACKET message of kRequestMagic and the arguments, each
// ended by a zero byte, with descriptors 0, 1 and 2 and the test's end mark attached; the server
// answers with one message of the child's wait status (an int), or closes the connection without
// it when it could not run the test.
//
// The end mark: a test's process that ends with status 0 before gtest's summary (an exit in a
// test) has not run all it was asked to, yet its status says it passed. So the launcher hands
// every test a pipe, served or run as a program, and the test's process writes one byte to it once
// gtest has printed its summary (MarkTheEnd); a process that ends with 0 without having written it
// fails. The launcher reads the pipe only after the process ended, so a process the test started
// that still holds it changes nothing. Only the process that runs the tests marks: a death test's
// child, forked or run again, ends before the summary, and a program the test runs does not find
// the mark (TakeEndMark).

#include <string_view>

namespace vgl::test {

/// The program argument that makes a test program serve: `--serve-tests=<fd>:<socket path>`, where
/// <fd> is a pipe the server writes one byte to once it listens, and closes.
inline constexpr char kServeTestsOption[] = "--serve-tests=";
inline constexpr char kRequestMagic[] = "vgl-test-request-2";

/// How the launcher hands a test program it runs itself the end mark: `<fd>:<launcher's pid>`.
inline constexpr char kEndMarkVariable[] = "VGL_TEST_END_MARK";

/// The arguments a served test may have (what gtest_discover_tests gives each test); a test with
/// any other argument runs as a program of its own.
inline bool IsServableArgument(std::string_view argument) {
    return argument.starts_with("--gtest_filter=") || argument == "--gtest_also_run_disabled_tests";
}

/// Serves tests on the socket named by `spec` (what follows kServeTestsOption) until no test has
/// come for a while or SIGTERM arrives, and returns the server's exit status. In a forked child it
/// returns kRunTheTest instead, once the child has its test's descriptors and gtest flags: the
/// caller then runs the tests as a plain `main` would.
inline constexpr int kRunTheTest = -1;
int ServeTests(const char* spec);

/// Takes the end mark the launcher handed this program in kEndMarkVariable (a pipe, from the
/// process's parent) and takes the variable out of the environment, so that no program a test runs
/// finds it: only this process marks the end.
void TakeEndMark();

/// Marks that the tests ran to gtest's summary: the launcher then takes the process's status as
/// the verdict. Nothing without an end mark (a program run by hand or without the launcher).
void MarkTheEnd();

/// Ends a served test's process with `status` once its output is out, its end marked. Without a sanitizer the
/// program's static objects are not destroyed: every test would pay for tearing down what the
/// server built (the test registry, the class tables), copying each page it writes to. With a
/// sanitizer the process ends as any other, so that its checks at exit still run.
[[noreturn]] void EndTheTest(int status);

} // namespace vgl::test
