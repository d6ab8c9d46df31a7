// The recipe for many listings in one go, which the README and the man page
// show alike, taken from both as they stand and run with the built mkmid: a
// listing that is not converted is named with mkmid's message about it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "listing_support.h"
#include "smf_checker.h"
#include "test_util.h"

namespace mkmid {
namespace {

const std::string kRecipeStart = "printf '%s\\n' *.txt | xargs";

// The recipe's lines, without the README's indentation: from the line that
// starts it to the blank line behind it; empty when the README has none.
std::string recipeInReadme() {
    std::istringstream readme(
        test::readFile(std::string(MKMID_SOURCE_DIR) + "/README.md").value_or(""));
    const std::string indent = "    ";
    std::string recipe;
    std::string line;
    while (std::getline(readme, line)) {
        if (recipe.empty() && line.rfind(indent + kRecipeStart, 0) != 0) {
            continue;
        }
        if (line.rfind(indent, 0) != 0) {
            break;
        }
        recipe += line.substr(indent.size()) + "\n";
    }
    return recipe;
}

// The recipe in the built man page, as a reader copies it: the lines of its
// example from the one that starts it to the example's end, with the
// page's escapes for a backslash and a minus read back.
std::string recipeInManPage() {
    std::istringstream page(test::readFile(MKMID_MAN_PAGE).value_or(""));
    std::string recipe;
    std::string line;
    while (std::getline(page, line)) {
        line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        line = std::regex_replace(line, std::regex(R"(\\e)"), "\\");
        if (recipe.empty() && line.rfind(kRecipeStart, 0) != 0) {
            continue;
        }
        if (line == ".EE") {
            break;
        }
        recipe += line + "\n";
    }
    return recipe;
}

TEST(BatchRecipe, TheReadmeAndTheManPageShowOneRecipe) {
    std::string readme = recipeInReadme();
    ASSERT_NE(readme, "") << "no batch recipe in the README";
    EXPECT_EQ(recipeInManPage(), readme);
}

TEST(BatchRecipe, NamesEachListingNotConvertedWithItsMessage) {
    std::string recipe = recipeInReadme();
    ASSERT_NE(recipe, "") << "no batch recipe in the README";
    test::TempDir dir;
    std::ofstream(dir.file("good.txt"), std::ios::binary) << test::kSong;
    std::ofstream(dir.file("empty.txt"), std::ios::binary) << "; no event lines\r\n";
    std::ofstream(dir.file("folder.txt"), std::ios::binary) << test::kSong;
    // A channel the check reports on, which --strict refuses.
    std::vector<std::string> lines = test::songLines();
    lines.push_back(test::eventLine(300, 17, "pgm       3"));
    std::ofstream(dir.file("reported.txt"), std::ios::binary) << test::joinedLines(lines);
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
              "reported.txt: not converted: reported.mid not written: 1 report (--strict)\n"
              "exit 123\n");
    std::string written = test::readFile(dir.path / "good.mid").value_or("");
    EXPECT_EQ(test::checkSmf({written.begin(), written.end()}).error, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "reported.mid"));
}

}  // namespace
}  // namespace mkmid
