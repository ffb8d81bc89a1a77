/*
 * Checks the documents a host builds for a remote viewer: conversation images, folder listings and
 * the manager's records, plus the test of whether a terminal belongs to a workspace. The image
 * tests work on real files in a temporary tree and run in two steps: a path is first resolved to a
 * file or an error, and that result then goes whole into the document builder. The manager tests
 * fill a snapshot in memory, build its document for one workspace id and read the JSON back by
 * key. Much of the data therefore belongs to a second workspace, or to none, and must be missing
 * from the output.
 */
#include "features/remote_workspace/host_documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/run_program.h"
#include "ui/image.h"
#include "manager/manager_records.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;

// Fixture with a workspace folder, a valid image beside it and one desk. The order of the members
// matters: root is initialised from dir and workspace from root, so dir has to be declared before
// both. It is then also destroyed after them.
struct Folder {
    test::TempDir dir;
    fs::path root = fs::path(dir.path());
    fs::path workspace = root / "project";
    storage::Settings settings;
    DeskFacts desks;

    Folder() {
        fs::create_directories(workspace / "shots.png");  // a folder with an image's name
        // Four bytes per pixel, so 3 * 2 * 4 = 24 bytes. Width and height differ so that a mix-up
        // of the two would show in the image document.
        ui::RgbaImage image{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 200)};
        EXPECT_TRUE(ui::write_png_file(workspace / "screen.png", image).ok());
        EXPECT_TRUE(ui::write_png_file(root / "outside.png", image).ok());
        // The link lies inside the workspace but its target does not. A check of the path's text
        // alone would accept it; the link has to be followed before the folders are compared.
        fs::create_symlink(root / "outside.png", workspace / "link.png");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a test reads the file.
        std::ofstream(workspace / "broken.png") << "not an image";
        storage::Workspace w;
        w.id = storage::WorkspaceId{5};
        w.name = "Harbour";
        w.directory = workspace.string();
        settings.workspaces.push_back(w);
        window::AgentDeskFacts agent;
        // Agent 10 in workspace 5 is the one pair the image tests can be served for. Agent 11 has
        // no desk here at all.
        agent.agent_id = 10;
        agent.workspace_id = storage::WorkspaceId{5};
        desks.agents.push_back(agent);
    }
};

// Runs a table of paths through the resolver. A file outside, a link leading out, a directory and
// a missing file share one sentence, so the answer does not reveal which of these the path was.
TEST(HostImageDocument, OpensOnlyRegularFilesInsideTheWorkspaceWithOneTextForEveryRefusal) {
    Folder f;
    struct Case {
        std::string path;
        std::uint64_t agent;
        const char* refusal;  // null: served
    };
    // The path of three spaces counts as empty. The last row asks for a file that agent 10 does
    // get, so its refusal can come only from the agent.
    const Case cases[] = {
        {"screen.png", 10, nullptr},
        {(f.workspace / "screen.png").string(), 10, nullptr},
        {"../outside.png", 10, "Image is not available on this host"},
        {(f.root / "outside.png").string(), 10, "Image is not available on this host"},
        {"link.png", 10, "Image is not available on this host"},
        {"shots.png", 10, "Image is not available on this host"},
        {"missing.png", 10, "Image is not available on this host"},
        {"/etc/passwd", 10, "Image is not available on this host"},
        {"   ", 10, "Image path is empty or exceeds the supported limit"},
        {std::string(4097, 'a'), 10, "Image path is empty or exceeds the supported limit"},
        {"screen.png", 11, "Conversation is not active on this host"},
    };
    for (const Case& c : cases) {
        // No desk folder is passed here, so relative paths start at the workspace's directory.
        auto resolved = resolve_conversation_image_path(f.settings, f.desks, 5, c.agent, c.path);
        if (!c.refusal) {
            ASSERT_TRUE(resolved.ok()) << c.path << ": " << resolved.error();
            // The resolver returns the canonical path. The temporary folder may itself be reached
            // through a link, so the expected path has to be made canonical too.
            EXPECT_EQ(resolved.value(), fs::canonical(f.workspace / "screen.png"));
        } else {
            ASSERT_FALSE(resolved.ok()) << c.path;
            // Cutting the path to 40 characters keeps the row of 4097 from flooding a failure
            // message.
            EXPECT_EQ(resolved.error(), c.refusal) << c.path.substr(0, 40);
        }
    }
}

// The desk's folder is a sibling of the workspace, so neither contains the other and a file in one
// cannot be admitted by way of the other.
TEST(HostImageDocument, ResolvesAgainstTheDesksFolderAndServesFilesInsideItOrTheWorkspace) {
    Folder f;
    const fs::path desk = f.root / "desk";
    fs::create_directories(desk);
    ui::RgbaImage image{2, 2, std::vector<std::uint8_t>(2 * 2 * 4, 90)};
    ASSERT_TRUE(ui::write_png_file(desk / "shot.png", image).ok());
    struct Case {
        std::string path;
        std::optional<fs::path> served;
    };
    // From root/desk, "../outside.png" names a file that exists and is a valid image, yet it lies
    // in neither folder and is refused.
    const Case cases[] = {
        {"shot.png", desk / "shot.png"},
        {(f.workspace / "screen.png").string(), f.workspace / "screen.png"},
        {"../outside.png", std::nullopt},
        {"screen.png", std::nullopt},  // relative to the desk's folder, where there is none
    };
    for (const Case& c : cases) {
        // The last argument moves the starting point of relative paths to the desk's folder. The
        // workspace stays admitted, but its files must now be named by a path that leads there.
        auto resolved = resolve_conversation_image_path(f.settings, f.desks, 5, 10, c.path, desk.string());
        if (c.served) {
            ASSERT_TRUE(resolved.ok()) << c.path << ": " << resolved.error();
            EXPECT_EQ(resolved.value(), fs::canonical(*c.served));
        } else {
            ASSERT_FALSE(resolved.ok()) << c.path;
            EXPECT_EQ(resolved.error(), "Image is not available on this host");
        }
    }
}

TEST(HostImageDocument, CarriesTheFittedJpegOrItsError) {
    Folder f;
    // The result is passed on without being checked first: the builder takes a success or a
    // failure and writes the error into the document.
    const json::Value shown =
        build_image_document(resolve_conversation_image_path(f.settings, f.desks, 5, 10, "screen.png"), "screen.png");
    const json::Object& o = shown.as_object();
    ASSERT_TRUE(o.find("mime")) << json::Value(shown).is_object();
    EXPECT_EQ(o.find("mime")->as_string(), "image/jpeg");
    // The image is 3 by 2 pixels and comes out 3 wide, so fitting does not enlarge a small image.
    EXPECT_EQ(o.find("width")->as_u64(), 3u);
    EXPECT_EQ(o.find("original_height")->as_u64(), 2u);
    EXPECT_EQ(o.find("name")->as_string(), "screen.png");
    EXPECT_EQ(o.find("data")->as_string().substr(0, 4), "/9j/");  // a JPEG's first bytes in Base64

    const json::Value broken =
        build_image_document(resolve_conversation_image_path(f.settings, f.desks, 5, 10, "broken.png"), "broken.png");
    // An admitted file that does not decode keeps its own sentence, with no pixels.
    EXPECT_EQ(broken.as_object().find("error")->as_string(), "Only PNG, JPEG, GIF, WebP and BMP images are supported");
    // This file passed the path check and failed only at decoding, so the document may still say
    // where it was found.
    EXPECT_EQ(broken.as_object().find("resolved")->as_string(), fs::canonical(f.workspace / "broken.png").string());
    EXPECT_EQ(broken.as_object().find("name")->as_string(), "broken.png");
    EXPECT_FALSE(broken.as_object().find("data"));
    // A refused path has no resolved file, so the document carries the refusal and leaves the
    // "resolved" key out.
    const json::Value outside = build_image_document(
        resolve_conversation_image_path(f.settings, f.desks, 5, 10, "../outside.png"), "../outside.png");
    EXPECT_EQ(outside.as_object().find("error")->as_string(), "Image is not available on this host");
    EXPECT_FALSE(outside.as_object().find("resolved"));
}

TEST(HostTerminalAccess, ATerminalCountsOnlyInTheAdmittedWorkspaceTheHostHolds) {
    std::vector<storage::Workspace> workspaces(2);
    workspaces[0].id = storage::WorkspaceId{5};
    workspaces[1].id = storage::WorkspaceId{6};
    std::vector<window::TerminalDeskFacts> terminals(3);
    terminals[0].terminal_id = 41;
    terminals[0].workspace_id = storage::WorkspaceId{5};
    terminals[1].terminal_id = 42;
    terminals[1].workspace_id = storage::WorkspaceId{6};
    terminals[2].terminal_id = 43;
    terminals[2].workspace_id = storage::WorkspaceId{7};  // a workspace the host no longer holds
    struct Case {
        std::uint64_t agent;
        std::uint64_t workspace;
        bool has;
    };
    // Two conditions must hold: the terminal's record names the requested workspace, and the
    // host's list holds that workspace. Terminal 41 fails in 6 on the first, terminal 43 in 7 on
    // the second, and 44 has no record.
    const Case cases[] = {{41, 5, true}, {41, 6, false}, {42, 6, true}, {43, 7, false}, {44, 5, false}};
    for (const Case& c : cases)
        EXPECT_EQ(agent_has_desk_in_workspace(terminals, c.agent, workspaces, c.workspace), c.has)
            << c.agent << " in " << c.workspace;
}

TEST(HostFolderDocument, ListsTheCanonicalFolderAndItsSubfolders) {
    Folder f;
    fs::create_directories(f.workspace / "src");
    fs::create_symlink(f.root, f.workspace / "up");  // a link is not listed as a subfolder
    // The path goes into src and back out, so it names the workspace itself. The document must
    // give the plain canonical form, not the text it was asked with.
    auto listed = build_folder_document((f.workspace / "src" / ".." / ".").string());
    ASSERT_TRUE(listed.ok()) << listed.error();
    const json::Object& o = listed.value().as_object();
    const std::string real = fs::canonical(f.workspace).string();
    EXPECT_EQ(o.find("path")->as_string(), real);
    EXPECT_EQ(o.find("parent")->as_string(), fs::canonical(f.root).string());
    EXPECT_TRUE(o.find("valid")->as_bool());
    std::vector<std::string> folders;
    for (const json::Value& v : o.find("folders")->as_array()) folders.push_back(v.as_string());
    // The entry's type decides, not its name: the directory shots.png is listed while the files
    // are left out. The entries are full paths in sorted order, "shots.png" before "src" because
    // 'h' comes before 'r'.
    EXPECT_EQ(folders, (std::vector<std::string>{real + "/shots.png", real + "/src"}));

    // A folder that does not exist still gives a document, marked as not valid, whereas a path
    // that is too long gives an error and no document.
    auto missing = build_folder_document((f.root / "nowhere").string());
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value().as_object().find("valid")->as_bool());
    EXPECT_EQ(build_folder_document(std::string(4097, 'a')).error(), "Folder path exceeds the supported limit");
    // 4096 characters is the longest path accepted. Success here means that a document was built,
    // not that such a folder exists.
    EXPECT_TRUE(build_folder_document(std::string(4096, 'a')).ok());
}

// Of 1,001 subfolders the first 1,000 that reading the folder gives are listed, sorted.
TEST(HostFolderDocument, ListsTheFirstThousandSubfoldersRead) {
    test::TempDir dir;
    // The listing gives canonical paths, so the expected entries must be built from the canonical
    // folder as well.
    const fs::path folder = fs::canonical(fs::path(dir.path()));
    for (int i = 0; i < 1001; ++i) fs::create_directory(folder / ("f" + std::to_string(i)));
    std::vector<std::string> expected;
    // The order in which a directory is read is unspecified. The expected thousand are therefore
    // taken from an actual reading, which relies on a second reading of the unchanged folder
    // giving the same order.
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (expected.size() < kMaxFolderEntries) expected.push_back(e.path().string());
    // Sorting comes after the cut. Sorting all 1,001 names first could drop a different folder.
    std::sort(expected.begin(), expected.end());

    auto listed = build_folder_document(folder.string());
    ASSERT_TRUE(listed.ok()) << listed.error();
    std::vector<std::string> folders;
    for (const json::Value& v : listed.value().as_object().find("folders")->as_array()) folders.push_back(v.as_string());
    EXPECT_EQ(folders, expected);
}

TEST(HostManagerDocument, CarriesOnlyTheRecordsOfTheWorkspace) {
    manager::ManagerSnapshot state;
    for (auto [id, ws] : {std::pair<std::uint64_t, std::uint64_t>{10, 5}, {11, 6}}) {
        manager::AgentRecord a;
        a.id = id;
        a.workspace_id = ws;
        state.agents.push_back(a);
        manager::ManagedTask t;
        t.id = id - 9;  // task 1 in workspace 5, task 2 in workspace 6
        t.workspace_id = ws;
        state.tasks.push_back(t);
    }
    // As the manager writes them: "Task <id>: <reason>".
    for (const char* detail : {"Task 1: needs help", "Task 12: needs help", "Task 2: needs help", "Tasks 1",
                               "Task 1 needs help", "Task 99999999999999999999: beyond 64 bits"}) {
        // No workspace is set on the record, so it can be placed only through the task number in
        // its text. Task 1 is in workspace 5 and task 2 in workspace 6. "Task 12" would slip
        // through a match on the prefix "Task 1", two texts lack the expected form, and the last
        // number has 20 digits and does not fit 64 bits.
        manager::AuditRecord r;
        r.action = "request_help";
        r.detail = detail;
        state.audit.push_back(r);
    }
    const json::Value doc = build_manager_document(state, 5);
    const json::Object& o = doc.as_object();
    ASSERT_EQ(o.find("agents")->as_array().size(), 1u);
    EXPECT_EQ(o.find("agents")->as_array()[0].as_object().find("id")->as_u64(), 10u);
    EXPECT_EQ(o.find("tasks")->as_array().size(), 1u);
    ASSERT_EQ(o.find("audit")->as_array().size(), 1u);
    EXPECT_EQ(o.find("audit")->as_array()[0].as_object().find("detail")->as_string(), "Task 1: needs help");
    // Both keys are written even when the snapshot has nothing for them, one as null and the other
    // as an empty list.
    EXPECT_TRUE(o.find("gauge")->is_null());
    EXPECT_TRUE(o.find("field_move_orphans")->as_array().empty());
}

// A launch belongs to the workspace of the room it launches into, whoever it
// has started; a dispatch belongs to no workspace.
TEST(HostManagerDocument, ListsTheLaunchesIntoTheWorkspacesRooms) {
    manager::ManagerSnapshot state;
    manager::AgentRecord agent;
    agent.id = 10;
    agent.workspace_id = 5;
    state.agents.push_back(agent);
    // Room 3 belongs to workspace 5 and room 4 to workspace 6; the launches below are placed by
    // these two records.
    state.groups = {manager::GroupRecord{3, 5, "Build"}, manager::GroupRecord{4, 6, "Other"}};
    auto launch = [&](std::uint64_t id, manager::CommandEffect effect, std::optional<std::uint64_t> started) {
        manager::LaunchIntent l;
        l.id = id;
        l.effect = std::move(effect);
        l.agent_id = started;
        state.launches.push_back(l);
    };
    launch(1, {manager::LaunchWorkerEffect{7, 3, "Queued worker", std::nullopt}}, std::nullopt);
    // Agent 10 sits in workspace 5, yet this dispatch is not listed: neither its target nor its
    // started agent places it.
    launch(2, {manager::DispatchEffect{10}}, 10);
    launch(3, {manager::LaunchWorkerEffect{7, 4, "Elsewhere", std::nullopt}}, 10);
    launch(4, {manager::LaunchWorkerEffect{7, 3, "Started worker", std::nullopt}}, 10);

    const json::Value doc = build_manager_document(state, 5);
    std::vector<std::uint64_t> listed;
    for (const json::Value& l : doc.as_object().find("launches")->as_array())
        listed.push_back(l.as_object().find("id")->as_u64());
    // Launch 1 is listed though it has started nobody, and launch 3 is left out though it started
    // agent 10, because its room 4 is in workspace 6.
    EXPECT_EQ(listed, (std::vector<std::uint64_t>{1, 4}));
}

// Roles of both scopes, step journals and handoffs through their task, and
// outcomes through their manager's agent record; an empty workspace gives
// empty lists under every key.
TEST(HostManagerDocument, ListsRolesStepsHandoffsAndOutcomesOfTheWorkspace) {
    manager::ManagerSnapshot state;
    for (auto [id, ws] : {std::pair<std::uint64_t, std::uint64_t>{10, 5}, {11, 6}, {12, 5}}) {
        manager::AgentRecord a;
        a.id = id;
        a.workspace_id = ws;
        state.agents.push_back(a);
    }
    manager::ManagedTask task;
    task.id = 1;
    task.workspace_id = 5;
    state.tasks.push_back(task);
    auto role = [&](std::uint64_t agent, manager::ManagerScope scope) {
        manager::ManagerRecord m;
        m.agent_id = agent;
        m.scope = std::move(scope);
        state.managers.push_back(m);
    };
    // A group scope names its workspace first and the group second, so this role belongs to
    // workspace 5 through group 3.
    role(12, {manager::GroupScope{5, 3}});
    role(11, {manager::WorkspaceScope{6}});
    role(10, {manager::WorkspaceScope{5}});
    for (std::uint64_t t : {1, 2, 1}) {  // task 2 was removed
        manager::TaskStepJournal j;
        j.task_id = t;
        state.task_step_journals.push_back(j);
        manager::HandoffReceipt h;
        h.task_id = t;
        state.handoffs.receipts.push_back(h);
    }
    for (auto [manager_id, command] : {std::pair<std::uint64_t, const char*>{10, "a"}, {11, "b"}, {77, "c"}, {12, "d"}}) {
        manager::CommandOutcome c;
        c.manager_id = manager_id;  // 77 has no agent record
        c.command_id = command;
        state.outcomes.push_back(c);
    }

    const json::Value doc = build_manager_document(state, 5);
    auto numbers = [&](std::string_view key, std::string_view field) {
        std::vector<std::uint64_t> out;
        for (const json::Value& v : doc.as_object().find(key)->as_array()) out.push_back(v.find(field)->as_u64());
        return out;
    };
    // The roles keep the order in which the snapshot holds them, 12 before 10, and are not sorted
    // by agent.
    EXPECT_EQ(numbers("roles", "agent_id"), (std::vector<std::uint64_t>{12, 10}));
    // Both entries of task 1 are kept, so several journals of one task are not merged.
    EXPECT_EQ(numbers("steps", "task_id"), (std::vector<std::uint64_t>{1, 1}));
    EXPECT_EQ(numbers("handoffs", "task_id"), (std::vector<std::uint64_t>{1, 1}));
    std::vector<std::string> outcomes;
    for (const json::Value& v : doc.as_object().find("outcomes")->as_array())
        outcomes.emplace_back(v.find("command_id")->as_string());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"a", "d"})) << "oldest first";

    // No record in the snapshot names workspace 8, yet the keys must be there.
    const json::Value empty = build_manager_document(state, 8);
    for (const char* key : {"agents", "rooms", "roles", "templates", "tasks", "steps", "deliveries", "handoffs",
                            "outcomes", "launches"}) {
        const json::Value* list = empty.find(key);
        // This has to stop the test, since the next check reads through the pointer.
        ASSERT_NE(list, nullptr) << key;
        EXPECT_TRUE(list->is_array() && list->as_array().empty()) << key;
    }
}

}  // namespace
}  // namespace vantoril::app
