// The host's file calls that the output relies on: space reserved without
// changing a file, the file-size limit seen before a write, and links that
// lead to a file not made yet.

#include "platform/os_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace mkmid::platform {
namespace {

TEST(HostOsCalls, ReservingSpaceLeavesTheFileAsItWasAndHeedsTheFileSizeLimit) {
    test::TempDir dir;
    std::string path = dir.file("earlier.mid");
    std::ofstream(path, std::ios::binary) << "earlier";
    test::ChildResult child = test::runInChild([&] {
        rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        OsCalls& os = hostOsCalls();
        int handle = os.openExisting(path);
        int within = os.reserveSpace(handle, 1024);
        int past = os.reserveSpace(handle, 1025);
        std::printf("%d %d %d", within, past, os.close(handle));
    });
    EXPECT_EQ(child.stdoutBytes, "0 " + std::to_string(-EFBIG) + " 0");
    EXPECT_EQ(test::readFile(path), "earlier");
}

TEST(HostOsCalls, ALinkResolvesToTheFileItNamesExistingOrNot) {
    test::TempDir dir;
    std::filesystem::path real = std::filesystem::canonical(dir.path);
    std::filesystem::create_directory(real / "sub");
    std::ofstream(real / "sub/there.mid") << "x";
    struct Case {
        const char* name;
        std::string link;
        std::string target;  // what the link holds
        std::string resolved;
    };
    const Case cases[] = {
        {"to an existing file", "a", "sub/there.mid", (real / "sub/there.mid").string()},
        {"dangling, in a folder", "b", "sub/new.mid", (real / "sub/new.mid").string()},
        {"dangling, absolute", "c", (real / "new.mid").string(), (real / "new.mid").string()},
        {"dangling, through another link", "d", "b", (real / "sub/new.mid").string()},
        {"dangling, from inside a folder", "sub/e", "../other.mid", (real / "other.mid").string()},
        {"into a missing folder", "f", "nowhere/new.mid", ""},
        {"a loop", "g", "g", ""},
    };
    for (const Case& c : cases) {
        std::filesystem::create_symlink(c.target, real / c.link);
    }
    for (const Case& c : cases) {
        EXPECT_EQ(hostOsCalls().resolvePath((real / c.link).string()), c.resolved) << c.name;
    }
}

// Where a file system can reserve only by writing, the file is lengthened
// with zeros; a write that fails or stores nothing, at the first block or a
// later one, leaves the file at its length and reports why.
TEST(HostOsCalls, ReservingByWritingAddsZerosOrLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::vector<test::Fault> faults;
        int result;
    };
    const Case cases[] = {
        {"every write works", {}, 0},
        {"the disk is full at the first block",
         {{.call = test::Call::writeAt, .error = -ENOSPC}},
         -ENOSPC},
        {"a quota is reached at a later block",
         {{.call = test::Call::writeAt, .nth = 2, .error = -EDQUOT}},
         -EDQUOT},
        {"a write stores nothing", {{.call = test::Call::writeAt, .nth = 2, .error = 0}}, -ENOSPC},
    };
    const std::size_t size = 10000;  // more than one block of zeros
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        std::string path = dir.file("earlier.mid");
        std::ofstream(path, std::ios::binary) << "earlier";
        test::CapturingOs os;
        os.faults = c.faults;
        int handle = os.openExisting(path);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(reserveByWriting(os, handle, size), c.result);
        EXPECT_EQ(os.close(handle), 0);
        std::string reserved = "earlier" + std::string(size - 7, '\0');
        EXPECT_EQ(test::readFile(path), c.result == 0 ? reserved : "earlier");
    }
}

}  // namespace
}  // namespace mkmid::platform
