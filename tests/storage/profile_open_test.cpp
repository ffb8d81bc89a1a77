/*
 * Checks open_candidate_profile against real folders: which paths it takes, how it tells a profile
 * from another folder, what it creates and with which message it refuses. The table tests hand
 * their rows to run_cases, which gives each row a new Sandbox, lets its setup arrange the files
 * and return the argument, compares the outcome and then runs an optional look at the disk. An
 * opened profile holds its lock for as long as the result lives, so a test must let go of one
 * result before it opens the same root again. Environment variables belong to the whole process,
 * so Sandbox points them at its own home and restores them at the end.
 */
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/private_files.h"
#include "storage/profile.h"
#include "storage/profile_identity.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::storage {
namespace {

namespace fs = std::filesystem;

// Sets variables for one scope (an empty value unsets) and restores them.
class ScopedVariables {
public:
    ScopedVariables(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* old = ::getenv(name);
            // The old value is copied before the variable is changed, because setenv may
            // invalidate the pointer that getenv returned.
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value.empty()) ::unsetenv(name);
            else ::setenv(name, value.c_str(), 1);
        }
    }
    ~ScopedVariables() {
        // Restoring runs backwards so that a name listed twice ends with the value saved first,
        // which is the one from before this object.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first, it->second->c_str(), 1);
            else ::unsetenv(it->first);
        }
    }

private:
    // Names are kept as pointers and must outlive the object, as string literals do. A missing
    // value means the variable was unset, which is not the same as empty.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A temporary folder with a private home whose default program folders exist.
struct Sandbox {
    // The order of these members matters: base needs the temporary folder to exist, and env needs
    // base. Destruction runs the other way, so the variables are restored before the folder object
    // goes.
    test::TempDir temp;
    // Canonical, because tests compare paths under it with the canonical root that an open
    // reports.
    fs::path base = fs::canonical(temp.path());
    ScopedVariables env{{"HOME", (base / "home").string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}};
    Sandbox() {
        fs::create_directories(base / "home/.config/Brinmarsh/AgentQuarryden/config");
        fs::create_directories(base / "home/.local/share/Brinmarsh/AgentQuarryden/data");
    }
};

mode_t mode_of(const fs::path& path) {
    // lstat does not follow a link. The mask drops the file type and keeps the permission, set-id
    // and sticky bits, so a private folder gives 0700. If the call fails, the zeroed struct gives
    // 0 along with a recorded failure.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Creates a profile at `root` and closes it again; returns its id.
std::string make_profile(const fs::path& root) {
    // The result is a local, so its lock is released on return and the caller can open the same
    // root again. A failed open is recorded and gives an empty id, since an ASSERT cannot be used
    // in a function that returns a value.
    auto opened = open_candidate_profile(root.string());
    EXPECT_TRUE(opened.ok()) << root << ": " << (opened.ok() ? "" : opened.error());
    return opened.ok() ? opened->id : "";
}

// Builds the same bytes as the written identity, so tests can compare the file exactly. Nothing is
// escaped, so the id and root must hold no quotes, backslashes or control characters.
std::string identity_text(unsigned version, const std::string& id, const fs::path& root) {
    return "{\"version\":" + std::to_string(version) + ",\"id\":\"" + id + "\",\"root\":\"" + root.string() + "\"}";
}

// Has the accepted form of 32 lower-case hex digits, so a refused identity file can be put down to
// the part its row changed.
const std::string kStoredId = "00112233445566778899aabbccddeeff";

struct OpenCase {
    const char* name;
    // Prepares the sandbox and returns the argument given to the open.
    std::function<std::string(const fs::path& base)> setup;
    std::string failure;  // empty: the open succeeds
    // Runs after the open, whether it succeeded or was refused, and while an opened profile is
    // still held.
    std::function<void(const fs::path& base)> check = nullptr;
};

void run_cases(const std::vector<OpenCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sandbox for each row keeps files apart. Its destructor also undoes what a setup
        // did to HOME and the two XDG variables, so setups may call setenv and unsetenv on these
        // without cleaning up.
        Sandbox sandbox;
        std::string arg = c.setup(sandbox.base);
        auto opened = open_candidate_profile(arg);
        if (c.failure.empty()) {
            EXPECT_TRUE(opened.ok()) << opened.error();
        } else {
            // An unexpected success ends the whole table, as there is no error to compare. A
            // failure in the branch above lets the following rows run.
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.error(), c.failure);
        }
        if (c.check) c.check(sandbox.base);
    }
}

TEST(OpenCandidateProfile, PathRules) {
    const std::string absolute = "Candidate profile root must be an absolute path without parent traversal";
    // For arguments that do not depend on the sandbox. The text is captured by value because the
    // inner function is called after this one has returned.
    auto fixed = [](std::string arg) { return [arg](const fs::path&) { return arg; }; };
    // The three spellings of the root folder are absolute and have no parent component, so they
    // pass the first rule and meet a later one. Parent components are refused by their spelling:
    // "a/../p" would end up beside "a", yet it is not resolved. Single dots and a trailing slash
    // are accepted and dropped.
    run_cases({
        {"root folder", fixed("/"), "Candidate profile needs a private directory"},
        {"root folder with dot", fixed("/./"), "Candidate profile needs a private directory"},
        {"double slash", fixed("//"), "Candidate profile needs a private directory"},
        {"relative", fixed("profile"), absolute},
        {"empty", fixed(""), absolute},
        {"single hyphen", fixed("-x"), absolute},
        {"parent component", [](const fs::path& b) { return (b / "a/../p").string(); }, absolute},
        {"parent at the end", [](const fs::path& b) { return (b / "p/..").string(); }, absolute},
        {"missing parent",
         [](const fs::path& b) { return (b / "none/p").string(); },
         "Candidate profile parent must already exist",
         [](const fs::path& b) { EXPECT_FALSE(fs::exists(b / "none")); }},
        {"parent is a file",
         [](const fs::path& b) {
             // The parent exists, so that check passes, and the failure comes when a folder is to
             // be made below an ordinary file.
             test::write_file(b / "file", "x");
             return (b / "file/p").string();
         },
         "Cannot create candidate profile directory"},
        {"trailing slash and dot components",
         [](const fs::path& b) { return b.string() + "/./p/./"; },
         "",
         [](const fs::path& b) { EXPECT_TRUE(fs::is_regular_file(b / "p/profile.json")); }},
    });
}

TEST(OpenCandidateProfile, SeparateFromDefaultStorage) {
    const std::string separate = "Candidate profile must be separate from default profile storage";
    auto under = [](const char* rel) { return [rel](const fs::path& b) { return (b / rel).string(); }; };
    // Separation holds both ways: a profile may not contain a default folder, be one or lie inside
    // one. Whole path components are compared, so "configs" beside "config" is allowed although
    // the text starts the same.
    run_cases({
        {"configuration base folder", under("home/.config"), separate},
        {"home folder", under("home"), separate},
        {"the configuration folder", under("home/.config/Brinmarsh/AgentQuarryden/config"), separate},
        {"inside the data folder", under("home/.local/share/Brinmarsh/AgentQuarryden/data/p"), separate,
         [](const fs::path& b) {
             // The refusal has to come before the folder is created.
             EXPECT_FALSE(fs::exists(b / "home/.local/share/Brinmarsh/AgentQuarryden/data/p"));
         }},
        {"beside the program folders", under("home/.config/Brinmarsh/AgentQuarryden/other"), ""},
        {"sibling with a common prefix", under("home/.config/Brinmarsh/AgentQuarryden/configs"), ""},
        {"XDG folders elsewhere",
         [](const fs::path& b) {
             ::setenv("XDG_CONFIG_HOME", (b / "xdg-config").c_str(), 1);
             ::setenv("XDG_DATA_HOME", (b / "xdg-data").c_str(), 1);
             // This folder would contain the default data folder. Neither exists on disk, so the
             // refusal must follow from the paths.
             return (b / "xdg-data").string();
         },
         separate},
        {"default folders not made yet",
         [](const fs::path& b) {
             ::setenv("XDG_CONFIG_HOME", (b / "fresh").c_str(), 1);
             // The parent must exist or the row would fail on the missing-parent rule. The default
             // folder below it is still missing, so the comparison has to cope with path parts
             // that are not on disk.
             fs::create_directory(b / "fresh");
             return (b / "fresh/Brinmarsh").string();
         },
         separate},
        {"reached through a linked parent",
         [](const fs::path& b) {
             // As text, cfg-link/Brinmarsh has nothing in common with home/.config. The clash
             // shows up once the link is resolved.
             fs::create_directory_symlink(b / "home/.config", b / "cfg-link");
             return (b / "cfg-link/Brinmarsh").string();
         },
         separate},
        {"default folders not made yet, home reached through a link",
         [](const fs::path& b) {
             // The mirror of the row above: here the default folders go through the link and the
             // argument does not. The .config folder exists but nothing below it, so the existing
             // part has to be resolved and the missing names added to it.
             fs::create_directories(b / "real-home/.config");
             fs::create_directory_symlink(b / "real-home", b / "linked-home");
             ::setenv("HOME", (b / "linked-home").c_str(), 1);
             return (b / "real-home/.config/Brinmarsh").string();
         },
         separate},
        {"no known folders",
         [](const fs::path& b) {
             ::unsetenv("HOME");
             // With HOME and both XDG variables unset there are no default folders to compare
             // with, and this must not stop the open.
             return (b / "home/.config/p").string();
         },
         ""},
    });
}

TEST(OpenCandidateProfile, ExistingFolders) {
    const std::string not_profile = "Existing folder is not a candidate profile; choose a new directory";
    const std::string not_private = "Candidate directory must have its private owner-only permissions";
    // The mode is set by a separate chmod because the umask would take bits away from the one
    // given at creation.
    auto folder = [](mode_t mode) {
        return [mode](const fs::path& b) {
            fs::create_directory(b / "p");
            ::chmod((b / "p").c_str(), mode);
            return (b / "p").string();
        };
    };
    // Permissions are judged before contents: an empty folder with 0755 gets the permission
    // message, and with 0700 it gets as far as the missing identity file. The refused empty folder
    // must also stay without an owner.lock.
    run_cases({
        {"ordinary user folder", folder(0755), not_private},
        {"group-readable folder", folder(0740), not_private},
        {"other-executable folder", folder(0701), not_private},
        {"group permissions before a missing identity file",
         [](const fs::path& b) {
             fs::create_directory(b / "p");
             ::chmod((b / "p").c_str(), 0770);
             // The folder has two faults, wide permissions and no identity file. The expected
             // message shows which is reported first.
             test::write_file(b / "p/note.txt", "x");
             return (b / "p").string();
         },
         not_private},
        {"private empty folder", folder(0700), not_profile,
         [](const fs::path& b) { EXPECT_FALSE(fs::exists(b / "p/owner.lock")); }},
        {"identity file is a folder",
         [](const fs::path& b) {
             // The name profile.json is present, so this row shows that an entry of that name is
             // not enough. The chmod lets the folder get past the permission check.
             fs::create_directories(b / "p/profile.json");
             ::chmod((b / "p").c_str(), 0700);
             return (b / "p").string();
         },
         not_profile},
        {"root is a file",
         [](const fs::path& b) {
             test::write_file(b / "p", "x");
             return (b / "p").string();
         },
         "Profile entries must be ordinary owned files/directories"},
        {"root is a link to a profile",
         [](const fs::path& b) {
             // The target is a valid, closed profile, so the link itself is the reason for the
             // refusal. A link in the parent is treated differently: it is resolved and accepted.
             make_profile(b / "real");
             fs::create_directory_symlink(b / "real", b / "p");
             return (b / "p").string();
         },
         "Profile reparse points are not allowed"},
    });
}

TEST(OpenCandidateProfile, OwnedByAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing the owner needs root";
    Sandbox sandbox;
    fs::path root = sandbox.base / "p";
    make_profile(root);
    // The mode stays 0700, so the owner is what differs. The test runs as root here, whom ordinary
    // access checks would not stop, so the owner has to be compared.
    ASSERT_EQ(::chown(root.c_str(), 12345, 12345), 0);
    auto opened = open_candidate_profile(root.string());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "Candidate directory must have its private owner-only permissions");
}

TEST(OwnerOnlyDirectory, OnlyTheOwnersFullAccessPasses) {
    Sandbox sandbox;
    const std::string refused = "Candidate directory must have its private owner-only permissions";
    fs::path made = sandbox.base / "made";
    // The call returns an error code, so false means the folder was made.
    ASSERT_FALSE(platform::create_private_directory(made));
    EXPECT_TRUE(check_owner_only_directory(made).ok());
    struct Case {
        mode_t mode;
        bool passes;
    };
    // The nine permission bits must be exactly 0700: 0500 and 0300 lack an owner right, and 0740,
    // 0704 and 0711 give one to others. The sticky bit in 01700 is not counted.
    for (const Case& c : {Case{0700, true}, Case{0500, false}, Case{0300, false}, Case{0740, false},
                          Case{0704, false}, Case{0711, false}, Case{01700, true}}) {
        // The mode is written in decimal, so 0700 gives "m448". The modes differ, so the names do
        // too.
        fs::path dir = sandbox.base / ("m" + std::to_string(c.mode));
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
        auto checked = check_owner_only_directory(dir);
        EXPECT_EQ(checked ? "ok" : checked.error(), c.passes ? "ok" : refused) << std::oct << c.mode;
        ::chmod(dir.c_str(), 0700);
    }
    // A folder that cannot be looked at has its own message, apart from one that was looked at and
    // refused.
    auto missing = check_owner_only_directory(sandbox.base / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Cannot inspect candidate directory permissions");

    // Creating over an existing folder reports the name taken and repairs nothing.
    fs::path open_folder = sandbox.base / "open";
    ASSERT_EQ(::mkdir(open_folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open_folder.c_str(), 0755), 0);
    EXPECT_EQ(platform::create_private_directory(open_folder), std::errc::file_exists);
    struct stat st {};
    ASSERT_EQ(::stat(open_folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_FALSE(check_owner_only_directory(open_folder).ok());
    EXPECT_EQ(check_owner_only_directory(open_folder).error(), refused);
}

TEST(OpenCandidateProfile, AnExistingRootWithoutOwnerWriteIsRefused) {
    Sandbox sandbox;
    fs::path root = sandbox.base / "p";
    make_profile(root);
    // Group and others have no access here, so the missing write right of the owner is what causes
    // the refusal.
    ASSERT_EQ(::chmod(root.c_str(), 0500), 0);
    auto opened = open_candidate_profile(root.string());
    ::chmod(root.c_str(), 0700);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "Candidate directory must have its private owner-only permissions");
}

TEST(OpenCandidateProfile, FreshPathIsCreatedAndReopened) {
    Sandbox sandbox;
    fs::path root = sandbox.base / "p";
    std::string id;
    {
        // The block ends the life of this result and so releases the lock. Without it the open
        // further down would find the profile already open.
        auto opened = open_candidate_profile(root.string());
        ASSERT_TRUE(opened.ok()) << opened.error();
        id = opened->id;
        EXPECT_EQ(opened->root, root);
        EXPECT_TRUE(opened->owner_lock.valid());
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) names.insert(entry.path().filename());
    // The set is exact because these are also the names a later open accepts; one more entry would
    // make the profile refuse to open.
    EXPECT_EQ(names, (std::set<std::string>{"config", "data", "scratch", "owner.lock", "profile.json"}));
    // The empty name stands for the root itself, so its mode is checked along with the subfolders.
    for (const char* dir : {"", "config", "data", "scratch"}) EXPECT_EQ(mode_of(root / dir), 0700u) << dir;
    EXPECT_EQ(test::read_file(root / "profile.json"), identity_text(1, id, root));
    EXPECT_EQ(fs::file_size(root / "owner.lock"), 0u);

    auto again = open_candidate_profile(root.string());
    ASSERT_TRUE(again.ok()) << again.error();
    // Opening again must keep the id and leave the same bytes in the identity file.
    EXPECT_EQ(again->id, id);
    EXPECT_EQ(test::read_file(root / "profile.json"), identity_text(1, id, root));

    Sandbox other;
    // A new profile elsewhere gets its own id, so the id is not a fixed text.
    EXPECT_NE(make_profile(other.base / "p"), id);
}

TEST(OpenCandidateProfile, LinkedParentGivesTheCanonicalRoot) {
    Sandbox sandbox;
    fs::create_directory(sandbox.base / "real");
    fs::create_directory_symlink(sandbox.base / "real", sandbox.base / "via");
    auto opened = open_candidate_profile((sandbox.base / "via/p").string());
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(opened->root, sandbox.base / "real/p");
    std::string id = opened->id;
    // The same folder is opened next by its direct path, so the lock has to go first. The result
    // object stays usable for its other fields.
    opened.value().owner_lock.reset();
    auto direct = open_candidate_profile((sandbox.base / "real/p").string());
    ASSERT_TRUE(direct.ok()) << direct.error();
    EXPECT_EQ(direct->id, id);
}

// An existing profile at <base>/p, changed by the case.
std::function<std::string(const fs::path&)> profile_with(std::function<void(const fs::path& root)> change) {
    return [change](const fs::path& b) {
        // The profile is complete and closed before the change is made, so the later open meets
        // just the damage the row describes.
        make_profile(b / "p");
        change(b / "p");
        return (b / "p").string();
    };
}

TEST(OpenCandidateProfile, RootEntries) {
    const std::string unexpected = "Unexpected file in candidate profile root";
    const std::string ordinary = "Profile entries must be ordinary owned files/directories";
    const std::string links = "Profile reparse points are not allowed";
    // The root may hold config, data, scratch, owner.lock and profile.json, spelled exactly so;
    // another name is refused whether it is a file or a folder. Those five must also have the
    // right type and not be links. The subfolders are not held to the 0700 rule of the root: data
    // with 0755 opens and keeps its mode.
    run_cases({
        {"a text note", profile_with([](const fs::path& r) { test::write_file(r / "note.txt", "hi"); }), unexpected},
        {"a hidden folder", profile_with([](const fs::path& r) { fs::create_directory(r / ".cache"); }), unexpected},
        {"a name that is not UTF-8", profile_with([](const fs::path& r) { test::write_file(r / "\xff", ""); }),
         unexpected},
        {"names differ in case", profile_with([](const fs::path& r) { fs::create_directory(r / "Config"); }),
         unexpected},
        {"data is a link",
         profile_with([](const fs::path& r) {
             fs::remove(r / "data");
             fs::create_directory(r.parent_path() / "elsewhere");
             // The link leads to a real folder, so its target gives no reason to refuse it.
             fs::create_directory_symlink(r.parent_path() / "elsewhere", r / "data");
         }),
         links},
        {"identity file is a link",
         profile_with([](const fs::path& r) {
             // The file is moved, not changed, so the link leads to a valid identity for this root
             // and is refused all the same.
             fs::rename(r / "profile.json", r.parent_path() / "profile.json");
             fs::create_symlink(r.parent_path() / "profile.json", r / "profile.json");
         }),
         links},
        {"owner lock is a link",
         profile_with([](const fs::path& r) {
             fs::remove(r / "owner.lock");
             // The target does not exist. Opening the lock through the link with creation allowed
             // would make a file outside the profile, and the check below shows that none appears.
             fs::create_symlink(r.parent_path() / "lock-target", r / "owner.lock");
         }),
         links,
         [](const fs::path& b) { EXPECT_FALSE(fs::exists(b / "lock-target")); }},
        {"config is a file",
         profile_with([](const fs::path& r) {
             fs::remove(r / "config");
             test::write_file(r / "config", "");
         }),
         ordinary},
        {"owner lock is a folder",
         profile_with([](const fs::path& r) {
             fs::remove(r / "owner.lock");
             fs::create_directory(r / "owner.lock");
         }),
         ordinary},
        {"owner lock is a named pipe",
         profile_with([](const fs::path& r) {
             // Opening a named pipe can block until the other end is opened, so its type has to be
             // found out without a plain open.
             fs::remove(r / "owner.lock");
             ::mkfifo((r / "owner.lock").c_str(), 0600);
         }),
         ordinary},
        {"missing owner lock and folders are made again",
         profile_with([](const fs::path& r) {
             // A profile can do without these entries. They are made again, the folders with
             // private permissions, as long as the identity file is there.
             fs::remove(r / "owner.lock");
             fs::remove(r / "scratch");
             fs::remove(r / "config");
         }),
         "",
         [](const fs::path& b) {
             EXPECT_TRUE(fs::is_regular_file(b / "p/owner.lock"));
             EXPECT_EQ(mode_of(b / "p/scratch"), 0700u);
             EXPECT_EQ(mode_of(b / "p/config"), 0700u);
         }},
        {"subfolders with wider permissions are used as they are",
         profile_with([](const fs::path& r) { ::chmod((r / "data").c_str(), 0755); }),
         "",
         [](const fs::path& b) { EXPECT_EQ(mode_of(b / "p/data"), 0755u); }},
    });
}

TEST(OpenCandidateProfile, IdentityFile) {
    const std::string invalid = "Invalid profile metadata";
    const std::string mismatch = "Candidate profile identity/root mismatch";
    // Replaces the identity text in a profile that is otherwise in order, so the outcome depends
    // on that text alone.
    auto identity = [](std::function<std::string(const fs::path& root)> text) {
        return profile_with([text](const fs::path& r) { test::write_file(r / "profile.json", text(r)); });
    };
    auto padded = [](size_t size) {
        return [size](const fs::path& r) {
            // Spaces after the closing brace are legal JSON, so the padded text stays valid and
            // size is the one thing tested: 4096 bytes pass and 4097 do not. The size must not be
            // below the length of the text, or the unsigned subtraction would wrap.
            std::string text = identity_text(1, kStoredId, r);
            text.append(size - text.size(), ' ');
            return text;
        };
    };
    // The two messages separate form from meaning. Text that is too long or cannot be read as an
    // identity is invalid. Text that reads well but has a version other than 1, an id that is not
    // 32 lower-case hex digits or a different root is a mismatch. A trailing slash on the stored
    // root makes no difference. The partly written row keeps 30 characters, which ends after the
    // eleventh digit of the id.
    run_cases({
        {"written by hand", identity([](const fs::path& r) { return identity_text(1, kStoredId, r); }), ""},
        {"array form", identity([](const fs::path& r) { return "[1,\"" + kStoredId + "\",\"" + r.string() + "\"]"; }), ""},
        {"root with a trailing slash",
         identity([](const fs::path& r) { return identity_text(1, kStoredId, r.string() + "/"); }), ""},
        {"exactly 4096 bytes", identity(padded(4096)), ""},
        {"4097 bytes", identity(padded(4097)), invalid},
        {"empty", identity([](const fs::path&) { return std::string(); }), invalid},
        {"partly written",
         identity([](const fs::path& r) { return identity_text(1, kStoredId, r).substr(0, 30); }), invalid},
        {"an extra key",
         identity([](const fs::path& r) {
             return "{\"version\":1,\"id\":\"" + kStoredId + "\",\"root\":\"" + r.string() + "\",\"note\":\"x\"}";
         }),
         invalid},
        {"version 2", identity([](const fs::path& r) { return identity_text(2, kStoredId, r); }), mismatch},
        {"version 0", identity([](const fs::path& r) { return identity_text(0, kStoredId, r); }), mismatch},
        {"upper-case id",
         identity([](const fs::path& r) { return identity_text(1, "00112233445566778899AABBCCDDEEFF", r); }),
         mismatch},
        {"short id", identity([](const fs::path& r) { return identity_text(1, kStoredId.substr(1), r); }), mismatch},
        {"another root", identity([](const fs::path& r) { return identity_text(1, kStoredId, r / "x"); }), mismatch},
        {"relative root",
         identity([](const fs::path& r) { return identity_text(1, kStoredId, r.relative_path()); }), mismatch},
        {"folder moved",
         [](const fs::path& b) {
             make_profile(b / "old");
             // A rename keeps the contents and the mode, but the stored root still names the old
             // place.
             fs::rename(b / "old", b / "p");
             return (b / "p").string();
         },
         mismatch},
        {"folder copied",
         [](const fs::path& b) {
             make_profile(b / "old");
             fs::copy(b / "old", b / "p", fs::copy_options::recursive);
             ::chmod((b / "p").c_str(), 0700);
             // The copy carries the identity of the original. Its mode is set to 0700 first, so
             // that the stored root and not the permissions decides.
             return (b / "p").string();
         },
         mismatch},
    });
}

TEST(OpenCandidateProfile, FailureAfterLockingReleasesIt) {
    Sandbox sandbox;
    fs::path root = sandbox.base / "p";
    make_profile(root);
    // An empty object is valid JSON without the three required keys, so the open fails while
    // reading the identity.
    test::write_file(root / "profile.json", "{}");
    auto opened = open_candidate_profile(root.string());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "Invalid profile metadata");
    auto fd = platform::open_lock_file(root / "owner.lock");
    ASSERT_TRUE(fd.ok());
    // Taking the lock through a separate descriptor works just when the failed open no longer
    // holds it. The failed result is still alive here, so the release cannot be waiting for its
    // destructor.
    EXPECT_TRUE(platform::try_lock_exclusive(fd.value()).ok());
}

TEST(OpenCandidateProfile, RootThatIsNotUnicodeCannotBeEncoded) {
    Sandbox sandbox;
    // The parent exists and the path follows the rules, so the open gets as far as writing the
    // identity, which cannot hold the byte ff.
    fs::path root = sandbox.base / "p\xff";
    auto opened = open_candidate_profile(root.string());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "Cannot encode profile identity");
    // The file made before the failure stays, and later opens refuse it.
    EXPECT_EQ(fs::file_size(root / "profile.json"), 0u);
    auto again = open_candidate_profile(root.string());
    ASSERT_FALSE(again.ok());
    // The empty identity file makes this an existing profile with unreadable contents, so the
    // second open does not start afresh and gives another message than the first.
    EXPECT_EQ(again.error(), "Invalid profile metadata");
}

TEST(OpenCandidateProfile, OneOwnerAtATime) {
    Sandbox sandbox;
    fs::path root = sandbox.base / "p";
    auto first = open_candidate_profile(root.string());
    ASSERT_TRUE(first.ok()) << first.error();
    auto second = open_candidate_profile(root.string());
    ASSERT_FALSE(second.ok());
    // The lock also works between two opens in one process, not just between processes.
    EXPECT_EQ(second.error(), "Candidate profile is already open");
    first.value().owner_lock.reset();
    auto third = open_candidate_profile(root.string());
    ASSERT_TRUE(third.ok()) << third.error();
    // Resetting the lock gives up ownership but leaves the id in the first result, so the two can
    // still be compared.
    EXPECT_EQ(third->id, first->id);
}

}  // namespace
}  // namespace vantoril::storage
