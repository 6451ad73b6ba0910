// The mail composer: the attachment written into a private folder of its own, xdg-email run
// with an argument vector (a fake xdg-email on PATH records it), the finished step on the main
// queue, the mailto handler check, and the removal of old attachments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "platform/foundation/run_loop.h"
#include "platform/social/mail_composer.h"
#include "tests/support/fixtures.h"
#include "tests/support/private_desktop.h"
#include "tests/support/test_main.h"

namespace fs = std::filesystem;
using foundation::RunLoop;
using social::MailComposer;
using namespace std::chrono_literals;

namespace {

// Holds zero bytes, a CRLF and a byte above 0x7f, so a copy made as text or as a C string would
// show as a difference.
const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 1, 2, 3};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The permission bits of the path itself; lstat does not follow a link. A path that cannot be
// examined gives 0, which equals none of the modes expected below.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Sets a path's modification time `age` into the past, without following a link.
void age(const fs::path& p, std::chrono::seconds by) {
    auto when = std::chrono::system_clock::now() - by;
    // utimensat takes the access time and the modification time, in that order; both get the same
    // value in whole seconds.
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec =
        std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Gives each test its own folder tree, with a fake xdg-email that records its arguments there.
// present() drives the main loop until the composer reports back, and runs() then reads what the
// fake received. The cache folder is moved into the same tree, so attachments land under
// outgoing() and not in the user's cache.
class MailTest : public testing::Test {
  protected:
    void SetUp() override {
        root =
            rvtest::scratchDirectory(std::string("social_mail_") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
        records = root / "records";
        bin = root / "bin";
        fs::create_directories(records);
        // The fake mail client hand-off: one file per run holding its arguments, each ended by
        // a NUL, so that any byte of an argument shows.
        tools.emplace(bin);
        // The shell's process id in the file name keeps runs apart. The record is written as
        // ".part" and then renamed, so a finished name means a complete record. The exit status is
        // 0 unless a test sets RV_TEST_XDG_EMAIL_STATUS.
        tools->add("xdg-email",
                   "#!/bin/sh\n"
                   "record=\"$RV_TEST_MAIL_RECORDS/run-$$\"\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$record.part\"\n"
                   "mv \"$record.part\" \"$record\"\n"
                   "exit \"${RV_TEST_XDG_EMAIL_STATUS:-0}\"\n");
        setenv("RV_TEST_MAIL_RECORDS", records.c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        unsetenv("RV_TEST_XDG_EMAIL_STATUS");
    }
    void TearDown() override {
        tools.reset();
        // The environment belongs to the whole process, so a failure status set by one test must
        // not reach the next.
        unsetenv("RV_TEST_XDG_EMAIL_STATUS");
    }

    struct Outcome {
        MailComposer::Result result;
        std::optional<foundation::Error> error;
        bool onMain;
    };

    // Presents and runs the main loop until the finished step has run.
    Outcome present(MailComposer& composer) {
        std::optional<Outcome> outcome;
        composer.present([&](MailComposer::Result result, std::optional<foundation::Error> error) {
            // Notes the thread while still inside the callback; afterwards it could no longer be
            // told.
            outcome = Outcome{result, std::move(error), RunLoop::main().isMainThread()};
        });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, 30s));
        return outcome.value_or(Outcome{MailComposer::Result::Cancelled, std::nullopt, false});
    }

    // The arguments of each recorded run of xdg-email.
    std::vector<std::vector<std::string>> runs() {
        // Directory order is unspecified, so a test with several runs must not rely on which comes
        // first.
        std::vector<std::vector<std::string>> all;
        for (const auto& entry : fs::directory_iterator(records)) {
            if (entry.path().extension() == ".part") continue;
            std::string text = readFile(entry.path());
            std::vector<std::string> args;
            size_t start = 0;
            // Each NUL ends one argument, so empty arguments are kept too. For "--attach", NUL,
            // "/x", NUL the ends are at 8 and 11, giving two arguments; the next search starts at
            // 12 and finds nothing.
            for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1) {
                args.push_back(text.substr(start, nul - start));
            }
            all.push_back(args);
        }
        return all;
    }

    // Spelled out here rather than asked of the composer, so that the first test can compare the
    // two.
    fs::path outgoing() { return root / "cache/rvplayer/outgoing"; }

    fs::path root;
    fs::path records;
    fs::path bin;
    std::optional<rvtest::FakeDesktopTools> tools;
};

}  // namespace

TEST_F(MailTest, ThePictureIsHandedOverFromAPrivateFolder) {
    EXPECT_EQ(social::mailOutgoingDirectory(), outgoing());
    MailComposer composer;
    composer.setSubject("");
    composer.addAttachmentData(kPng, "image/png", "photo.png");
    Outcome outcome = present(composer);
    EXPECT_EQ(outcome.result, MailComposer::Result::Handed);
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.onMain);

    auto all = runs();
    ASSERT_EQ(all.size(), 1u);
    // xdg-email refuses an empty subject, so none is passed.
    ASSERT_EQ(all[0].size(), 2u);
    // With no subject passed, the arguments are just the option and the path of the file.
    EXPECT_EQ(all[0][0], "--attach");
    fs::path file = all[0][1];
    EXPECT_EQ(file.filename(), "photo.png");
    EXPECT_EQ(file.parent_path().parent_path(), outgoing());
    // rfind with position 0 matches only at the start, so this checks the "mail-" prefix that the
    // clean-up test also relies on.
    EXPECT_EQ(file.parent_path().filename().string().rfind("mail-", 0), 0u);
    // The client reads the file after the hand-off: it stays, readable by the person only.
    EXPECT_EQ(readFile(file), std::string(kPng.begin(), kPng.end()));
    EXPECT_EQ(modeOf(outgoing()), 0700u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);

    // The composition is handed over once.
    Outcome again = present(composer);
    EXPECT_EQ(again.result, MailComposer::Result::Failed);
    EXPECT_TRUE(again.error);
    // Still one: the refused second attempt must not have started xdg-email again.
    EXPECT_EQ(runs().size(), 1u);
}

TEST_F(MailTest, AwkwardNamesAndSubjectsAreArgumentsNeverOptionsOrShellText) {
    struct Case {
        std::string fileName;
        std::string onDisk;
    };
    // Each name as given and as expected on disk. Slashes, line breaks and apostrophes become "_",
    // while spaces, double quotes, dollar signs, backticks and leading dashes stay. An empty name
    // and ".." fall back to "attachment", and a name already taken gets a number in front.
    const Case cases[] = {
        {"-n photo.png", "-n photo.png"},
        {"--help", "--help"},
        {"my \"holiday\" photo.png", "my \"holiday\" photo.png"},
        {"$(touch pwned) `touch pwned`;.png", "$(touch pwned) `touch pwned`;.png"},
        {"line\nbreak.png", "line_break.png"},
        {"it's.png", "it_s.png"},
        {"../../escape.png", ".._.._escape.png"},
        {"", "attachment"},
        {"..", "2-attachment"},  // the same fallback name as the one above
    };
    // Mixes option, shell and quoting characters with a line break; it must arrive byte for byte
    // as a single argument.
    const std::string subject = "-x; rm -rf ~ $(id) `id` \"q\" 'q'\nsecond line";
    MailComposer composer;
    composer.setSubject(subject);
    for (const Case& c : cases) composer.addAttachmentData(kPng, "image/png", c.fileName);
    // The same name twice with different bytes, so that one overwriting the other would be
    // noticed.
    composer.addAttachmentData({1, 2}, "image/png", "photo.png");
    composer.addAttachmentData({3, 4}, "image/png", "photo.png");
    Outcome outcome = present(composer);
    ASSERT_EQ(outcome.result, MailComposer::Result::Handed)
        << (outcome.error ? outcome.error->localizedDescription : "");

    auto all = runs();
    ASSERT_EQ(all.size(), 1u);
    const auto& args = all[0];
    // Two arguments for the subject and two for each attachment: 2 + 2 * (9 + 2) = 24.
    ASSERT_EQ(args.size(), 2 + 2 * (std::size(cases) + 2));
    EXPECT_EQ(args[0], "--subject");
    EXPECT_EQ(args[1], subject);
    fs::path folder = fs::path(args[3]).parent_path();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(args[2 + 2 * i], "--attach");
        // Paths sit at the odd places from 3 on, so case 8 is at 19. The folder in front of the
        // name means that "--help" arrives as a path and cannot be read as an option.
        EXPECT_EQ(args[3 + 2 * i], (folder / cases[i].onDisk).string()) << cases[i].fileName;
        EXPECT_EQ(readFile(args[3 + 2 * i]), std::string(kPng.begin(), kPng.end()));
    }
    // Two attachments of the same name keep their own contents.
    EXPECT_EQ(fs::path(args[args.size() - 3]).filename(), "photo.png");
    EXPECT_EQ(fs::path(args.back()).filename(), "2-photo.png");
    EXPECT_EQ(readFile(args.back()), std::string("\x03\x04"));
    // Nothing was written outside the composition's folder, and no shell ran the names.
    EXPECT_FALSE(fs::exists(outgoing() / "escape.png"));
    EXPECT_FALSE(fs::exists(outgoing().parent_path() / "escape.png"));
    // The first check looks in the working directory, the second in the test's own folder: either
    // could be where a shell would have run the touch.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(root / "pwned"));
}

TEST_F(MailTest, TwoMailsNeverShareAFile) {
    MailComposer first;
    first.addAttachmentData({1}, "image/png", "photo.png");
    MailComposer second;
    second.addAttachmentData({2}, "image/png", "photo.png");
    std::optional<MailComposer::Result> a, b;
    first.present([&](MailComposer::Result r, std::optional<foundation::Error>) { a = r; });
    // Both are presented before the loop runs, so the two hand-offs may overlap.
    second.present([&](MailComposer::Result r, std::optional<foundation::Error>) { b = r; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return a && b; }, 30s));
    EXPECT_EQ(*a, MailComposer::Result::Handed);
    EXPECT_EQ(*b, MailComposer::Result::Handed);
    auto all = runs();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0][1], all[1][1]);
    // Compared as a set because the order of the runs is not known. Each file must still hold its
    // own mail's byte.
    std::set<std::string> contents = {readFile(all[0][1]), readFile(all[1][1])};
    EXPECT_EQ(contents, (std::set<std::string>{"\x01", "\x02"}));
}

TEST_F(MailTest, AFailedOrMissingClientIsAFailureAndLeavesNoFiles) {
    setenv("RV_TEST_XDG_EMAIL_STATUS", "3", 1);
    MailComposer composer;
    composer.addAttachmentData(kPng, "image/png", "photo.png");
    Outcome outcome = present(composer);
    EXPECT_EQ(outcome.result, MailComposer::Result::Failed);
    // Asserted, since the next lines dereference the error.
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, social::kMailErrorDomain);
    EXPECT_NE(outcome.error->localizedDescription.find("exit status 3"), std::string::npos);
    EXPECT_TRUE(outcome.onMain);
    ASSERT_EQ(runs().size(), 1u);
    // The fake ran and recorded the path before failing, so the path is known although the file
    // must be gone.
    EXPECT_FALSE(fs::exists(runs()[0][1])) << "nobody will read it";

    // No xdg-email at all.
    fs::create_directories(root / "empty");
    // A PATH of one empty folder hides both the fake and any real xdg-email, so the program cannot
    // be started at all.
    setenv("PATH", (root / "empty").c_str(), 1);
    MailComposer lost;
    lost.addAttachmentData(kPng, "image/png", "photo.png");
    outcome = present(lost);
    EXPECT_EQ(outcome.result, MailComposer::Result::Failed);
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->localizedDescription.find("xdg-email"), std::string::npos);
    // Covers both failures: neither may leave even an empty "mail-" folder behind.
    EXPECT_TRUE(fs::is_empty(outgoing()));
}

TEST_F(MailTest, AnOutgoingFolderThatIsNotOursRefusesTheMail) {
    // A link in its place (to somewhere others could read) is not followed.
    fs::create_directories(outgoing().parent_path());
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", outgoing());
    MailComposer composer;
    composer.addAttachmentData(kPng, "image/png", "photo.png");
    Outcome outcome = present(composer);
    EXPECT_EQ(outcome.result, MailComposer::Result::Failed);
    // Neither an attachment nor a folder may appear behind the link, and xdg-email must not have
    // been run.
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    EXPECT_TRUE(runs().empty());

    // A folder of ours that others can enter is made private again.
    fs::remove(outgoing());
    fs::create_directories(outgoing());
    fs::permissions(outgoing(), fs::perms::all);
    MailComposer second;
    second.addAttachmentData(kPng, "image/png", "photo.png");
    EXPECT_EQ(present(second).result, MailComposer::Result::Handed);
    EXPECT_EQ(modeOf(outgoing()), 0700u);
}

TEST_F(MailTest, OnlyCompositionsOlderThanADayAreRemoved) {
    auto make = [&](const fs::path& folder, std::chrono::seconds folderAge,
                    std::chrono::seconds fileAge) {
        fs::create_directories(folder);
        std::ofstream(folder / "photo.png") << "x";
        // The order matters: creating the file updates the folder's modification time, so the
        // folder is aged last.
        age(folder / "photo.png", fileAge);
        age(folder, folderAge);
    };
    const auto day = std::chrono::hours(24);
    make(outgoing() / "mail-old", day + 1h, day + 1h);
    make(outgoing() / "mail-recent", 2h, 2h);
    // The folder alone looks 25 hours old, but the file in it is one hour old, which must be
    // enough to keep both.
    make(outgoing() / "mail-touched", day + 1h, 1h);  // a file written since
    make(outgoing() / "not-ours", day * 3, day * 3);
    make(root / "outside", day * 3, day * 3);
    fs::create_directory_symlink(root / "outside", outgoing() / "mail-link");
    // Ages the link itself, so that its name and its age both fit and only its being a link keeps
    // its target from removal.
    age(outgoing() / "mail-link", day * 3);

    // Just "mail-old" qualifies: the others are too recent, lack the prefix or are a link.
    EXPECT_EQ(social::removeStaleMailAttachments(), 1);
    EXPECT_FALSE(fs::exists(outgoing() / "mail-old"));
    EXPECT_TRUE(fs::exists(outgoing() / "mail-recent/photo.png"));
    EXPECT_TRUE(fs::exists(outgoing() / "mail-touched/photo.png"));
    EXPECT_TRUE(fs::exists(outgoing() / "not-ours/photo.png"));
    EXPECT_TRUE(fs::exists(root / "outside/photo.png")) << "links are never followed";

    // No outgoing folder yet: nothing to do.
    setenv("XDG_CACHE_HOME", (root / "fresh-cache").c_str(), 1);
    EXPECT_EQ(social::removeStaleMailAttachments(), 0);
}

// Each question to the desktop runs xdg-mime: XDG folders of the test's own keep the
// machine's handlers out.
TEST_F(MailTest, MailCanBeSentWhenAMailtoHandlerIsRegistered) {
    rvtest::usePrivateDesktopFolders(root);
    // Checked before the entry exists, to show that the private folders start without a mailto
    // handler.
    EXPECT_FALSE(MailComposer::canSendMail());
    // The temporary stream is closed at the end of this statement, so the entry is completely
    // written before the next question is asked.
    std::ofstream(root / "data/applications/mail-client.desktop")
        << "[Desktop Entry]\nType=Application\nName=Mail\nExec=true %u\n"
           "MimeType=x-scheme-handler/mailto;\n";
    EXPECT_TRUE(MailComposer::canSendMail());
}
