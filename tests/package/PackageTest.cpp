/*
 * Builds the Debian package once for the whole suite with cpack, unpacks it with dpkg-deb -x into
 * a root folder, and checks it from there. The results of both commands are kept in static
 * members, so SetUp can stop every case when either command failed. The cases check the installed
 * files, the package's control fields, the programs' version output, and a real conversion by the
 * unpacked command-line program.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::ProgramResult;
using testing::RunProgram;

// The package as `cpack -G DEB` makes it from this build, unpacked by `dpkg-deb -x`: made once for all the
// cases here, as making it takes seconds.
class UnpackedPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<testing::TempFolder>();
    made_ = RunProgram(TARVEL_CPACK, {"-G", "DEB", "--config", TARVEL_CPACK_CONFIG, "-B", folder_->Path()});
    // Unpacking runs only when cpack succeeded. If it failed, SetUp's first assertion reports
    // cpack's own output and errors.
    if (made_.exitCode == 0) unpacked_ = RunProgram(TARVEL_DPKG_DEB, {"-x", PackageFile(), Root()});
  }

  static void TearDownTestSuite() { folder_.reset(); }

  void SetUp() override {
    // A failed assertion in SetUp stops the case before its body runs.
    ASSERT_EQ(made_.exitCode, 0) << made_.output << made_.errors;
    ASSERT_EQ(unpacked_.exitCode, 0) << unpacked_.errors;
  }

  static std::string PackageFile() { return *folder_ / TARVEL_PACKAGE_FILE; }
  static std::string Root() { return *folder_ / "root"; }

 private:
  static std::unique_ptr<testing::TempFolder> folder_;
  static ProgramResult made_;
  static ProgramResult unpacked_;
};

std::unique_ptr<testing::TempFolder> UnpackedPackage::folder_;
ProgramResult UnpackedPackage::made_;
ProgramResult UnpackedPackage::unpacked_;

TEST_F(UnpackedPackage, HoldsBothProgramsTheDesktopEntryTheIconsAndTheManualPages) {
  for (const char* path :
       {"/usr/bin/tarvel", "/usr/bin/tarvel-cli", "/usr/share/applications/tarvel.desktop",
        "/usr/share/icons/hicolor/16x16/apps/tarvel.png", "/usr/share/icons/hicolor/256x256/apps/tarvel.png",
        "/usr/share/icons/hicolor/scalable/apps/tarvel.svg", "/usr/share/man/man1/tarvel.1.gz",
        "/usr/share/man/man1/tarvel-cli.1.gz"}) {
    EXPECT_TRUE(testing::FileExists(Root() + path)) << path;
  }
}

TEST_F(UnpackedPackage, NamesItsVersionSectionMaintainerAndTheLibrariesItNeeds) {
  ProgramResult fields =
      RunProgram(TARVEL_DPKG_DEB, {"--field", PackageFile(), "Package", "Version", "Section", "Maintainer"});
  ASSERT_EQ(fields.exitCode, 0) << fields.errors;
  // rfind at position 0 tests only for a prefix, so any Maintainer value is accepted after the
  // fixed fields.
  EXPECT_EQ(
      fields.output.rfind("Package: tarvel\nVersion: " TARVEL_VERSION "\nSection: sound\nMaintainer: ", 0),
      0u)
      << fields.output;

  // Found by dpkg-shlibdeps from the programs themselves: the C library and Qt's widgets at least.
  ProgramResult depends = RunProgram(TARVEL_DPKG_DEB, {"--field", PackageFile(), "Depends"});
  ASSERT_EQ(depends.exitCode, 0) << depends.errors;
  // The trailing space requires more text after each name, so a longer package name that starts
  // with one of these names cannot satisfy the check.
  for (const char* library : {"libc6 ", "libstdc++6 ", "libqt6widgets6 "}) {
    EXPECT_NE(depends.output.find(library), std::string::npos) << library << " in " << depends.output;
  }
}

TEST_F(UnpackedPackage, ProgramsPrintTheProjectVersion) {
  for (const char* program : {"tarvel-cli", "tarvel"}) {
    ProgramResult result = RunProgram(Root() + "/usr/bin/" + program, {"--version"});
    EXPECT_EQ(result.exitCode, 0) << program << ": " << result.errors;
    EXPECT_EQ(result.output, std::string(program) + " " TARVEL_VERSION "\n");
  }
}

TEST_F(UnpackedPackage, CommandLineProgramConvertsAFile) {
  testing::TempFolder work;
  testing::WriteFile(work / "a.wav", testing::MakeTrimmableWav(10, 5, 20));
  // The program runs inside the work folder with a relative name and writes its result next to the
  // source.
  ProgramResult result = RunProgram(Root() + "/usr/bin/tarvel-cli", {"a.wav"}, work.Path());
  EXPECT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output,
            "'a.wav': Stereo samples removed: 10 (leading), 20 (trailing)\n"
            "'a.wav': New file is '_a.wav'\n");
  // Removing 10 leading and 20 trailing frames, the counts printed above, leaves just the 5 frames
  // of sound.
  EXPECT_EQ(testing::ReadFile(work / "_a.wav"), testing::MakeTrimmableWav(0, 5, 0));
}

}  // namespace
}  // namespace tarvel
