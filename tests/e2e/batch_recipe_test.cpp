// The README's recipe for many listings in one go, taken from the README as
// it stands and run with the built mkmid: a listing that is not converted
// is named with mkmid's message about it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "listing_support.h"
#include "smf_checker.h"
#include "test_util.h"

namespace mkmid {
namespace {

// The recipe's lines, without the README's indentation: from the line that
// starts it to the blank line behind it; empty when the README has none.
std::string recipeInReadme() {
    std::istringstream readme(
        test::readFile(std::string(MKMID_SOURCE_DIR) + "/README.md").value_or(""));
    const std::string indent = "    ";
    std::string recipe;
    std::string line;
    while (std::getline(readme, line)) {
        if (recipe.empty() && line.rfind(indent + "printf '%s\\n' *.txt | xargs", 0) != 0) {
            continue;
        }
        if (line.rfind(indent, 0) != 0) {
            break;
        }
        recipe += line.substr(indent.size()) + "\n";
    }
    return recipe;
}

TEST(BatchRecipe, NamesEachListingNotConvertedWithItsMessage) {
    std::string recipe = recipeInReadme();
    ASSERT_NE(recipe, "") << "no batch recipe in the README";
    test::TempDir dir;
    std::ofstream(dir.file("good.txt"), std::ios::binary) << test::kSong;
    std::ofstream(dir.file("empty.txt"), std::ios::binary) << "; no event lines\r\n";
    std::ofstream(dir.file("folder.txt"), std::ios::binary) << test::kSong;
    ASSERT_EQ(::mkdir(dir.file("folder.mid").c_str(), 0755), 0);  // an output that is a folder
    std::ofstream(dir.file("recipe.sh"), std::ios::binary) << recipe;
    std::string programs = std::filesystem::path(MKMID_BINARY).parent_path().string();
    test::CommandResult run = test::runCommand(
        "cd " + test::quoted(dir.path.string()) + " && PATH=" + test::quoted(programs) +
        ":\"$PATH\" timeout 60 sh recipe.sh >shown.out; status=$?; sort shown.out;"
        " echo \"exit $status\"");
    EXPECT_EQ(run.out,
              "empty.txt: not converted: *** No MIDI events to convert\n"
              "folder.txt: not converted: Error writing file\n"
              "exit 123\n");
    std::string written = test::readFile(dir.path / "good.mid").value_or("");
    EXPECT_EQ(test::checkSmf({written.begin(), written.end()}).error, "");
}

}  // namespace
}  // namespace mkmid
