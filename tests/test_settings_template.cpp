// `quolin init`, `quolin -h` and the parameters.in writer: what is written reads back as
// the settings it was written from, and an existing settings file is never replaced.
#include <gtest/gtest.h>

#include "command_line.hpp"
#include "io/settings.hpp"
#include "io/settings_template.hpp"
#include "run_failure.hpp"
#include "temp_folder.hpp"

namespace quolin {
namespace {

using test::run_command;
using test::TempFolder;

Settings read_back(const TempFolder& folder) {
  test::WorkingFolder working(folder.path());
  return read_settings();
}

void expect_same_settings(const Settings& read, const Settings& written) {
  EXPECT_EQ(read.peak_list, written.peak_list);
  EXPECT_EQ(read.prefix, written.prefix);
  EXPECT_EQ(read.frames.first, written.frames.first);
  EXPECT_EQ(read.frames.last, written.frames.last);
  EXPECT_EQ(read.frames.step, written.frames.step);
  EXPECT_EQ(read.shell_terms, written.shell_terms);
  EXPECT_EQ(read.core_terms, written.core_terms);
  EXPECT_EQ(read.start_shell_index, written.start_shell_index);
  EXPECT_EQ(read.start_core_index, written.start_core_index);
  EXPECT_EQ(read.ratios.first, written.ratios.first);
  EXPECT_EQ(read.ratios.last, written.ratios.last);
  EXPECT_EQ(read.ratios.step, written.ratios.step);
}

TEST(Init, WritesATemplateThatReadsBackAsAWaterDroplet) {
  TempFolder folder;
  const auto run = run_command(folder.path(), {"init"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("Written parameters.in for a homogeneous water droplet", 0), 0u) << run.out;
  EXPECT_EQ(folder.files(), std::set<std::string>{"parameters.in"});
  const Settings read = read_back(folder);
  expect_same_settings(read, water_droplet_settings());
  EXPECT_EQ(read.start_core_index, 1.333);
  EXPECT_EQ(read.ratios.count(), 1.0);
}

TEST(Init, LeavesAnExistingSettingsFileAsItWas) {
  TempFolder folder;
  folder.write("parameters.in", "my own settings\n");
  const auto run = run_command(folder.path(), {"init"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "quolin init: parameters.in exists and is left as it is; remove or rename it to write a new template\r\n");
  EXPECT_EQ(folder.read("parameters.in"), "my own settings\n");
  EXPECT_EQ(folder.files(), std::set<std::string>{"parameters.in"});  // no temporary file left
}

TEST(Init, RefusesAnArgumentAndWritesNothing) {
  TempFolder folder;
  const auto run = run_command(folder.path(), {"init", "water"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "quolin init: unknown argument 'water'; it takes none\nusage: quolin init\n");
  EXPECT_TRUE(folder.files().empty());
}

TEST(CommandLine, ShortHelpOptionIsTheLongOne) {
  TempFolder folder;
  for (const char* command : {"", "init", "assign", "merge"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> base;
    if (*command != '\0') base.push_back(command);
    std::vector<std::string> long_form = base, short_form = base;
    long_form.push_back("--help");
    short_form.push_back("-h");
    const auto long_run = run_command(folder.path(), long_form);
    const auto short_run = run_command(folder.path(), short_form);
    EXPECT_EQ(short_run.status, 0);
    EXPECT_EQ(short_run.err, "");
    EXPECT_NE(short_run.out.find("usage: quolin"), std::string::npos) << short_run.out;
    EXPECT_EQ(short_run.out, long_run.out);
  }
  EXPECT_TRUE(folder.files().empty());
}

// Names that the list-directed read would cut or misread unquoted come back whole.
TEST(SettingsFileText, ReadsBackAsTheSettingsItWasWrittenFrom) {
  struct Case {
    const char* what;
    std::string peak_list, prefix;
  };
  const Case cases[] = {
      {"plain names", "peaks.txt", "droplet"},
      {"a blank in the name", "my peaks.txt", "run 1"},
      {"a folder in the prefix", "peaks,v2.txt", "results/run1"},
      {"an apostrophe", "droplet's peaks.txt", "it's"},
      {"a quotation mark first", "\"peaks\".txt", "p;q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings settings = water_droplet_settings();
    settings.peak_list = c.peak_list;
    settings.prefix = c.prefix;
    settings.frames = FrameSelection{10, 1, -3};
    settings.shell_terms = 2;
    settings.core_terms = 3;
    settings.start_shell_index = 1.4589;
    settings.start_core_index = 0.1 + 1.2;  // not the shortest decimal of its neighbours
    settings.ratios = RatioGrid{0.5, 0.95, 0.01};
    TempFolder folder;
    ASSERT_TRUE(write_settings_file((folder.path() / "parameters.in").string(),
                                    settings_file_text(settings, "title", {"a remark"}), false));
    expect_same_settings(read_back(folder), settings);
  }
}

TEST(SettingsFileWriter, ReplacesOnlyWhenAsked) {
  TempFolder folder;
  const std::string file = (folder.path() / "parameters.in").string();
  folder.write("parameters.in", "before");
  EXPECT_FALSE(write_settings_file(file, "new", false));
  EXPECT_EQ(folder.read("parameters.in"), "before");
  EXPECT_TRUE(write_settings_file(file, "new", true));
  EXPECT_EQ(folder.read("parameters.in"), "new");
  EXPECT_EQ(folder.files(), std::set<std::string>{"parameters.in"});
}

TEST(SettingsFileWriter, FolderThatDoesNotExistIsAFailureNamingTheFile) {
  TempFolder folder;
  const std::string file = (folder.path() / "nosuch" / "parameters.in").string();
  try {
    write_settings_file(file, "text", false);
    ADD_FAILURE() << "written into a folder that does not exist";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.exit_status(), 2);
    EXPECT_EQ(failure.lines(), std::vector<std::string>{"Error in file '" + file +
                                                        "': cannot create a temporary file beside it: No such file "
                                                        "or directory"});
  }
  EXPECT_TRUE(folder.files().empty());
}

}  // namespace
}  // namespace quolin
