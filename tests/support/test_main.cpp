// The main of every test program: gtest's, and a server of the program's tests when ctest's
// launcher starts it so (tests/support/test_server.h).

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <gtest/gtest.h>

#include "tests/support/sanitizers.h"
#include "tests/support/test_server.h"

#if !VGL_TEST_SANITIZED
// gtest's registry in few pages. A served test's process is a fork of the server, and every page
// it writes is copied for it; choosing its test writes a flag in every test's and every suite's
// object, which the registration scattered over the heap between the strings and factories made
// with them (some 300 pages for a thousand tests). Objects of those two sizes made before main
// has registered every test come from one region of their own instead, where they lie side by
// side, and stay there until the process ends. (A sanitizer's own operator new stays in place.)
namespace {

constinit bool Registering = true;
constinit std::uintptr_t RegistryStart = 0, RegistryNext = 0, RegistryEnd = 0;
constexpr std::size_t kRegistryBytes = std::size_t(16) << 20; // reserved; pages come as used

void* FromTheRegistry(std::size_t size) {
    if (size != sizeof(testing::TestInfo) && size != sizeof(testing::TestSuite))
        return nullptr;
    if (RegistryStart == 0) {
        void* region =
            ::mmap(nullptr, kRegistryBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region == MAP_FAILED) {
            Registering = false;
            return nullptr;
        }
        RegistryStart = RegistryNext = reinterpret_cast<std::uintptr_t>(region);
        RegistryEnd = RegistryStart + kRegistryBytes;
    }
    const std::size_t rounded = (size + 15) & ~std::size_t(15);
    if (RegistryEnd - RegistryNext < rounded)
        return nullptr;
    const std::uintptr_t at = RegistryNext;
    RegistryNext += rounded;
    return reinterpret_cast<void*>(at);
}

} // namespace

void* operator new(std::size_t size) {
    // Only static initialisers and main run while registering: one thread.
    if (Registering)
        if (void* block = FromTheRegistry(size))
            return block;
    for (;;) {
        if (void* block = std::malloc(size == 0 ? 1 : size))
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* block) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    if (at >= RegistryStart && at < RegistryEnd)
        return; // the region lasts as long as the process
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    ::operator delete(block);
}

static void EndRegistering() {
    Registering = false;
}

// In a served test's process, before gtest chooses its test: choosing it writes to every page of
// the registry, which this process still shares with the server, and each first write to one
// stops the process to copy that page. Asking for them all at once copies them in one call instead
// (MADV_POPULATE_WRITE; a kernel before 5.14 refuses it, and C library headers older than it do
// not name it: then they are copied as they are written).
static void OwnTheRegistry() {
#ifdef MADV_POPULATE_WRITE
    if (RegistryStart == 0)
        return;
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t end = (RegistryNext + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(RegistryStart), end - RegistryStart, MADV_POPULATE_WRITE);
#endif
}
#else
static void EndRegistering() {}
static void OwnTheRegistry() {}
#endif

int main(int argc, char** argv) {
    vgl::test::TakeEndMark();
    const char* serve = nullptr;
    const std::size_t optionLength = sizeof vgl::test::kServeTestsOption - 1;
    if (argc >= 2 && std::strncmp(argv[1], vgl::test::kServeTestsOption, optionLength) == 0) {
        serve = argv[1] + optionLength;
        // What the launcher added for the server's start alone (tests/support/test_launcher.cpp).
        if (std::getenv("VGL_TEST_SERVER_BIND_NOW")) {
            ::unsetenv("LD_BIND_NOW");
            ::unsetenv("VGL_TEST_SERVER_BIND_NOW");
        }
        // The option is the server's alone: neither gtest nor a test that runs the program again
        // (a death test) sees it.
        for (int i = 1; i < argc; ++i)
            argv[i] = argv[i + 1];
        --argc;
    }
    testing::InitGoogleTest(&argc, argv);
    EndRegistering();
    if (serve) {
        const int served = vgl::test::ServeTests(serve);
        if (served != vgl::test::kRunTheTest)
            return served;
        OwnTheRegistry();
        vgl::test::EndTheTest(RUN_ALL_TESTS());
    }
    const int result = RUN_ALL_TESTS();
    vgl::test::MarkTheEnd();
    return result;
}
