#pragma once
// Where a test or benchmark finds the checkout and its own data folder. The values are defined in
// one small source that the build generates for each program, so that no other compilation carries
// an absolute path: the compiler cache then serves a clone in another folder from the same entries.
// The build includes this header in every test and benchmark source.

namespace vgl::test {

/// The checkout's root, without a trailing "/".
extern const char* const kSourceDir;
/// The data folder beside the test's sources (tests/<folder>/data); the checkout's root for a
/// benchmark.
extern const char* const kTestDataDir;

} // namespace vgl::test

#define VGL_SOURCE_DIR (::vgl::test::kSourceDir)
#define VGL_TEST_DATA_DIR (::vgl::test::kTestDataDir)
