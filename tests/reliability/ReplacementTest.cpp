#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BatchConversion.h"
#include "HostileUser.h"
#include "ProgramRun.h"
#include "Recording.h"
#include "ScriptedWindow.h"
#include "SmallFileSystem.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::EntryState;
using testing::FileHolding;
using testing::Recording;
using testing::StateOf;

const Recording A{"a.wav", 10, 300, 20};
const Recording Newer{"a.wav", 3, 500, 4};

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Another program's change to the source between the copy and the placement, where the batch's last look
// at the source comes: the batch must not put the trim of the old file in place of the new one.
struct Update {
  const char* name;
  std::function<testing::Bytes(const std::string& source)> make;  // returns what the source then holds
};

const Update Updates[] = {
    {"ANewerFileRenamedIntoPlace",
     [](const std::string& source) {
       testing::WriteFile(source + ".new", Newer.Original());
       std::rename((source + ".new").c_str(), source.c_str());
       return Newer.Original();
     }},
    {"BytesAppended",
     [](const std::string& source) {
       testing::Bytes bytes = A.Original();
       bytes.insert(bytes.end(), {1, 2, 3, 4});
       testing::WriteFile(source, bytes);
       return bytes;
     }},
};

class LostUpdate : public ::testing::TestWithParam<Update> {};

TEST_P(LostUpdate, RejectsTheFileAndKeepsTheUpdate) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "a.wav", A.Original());
  testing::ScriptedWindow window;
  window.files = {{folder / "a.wav"}};
  window.createNewFiles = false;
  testing::Bytes updated;
  BatchOptions options;
  options.beforeReplacing = [&] { updated = GetParam().make(folder / "a.wav"); };
  BatchOutcome outcome = RunBatch(window, options);
  EXPECT_EQ(outcome.rejected, 1);
  EXPECT_EQ(outcome.converted, 0);
  EXPECT_EQ(window.log, std::vector<std::string>{"'a.wav': Changed while it was being converted"});
  EXPECT_EQ(StateOf(folder / "a.wav"), FileHolding(updated));
  EXPECT_EQ(StateOf(folder / "TEMPWAV1.WAV"), EntryState{});
}

// Given through a link, the batch looks at the file that the link led to, which it read and replaces.
TEST_P(LostUpdate, ThroughALinkIsSeenAtTheLinkedFile) {
  testing::TempFolder folder;
  ASSERT_EQ(::mkdir((folder / "takes").c_str(), 0755), 0);
  testing::WriteFile(folder / "takes/a.wav", A.Original());
  ASSERT_EQ(::symlink("takes/a.wav", (folder / "a.wav").c_str()), 0);
  testing::ScriptedWindow window;
  window.files = {{folder / "a.wav"}};
  window.createNewFiles = false;
  testing::Bytes updated;
  BatchOptions options;
  options.beforeReplacing = [&] { updated = GetParam().make(folder / "takes/a.wav"); };
  BatchOutcome outcome = RunBatch(window, options);
  EXPECT_EQ(outcome.rejected, 1);
  EXPECT_EQ(window.log, std::vector<std::string>{"'a.wav': Changed while it was being converted"});
  EXPECT_EQ(StateOf(folder / "takes/a.wav"), FileHolding(updated));
  EXPECT_EQ(StateOf(folder / "a.wav"),
            (EntryState{EntryState::Kind::Link,
                        testing::Bytes{'t', 'a', 'k', 'e', 's', '/', 'a', '.', 'w', 'a', 'v'}}));
  EXPECT_EQ(StateOf(folder / "takes/TEMPWAV1.WAV"), EntryState{});
}

// The folder that a link leads to is held for its file alone; the file after it, beside the link, is
// replaced in its own folder as any other.
TEST(Replacement, ThroughALinkIntoAnotherFolderThenBesideTheLink) {
  testing::TempFolder folder;
  ASSERT_EQ(::mkdir((folder / "takes").c_str(), 0755), 0);
  testing::WriteFile(folder / "takes/a.wav", A.Original());
  ASSERT_EQ(::symlink("takes/a.wav", (folder / "a.wav").c_str()), 0);
  testing::WriteFile(folder / "b.wav", Newer.Original());
  testing::ScriptedWindow window;
  window.files = {{folder / "a.wav", folder / "b.wav"}};
  window.createNewFiles = false;
  BatchOutcome outcome = RunBatch(window);
  EXPECT_EQ(outcome.converted, 2) << ::testing::PrintToString(window.log);
  EXPECT_EQ(StateOf(folder / "takes/a.wav"), FileHolding(A.Trimmed()));
  EXPECT_EQ(StateOf(folder / "a.wav").kind, EntryState::Kind::Link);
  EXPECT_EQ(StateOf(folder / "b.wav"), FileHolding(Newer.Trimmed()));
}

// A link that a walk meets may lead anywhere, and anyone who may write to the walked folder may have put
// it there: the file it leads to is not replaced, and the link stays.
TEST(Replacement, OfALinkFoundByAWalkIsRejected) {
  testing::TempFolder folder;
  testing::TempFolder elsewhere;
  testing::WriteFile(elsewhere / "a.wav", A.Original());
  ASSERT_EQ(::symlink((elsewhere / "a.wav").c_str(), (folder / "a.wav").c_str()), 0);
  testing::ScriptedWindow window;
  window.files = {{folder.Path()}};
  window.createNewFiles = false;
  BatchOutcome outcome = RunBatch(window);
  EXPECT_EQ(outcome.rejected, 1);
  EXPECT_EQ(window.log, std::vector<std::string>{
                            "'a.wav': Is a link; a file found in a folder is not replaced through a link"});
  EXPECT_EQ(StateOf(elsewhere / "a.wav"), FileHolding(A.Original()));
  EXPECT_EQ(StateOf(folder / "a.wav").kind, EntryState::Kind::Link);
}

INSTANTIATE_TEST_SUITE_P(Batch, LostUpdate, ::testing::ValuesIn(Updates),
                         [](const ::testing::TestParamInfo<Update>& info) { return info.param.name; });

// A file of two names is not replaced: the other name would keep the untrimmed audio.
TEST(Replacement, OfAFileWithAnotherHardLinkIsRejected) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "a.wav", A.Original());
  ASSERT_EQ(::link((folder / "a.wav").c_str(), (folder / "h.wav").c_str()), 0);
  testing::ScriptedWindow window;
  window.files = {{folder / "a.wav"}};
  window.createNewFiles = false;
  BatchOutcome outcome = RunBatch(window);
  EXPECT_EQ(outcome.rejected, 1);
  EXPECT_EQ(window.log, std::vector<std::string>{
                            "'a.wav': Has 2 hard links; replacing it would leave the others untrimmed"});
  EXPECT_EQ(StateOf(folder / "a.wav"), FileHolding(A.Original()));
  EXPECT_EQ(StateOf(folder / "h.wav"), FileHolding(A.Original()));
  EXPECT_EQ(StateOf(folder / "TEMPWAV1.WAV"), EntryState{});
}

// A new result has its source's permission bits without setuid, setgid and sticky, as the umask leaves
// them; a replacement keeps the source's.
TEST(NewResult, IsAsPrivateAsItsSource) {
  testing::TempFolder folder;
  mode_t umask = ::umask(022);
  for (unsigned mode : {0600u, 0640u, 04751u, 01777u}) {
    SCOPED_TRACE(mode);
    testing::WriteFile(folder / "a.wav", A.Original());
    ASSERT_EQ(::chmod((folder / "a.wav").c_str(), mode), 0);
    testing::ScriptedWindow window;
    window.files = {{folder / "a.wav"}};
    RunBatch(window);
    EXPECT_EQ(StateOf(folder / "_a.wav"), FileHolding(A.Trimmed()));
    EXPECT_EQ(ModeOf(folder / "_a.wav"), mode & 0777 & ~0022u);
    ::unlink((folder / "_a.wav").c_str());
    ::unlink((folder / "a.wav").c_str());
  }
  ::umask(umask);
}

// What a file is besides its bytes: what a replacement must keep. The times and the inode are not, since
// the result is a new file written now.
struct Metadata {
  uid_t owner = 0;
  gid_t group = 0;
  unsigned mode = 0;
  std::map<std::string, std::string> attributes;  // every extended attribute, the ACL among them

  bool operator==(const Metadata&) const = default;
};

void PrintTo(const Metadata& metadata, std::ostream* out) {
  *out << metadata.owner << ":" << metadata.group << " mode " << std::oct << metadata.mode << std::dec;
  for (const auto& [name, value] : metadata.attributes) *out << " " << name << "(" << value.size() << ")";
}

Metadata MetadataOf(const std::string& path) {
  Metadata metadata;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return metadata;
  metadata.owner = status.st_uid;
  metadata.group = status.st_gid;
  metadata.mode = status.st_mode & 07777;
  std::string names(4096, '\0');
  ssize_t length = ::listxattr(path.c_str(), names.data(), names.size());
  for (std::size_t start = 0; length > 0 && start < static_cast<std::size_t>(length);) {
    std::string name(names.c_str() + start);
    start += name.size() + 1;
    std::string value(4096, '\0');
    ssize_t size = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    metadata.attributes[name] = value.substr(0, static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
  }
  return metadata;
}

// An access ACL as the kernel stores it: a version, then entries of a tag, permissions and an id, in the
// order of their tags. This one lets the user `reader` read, beside the owner, group and others.
std::string AclLettingRead(uid_t reader) {
  constexpr std::uint32_t Version = 2;
  constexpr std::uint32_t NoId = 0xffffffff;
  struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  };
  const Entry entries[] = {
      {0x01, 6, NoId}, {0x02, 4, reader}, {0x04, 4, NoId}, {0x10, 4, NoId}, {0x20, 0, NoId}};
  std::string acl(reinterpret_cast<const char*>(&Version), sizeof Version);
  for (const Entry& entry : entries) acl.append(reinterpret_cast<const char*>(&entry), sizeof entry);
  return acl;
}

bool SetAttribute(const std::string& path, const std::string& name, const std::string& value) {
  return ::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// How a source comes to be something that a plain copy would lose, made as root for another user's file.
// `prepare` makes it in `folder` and returns the name that the batch is given; the file that name leads to
// must be trimmed in place, keeping all it was, or, where `rejected`, be left as it was.
struct Kept {
  const char* name;
  std::function<std::string(const std::string& folder, const testing::HostileUser& user)> prepare;
  bool rejected = false;
};

std::string WriteSource(const std::string& path, unsigned mode, const testing::HostileUser& user) {
  testing::WriteFile(path, A.Original());
  if (::chown(path.c_str(), user.Uid(), user.Gid()) != 0 || ::chmod(path.c_str(), mode) != 0) return "";
  return path;
}

const Kept KeptCases[] = {
    {"OwnerAndGroup",
     [](const std::string& folder, const testing::HostileUser& user) {
       return WriteSource(folder + "/a.wav", 0640, user);
     }},
    {"SetuidWithItsOwner",
     [](const std::string& folder, const testing::HostileUser& user) {
       return WriteSource(folder + "/a.wav", 06751, user);
     }},
    {"UserAttribute",
     [](const std::string& folder, const testing::HostileUser& user) {
       std::string path = WriteSource(folder + "/a.wav", 0600, user);
       return SetAttribute(path, "user.take", "3, second mic") && SetAttribute(path, "user.empty", "") ? path
                                                                                                       : "";
     }},
    {"Acl",
     [](const std::string& folder, const testing::HostileUser& user) {
       std::string path = WriteSource(folder + "/a.wav", 0640, user);
       return SetAttribute(path, "system.posix_acl_access", AclLettingRead(user.Uid() + 1)) ? path : "";
     }},
    {"AHardLink",
     [](const std::string& folder, const testing::HostileUser& user) {
       std::string path = WriteSource(folder + "/a.wav", 0644, user);
       return ::link(path.c_str(), (folder + "/other.wav").c_str()) == 0 ? path : "";
     },
     true},
    {"ASymbolicLink",
     [](const std::string& folder, const testing::HostileUser& user) {
       std::string target = folder + "/takes/a.wav";
       if (::mkdir((folder + "/takes").c_str(), 0755) != 0) return std::string();
       std::string path = WriteSource(target, 04750, user);
       return SetAttribute(path, "user.take", "1") &&
                      ::symlink("takes/a.wav", (folder + "/link.wav").c_str()) == 0
                  ? folder + "/link.wav"
                  : "";
     }},
    {"ASymbolicLinkToAFileOfTwoNames",
     [](const std::string& folder, const testing::HostileUser& user) {
       std::string path = WriteSource(folder + "/a.wav", 0644, user);
       return ::link(path.c_str(), (folder + "/other.wav").c_str()) == 0 &&
                      ::symlink("a.wav", (folder + "/link.wav").c_str()) == 0
                  ? folder + "/link.wav"
                  : "";
     },
     true},
};

void PrintTo(const Kept& kept, std::ostream* out) { *out << kept.name; }

class ReplacementKeeps : public ::testing::TestWithParam<Kept> {};

// As root, who may give a file to anyone: the replaced file is all that it was, its audio trimmed, and a
// link stays a link to it.
TEST_P(ReplacementKeeps, WhatTheFileWas) {
  testing::HostileUser user;
  if (!user.Exists()) GTEST_SKIP() << "giving a file to another user needs root";
  testing::TempFolder folder;
  std::string named = GetParam().prepare(folder.Path(), user);
  ASSERT_FALSE(named.empty());
  EntryState nameBefore = StateOf(named);
  Metadata before = MetadataOf(named);
  ASSERT_EQ(before.owner, user.Uid());

  testing::ScriptedWindow window;
  window.files = {{named}};
  window.createNewFiles = false;
  BatchOutcome outcome = RunBatch(window);
  EXPECT_EQ(outcome.rejected, GetParam().rejected ? 1 : 0) << ::testing::PrintToString(window.log);
  EXPECT_EQ(MetadataOf(named), before);
  EXPECT_EQ(window.warnings, std::vector<std::string>{});
  struct stat status {};
  ASSERT_EQ(::stat(named.c_str(), &status), 0);
  EXPECT_EQ(testing::ReadFile(named), GetParam().rejected ? A.Original() : A.Trimmed());
  if (nameBefore.kind == EntryState::Kind::Link) {
    EXPECT_EQ(StateOf(named), nameBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, ReplacementKeeps, ::testing::ValuesIn(KeptCases),
                         [](const ::testing::TestParamInfo<Kept>& info) { return info.param.name; });

// A user who may not give files away replaces another user's setuid file in a folder they may write to:
// the result is theirs, and so loses setuid and setgid, as `cp -p` leaves it, but keeps its other bits and
// its attributes.
TEST(Replacement, ByAnotherUserDropsSetuidWithTheOwner) {
  testing::HostileUser user;
  if (!user.Exists()) GTEST_SKIP() << "making a user needs root";
  testing::TempFolder folder;
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  std::string shared = folder / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  std::string source = shared + "/a.wav";
  testing::WriteFile(source, A.Original());
  ASSERT_EQ(::chmod(source.c_str(), 06755), 0);
  ASSERT_TRUE(SetAttribute(source, "user.take", "7"));
  Metadata before = MetadataOf(source);

  ASSERT_TRUE(user.Do([&] {
    testing::ScriptedWindow window;
    window.files = {{source}};
    window.createNewFiles = false;
    return RunBatch(window).converted == 1 && window.warnings.empty();
  }));
  Metadata expected = before;
  expected.owner = user.Uid();
  expected.group = user.Gid();
  expected.mode = before.mode & ~06000u;
  EXPECT_EQ(MetadataOf(source), expected);
  EXPECT_EQ(StateOf(source), FileHolding(A.Trimmed()));
}

// A tmpfs whose room for attributes the source's own fills, so that the result's copy of it is refused,
// mounted for as long as it lives. Ready() tells whether this machine can make one, and why not.
class AttributeRoomFilled {
 public:
  AttributeRoomFilled() {
    // Room for four files' inodes and attributes together: the root, the source and its attribute, and
    // the working file, with none left for the copy of the attribute.
    if (!small_.Mounted()) {
      why_ = "mounting a file system needs root";
      return;
    }
    testing::WriteFile(Source(), A.Original());
    if (!SetAttribute(Source(), "user.note", Note)) {
      why_ = "this kernel's tmpfs has no user attributes";
      return;
    }
    testing::WriteFile(folder_ / "probe", {});
    bool refused = !SetAttribute(folder_ / "probe", "user.note", Note) && errno == ENOSPC;
    ::unlink((folder_ / "probe").c_str());
    if (!refused) why_ = "this kernel's tmpfs does not bound the room of attributes";
  }

  const std::string& WhyNot() const { return why_; }
  std::string Folder() const { return folder_.Path(); }
  std::string Source() const { return folder_ / "a.wav"; }

 private:
  const std::string Note = std::string(900, 'n');
  testing::TempFolder folder_;
  testing::SmallFileSystem small_{folder_.Path(), 1 << 20, "nr_inodes=4"};
  std::string why_;
};

const std::string RefusedNoteLine =
    "'a.wav': Replaced without its extended attribute user.note (" + std::string(std::strerror(ENOSPC)) + ")";

void ExpectReplacedWithoutTheNote(const AttributeRoomFilled& room) {
  EXPECT_EQ(StateOf(room.Source()), FileHolding(A.Trimmed()));
  EXPECT_EQ(MetadataOf(room.Source()).attributes.count("user.note"), 0u);
  EXPECT_EQ(StateOf(room.Folder() + "/TEMPWAV1.WAV"), EntryState{});
}

// The file is still replaced, and one line on the side names what it lost: not a log line.
TEST(Replacement, WhoseAttributeIsRefusedGoesOnAndSaysSo) {
  AttributeRoomFilled room;
  if (!room.WhyNot().empty()) GTEST_SKIP() << room.WhyNot();
  testing::ScriptedWindow window;
  window.files = {{room.Source()}};
  window.createNewFiles = false;
  BatchOutcome outcome = RunBatch(window);
  EXPECT_EQ(outcome.converted, 1);
  EXPECT_EQ(window.log, A.LogLines("a.wav"));
  EXPECT_EQ(window.warnings, std::vector<std::string>{RefusedNoteLine});
  ExpectReplacedWithoutTheNote(room);
}

// The command line prints that line on standard error, and the file counts as converted.
TEST(Replacement, WhoseAttributeIsRefusedIsToldOnStandardError) {
  AttributeRoomFilled room;
  if (!room.WhyNot().empty()) GTEST_SKIP() << room.WhyNot();
  testing::ProgramResult result = testing::RunProgram(TARVEL_CLI, {"-r", "a.wav"}, room.Folder());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.errors, "tarvel-cli: " + RefusedNoteLine + "\n");
  std::string log;
  for (const std::string& line : A.LogLines("a.wav")) log += line + "\n";
  EXPECT_EQ(result.output, log);
  ExpectReplacedWithoutTheNote(room);
}

}  // namespace
}  // namespace tarvel
