/*
 * Runs the real program on a virtual X server for tests, in two ways. A scripted drive hands a
 * list of encoded steps to a shell script on a second thread, while the calling thread answers the
 * script's requests for shots through small files in the work folder; afterwards it gathers shots,
 * geometry, clipboard and exit code. A live window starts the program in a process group of its
 * own and lets the test send input and read the screen as it goes. The remaining helpers read
 * pixels, or work out from the window's layout functions where rows, fields and buttons lie.
 */
#include "window_drive.h"

#include "platform/sigpipe.h"

#include "screen_reader.h"

#include <imgui.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

#include <atomic>
#include <cfloat>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/theme.h"
#include "features/accounts/view/account_panel.h"
#include "features/providers/view/provider_settings.h"
#include "shell/view/error_details.h"
#include "shell/window_chrome.h"
#include "storage/settings_first_run.h"
#include "storage/settings_store.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "ui/palette.h"
#include "ui/shared_fonts.h"
#include "ui/text_layout.h"
#include "manager/manager_records.h"
#include "shell/sidebar_layout.h"
#include "shell/team_sidebar.h"
#include "core/inspector_card.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/console_composer.h"
#include "desks/view/conversation_drawer.h"
#include "shell/view/top_bar.h"
#include "shell/window_chrome.h"

namespace vantoril::test {
namespace {

namespace fs = std::filesystem;

// Starts the program on the profile, takes a screenshot, then runs each step
// "kind|x|y|text|name" and takes the screenshot "name"; reads the clipboard,
// then clicks the close button at $CLOSE_X,$CLOSE_Y and waits. The program
// adds a line to settled.log after each frame that shows what the input before
// it asked for (the time that frame began taking in events); a screenshot is
// taken after the first such frame that began after the step's input reached
// the X server and, after a step, differs from the one before it, so a slow
// machine waits longer instead of catching a half-drawn frame or one not
// painted yet. Typing that changes nothing on the screen still gets its
// screenshot after 18 s (steps.log says it looked the same, or that no frame
// settled). A wait for a file's text takes
// its screenshot after the first settled frame once the text is there.
// The test takes every shot itself, over one connection to the X server:
// look.ready holds "shot <mode> <name>" or, while the screen is watched,
// "look <step> <name>", and look.answer what it found. The last look of a
// watch (the one answered yes, when one was) is the step's screenshot.
constexpr const char* kDriveScript = R"sh(
cd "$WORK" || exit 90
rm -f settled.log
VANTORIL_TEST_SETTLED_FILE="$WORK/settled.log" "$PROGRAM" --candidate-profile-root "$WORK/profile" \
  > program.out 2> program.err &
pid=$!
wid=$(xdotool search --sync --name 'Brinmarsh Vantoril' | head -n 1)
[ -n "$wid" ] || exit 91
# Now, in microseconds, once the X server has taken in everything sent before
# (a round trip of its own): a frame that begins later takes that input in.
sent() { xdotool getmouselocation > /dev/null 2>&1; date +%s%6N; }
# Asks the test for a shot of the window over its own connection: $1 the
# step's name, $2 "differ" (it must differ from the last shot kept), "any"
# or "keep" (kept whatever it shows). The answer is "taken <hash>" or
# "same <hash>"; the shot is kept under the name once taken.
ask() {
  echo "$1" > look.ready.tmp && mv look.ready.tmp look.ready
  while [ ! -f look.answer ]; do sleep 0.02; done
  answer=$(cat look.answer); rm -f look.answer
}
shoot() { ask "shot $2 $1"; }
settle() {
  # $1 the step's name, $2 as shoot's, $3 when the input was sent.
  # Up to 18 s, in twentieths of a second; a settled frame that still shows
  # what the step before showed is looked at again at most twice a second.
  since=$3; waited=0; taken=""; looked=""
  while [ $waited -lt 360 ]; do
    line=$(tail -n 1 settled.log 2> /dev/null)
    if [ -n "$line" ] && [ "$line" -gt "$since" ] 2> /dev/null; then
      shoot "$1" "$2"
      case "$answer" in taken*) taken=1; break ;; esac
      since=$line; looked=1
      sleep 0.5; waited=$((waited + 10))
    else
      sleep 0.05; waited=$((waited + 1))
    fi
  done
  if [ -z "$taken" ]; then
    shoot "$1" keep
    if [ -n "$looked" ]; then settled=" (looked the same)"; else settled=" (never settled)"; fi
  fi
  last=${answer#* }
  : > "$1.shot"
  xdotool getwindowgeometry --shell "$wid" > "$1.geometry" 2> /dev/null
}
look() {
  ask "look $1 $2"
  last=${answer#* }
  [ "${answer%% *}" = yes ]
}
# Looks for up to $2 seconds for what step $1 waits for.
look_for() {
  until_time=$(( $(date +%s) + $3 ))
  while :; do
    look "$1" "$2" && return 0
    [ "$(date +%s)" -lt "$until_time" ] || return 1
    sleep 0.3
  done
}
sep=$(printf '\037')
printf '%s\n%s\n%s\n' "$DISPLAY" "$XAUTHORITY" "$wid" > drive.display.tmp && mv drive.display.tmp drive.display
# The start: two settled frames a moment apart that look the same, so that
# what the program does as it starts (restoring, loading) is on the screen.
prev=""; n=0
while [ $n -lt 36 ]; do
  settle start any "$(sent)"
  [ "$last" = "$prev" ] && break
  prev=$last; n=$((n + 1)); sleep 0.3
done
index=0
for step in "$@"; do
  index=$((index + 1)); seen=""; settled=""; began=$(date +%s.%N)
  kind=${step%%|*}; rest=${step#*|}
  x=${rest%%|*}; rest=${rest#*|}
  y=${rest%%|*}; rest=${rest#*|}
  text=${rest%%|*}; name=${rest#*|}
  mode=differ
  case "$kind" in =*) kind=${kind#=}; mode=any ;; esac
  case "$kind" in
    click) xdotool mousemove --window "$wid" "$x" "$y" click 1 ;;
    rclick) xdotool mousemove --window "$wid" "$x" "$y" click 3 ;;
    move) xdotool mousemove --window "$wid" "$x" "$y" ;;
    dclick) xdotool mousemove --window "$wid" "$x" "$y" click --repeat 2 --delay 80 1 ;;
    type) xdotool type --window "$wid" --delay 60 "$text" ;;
    key) xdotool key --window "$wid" "$text" ;;
    ftype) xdotool type --delay 60 "$text" ;;
    fkey) xdotool key "$text" ;;
    scroll) xdotool mousemove --window "$wid" "$x" "$y" click --repeat "$text" --delay 50 5 ;;
    drag) ex=${text%,*}; ey=${text#*,}
      xdotool mousemove --window "$wid" "$x" "$y" mousedown 1 sleep 0.3 \
        mousemove --window "$wid" $(( (x + ex) / 2 )) $(( (y + ey) / 2 )) sleep 0.3 \
        mousemove --window "$wid" "$ex" "$ey" sleep 0.3 mouseup 1 ;;
    adrag) ex=${text%,*}; ey=${text#*,}
      kill -STOP $pid
      xdotool mousemove --window "$wid" "$x" "$y" mousedown 1 \
        mousemove --window "$wid" $(( (x + ex) / 2 )) $(( (y + ey) / 2 )) \
        mousemove --window "$wid" "$ex" "$ey" mouseup 1
      kill -CONT $pid ;;
    resize) xdotool windowsize "$wid" "${text%,*}" "${text#*,}" ;;
    wait) file=${text%%"$sep"*}; wanted=${text#*"$sep"}; n=0
      while [ $n -lt 1200 ] && ! grep -qF -- "$wanted" "$file" 2> /dev/null; do sleep 0.1; n=$((n + 1)); done
      [ $n -lt 1200 ] || settled=" (the text never came)"
      mode=any ;;
    screen) look_for "$index" "$name" 120; seen=1 ;;
  esac
  if [ -n "$seen" ]; then
    : > "$name.shot"
    xdotool getwindowgeometry --shell "$wid" > "$name.geometry" 2> /dev/null
  else
    settle "$name" "$mode" "$(sent)"
  fi
  echo "$name $began $(date +%s.%N)$settled" >> steps.log
done
timeout 5 xclip -o -selection clipboard > clipboard.txt 2> /dev/null
if [ -n "$KILL_AT_END" ]; then kill -KILL $pid; else xdotool mousemove --window "$wid" "$CLOSE_X" "$CLOSE_Y" click 1; fi
wait $pid
echo $? > program.code
)sh";


// A screenshot kept for a person to look at: a PNG deflated at zlib's fastest
// level, unfiltered, which takes a fraction of the general encoder's time.
void keep_png(const fs::path& file, const ui::RgbaImage& image) {
    // An image that could not be read leaves no file. drive() still reports it, because it
    // compares the image's size with the expected one.
    if (image.width <= 0 || image.height <= 0) return;
    // Four bytes a pixel. PNG puts a filter byte in front of each row, hence the row + 1 below: a
    // row of 1600 pixels takes 6401 bytes.
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    std::string raw;
    raw.reserve((row + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        raw.push_back('\0');  // filter: none
        raw.append(reinterpret_cast<const char*>(image.pixels.data()) + y * row, row);
    }
    // compressBound gives the worst case, so one call is enough. compress2 then writes the real
    // length back into packed_size, and the resize further down cuts the buffer to it.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
        return;
    packed.resize(packed_size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // Appends one PNG chunk: the length of the data alone, high byte first, then type and data,
    // then a CRC that covers type and data but not the length. For the 13 bytes of IHDR data the
    // length goes out as 0, 0, 0, 13.
    auto chunk = [&png](const char* type, const std::string& data) {
        const std::uint32_t length = static_cast<std::uint32_t>(data.size());
        for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<char>((length >> shift) & 0xff));
        const std::string body = std::string(type, 4) + data;
        png += body;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<char>((crc >> shift) & 0xff));
    };
    std::string header;
    for (std::uint32_t v : {static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height)})
        for (int shift : {24, 16, 8, 0}) header.push_back(static_cast<char>((v >> shift) & 0xff));
    // The length 5 is given because the literal holds zero bytes: without it the string would end
    // after two bytes and the header would have 10 bytes where PNG needs 13.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter choice, no interlace
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    // Written beside the target and renamed, so that whoever opens the picture finds the old one
    // or the new one, never half of one. A failed rename is ignored, as the checks here use the
    // image in memory and not the file.
    write_file(file.string() + ".tmp", png);
    std::error_code error;
    fs::rename(file.string() + ".tmp", file, error);
}

// Turns a step into the single argument that the script splits at its bars. A click at (120.7,
// 40.2) named desk becomes click|120|40||desk, with the fractions dropped. The text must hold no
// bar, since the script ends it at the next one.
std::string encode(const Step& s) {
    // The last branch serves Key and also any kind without a branch of its own, so a new kind
    // needs a branch here and a case of the same word in the script.
    const char* kind = s.kind == Step::Kind::Click        ? "click"
                       : s.kind == Step::Kind::RightClick ? "rclick"
                       : s.kind == Step::Kind::Type       ? "type"
                       : s.kind == Step::Kind::Scroll     ? "scroll"
                       : s.kind == Step::Kind::Drag       ? "drag"
                       : s.kind == Step::Kind::DoubleClick ? "dclick"
                       : s.kind == Step::Kind::WaitForText ? "wait"
                       : s.kind == Step::Kind::Resize      ? "resize"
                       : s.kind == Step::Kind::TypeFocused ? "ftype"
                       : s.kind == Step::Kind::KeyFocused  ? "fkey"
                       : s.kind == Step::Kind::WatchScreen ? "screen"
                       : s.kind == Step::Kind::Move        ? "move"
                       : s.kind == Step::Kind::DragAtOnce  ? "adrag"
                                                          : "key";
    // The leading = puts the script in its "any" mode, in which a shot need not differ from the
    // one before.
    return (s.may_look_the_same ? "=" : "") + std::string(kind) + "|" + std::to_string(static_cast<int>(s.at.x)) + "|" +
           std::to_string(static_cast<int>(s.at.y)) + "|" + s.text + "|" + s.name;
}

}  // namespace

// Outside the image this gives a default Pixel, so callers may scan areas that pass the edge. The
// coordinates are truncated before the range check: -0.5 becomes 0 and reads the first column,
// while -1 is outside.
Pixel pixel(const ui::RgbaImage& image, float x, float y) {
    const int px = static_cast<int>(x), py = static_cast<int>(y);
    if (px < 0 || py < 0 || px >= image.width || py >= image.height) return {};
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(py) * image.width + px) * 4];
    return {p[0], p[1], p[2]};
}

// Each channel is compared by itself. With a tolerance of 40, (100, 100, 100) is near (140, 60,
// 100) but not near (141, 100, 100).
bool near(Pixel p, ui::Color32 c, int tolerance) {
    return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
}

std::string describe(Pixel p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// Samples in whole-pixel steps from the area's top left, with the right and bottom edges left out.
// A span from 10.5 to 13 is read at 10.5, 11.5 and 12.5, which are the columns 10, 11 and 12.
int count_near(const ui::RgbaImage& image, ui::Rect area, ui::Color32 c, int tolerance) {
    int n = 0;
    for (float y = area.top; y < area.bottom; ++y)
        for (float x = area.left; x < area.right; ++x) n += near(pixel(image, x, y), c, tolerance);
    return n;
}

// The distance from the first to the last column that holds a pixel near the colour, both included
// and gaps counted in: hits in columns 10, 11 and 20 give 20 - 10 + 1 = 11. Without a hit the span
// is 0.
float lit_span(const ui::RgbaImage& image, ui::Rect band, ui::Color32 c) {
    float first = -1.0f, last = -1.0f;
    for (float x = band.left; x < band.right; ++x)
        for (float y = band.top; y < band.bottom; ++y)
            if (near(pixel(image, x, y), c, 40)) {
                if (first < 0.0f) first = x;
                last = x;
                // One hit settles the column, so the rest of its height need not be read.
                break;
            }
    return first < 0.0f ? 0.0f : last - first + 1.0f;
}

Step click(ui::Vec2 at, std::string name) { return {Step::Kind::Click, at, {}, std::move(name)}; }
// Takes the target's encoding from drag() and changes only the kind. For this kind the script
// stops the program with SIGSTOP while it sends the whole drag, so press, moves and release are
// all waiting when the program goes on.
Step drag_at_once(ui::Vec2 from, ui::Vec2 to, std::string name) {
    Step step = drag(from, to, std::move(name));
    step.kind = Step::Kind::DragAtOnce;
    return step;
}
Step double_click(ui::Vec2 at, std::string name) { return {Step::Kind::DoubleClick, at, {}, std::move(name)}; }
// The file and the text share the step's one text field, with the byte 0x1f between them; the
// script splits at the same byte, written there as octal 037. A relative file name is looked up in
// the work folder, where the script runs.
Step wait_for_text(std::string file, std::string text, std::string name) {
    return {Step::Kind::WaitForText, {}, std::move(file) + '\x1f' + std::move(text), std::move(name)};
}
// For input that may leave the screen as it was: the shot is taken at the first settled frame
// after it, instead of waiting up to 18 s for a difference.
Step handled(Step step) {
    step.may_look_the_same = true;
    return step;
}
Step move_to(ui::Vec2 at, std::string name) { return {Step::Kind::Move, at, {}, std::move(name)}; }
// The check stays in this process. The script only gets the step's name and number, and drive()
// uses that number to find the check each time the script asks for a look.
Step watch_screen(ScreenCheck check, std::string name) {
    return {Step::Kind::WatchScreen, {}, {}, std::move(name), std::move(check)};
}
// The inspector half of the split at the test's screen size. page_beside_agent_desk() returns the
// other half of the same split, so the two must keep the same widths.
ui::Rect agent_desk_area() {
    return window::split_for_inspector(window::frame_layout(kScreen, false).central, window::kChatInspectorWidth,
                                       window::kChatInspectorMinWidth)
        .inspector;
}
ui::Rect page_beside_agent_desk() {
    return window::split_for_inspector(window::frame_layout(kScreen, false).central, window::kChatInspectorWidth,
                                       window::kChatInspectorMinWidth)
        .page;
}
// Waits until the open desk's status dot has the idle colour. The extra condition may be empty;
// when given, it must hold in the same look as the dot, so a dot still idle from before some work
// does not end the wait too early.
Step desk_idle(std::string name, std::function<bool()> also) {
    const ui::Vec2 dot = window::view::agent_desk_layout(agent_desk_area()).status_dot;
    return watch_screen(
        [dot, also = std::move(also)](const ui::RgbaImage& shot) {
            return (!also || also()) &&
                   near(pixel(shot, dot.x, dot.y), window::identity_state_color(window::IdentityState::Idle), 40);
        },
        std::move(name));
}
// Width and height travel in the text field, as in "1200,800", and the script cuts them at the
// comma.
Step resize_window(int width, int height, std::string name) {
    return {Step::Kind::Resize, {}, std::to_string(width) + "," + std::to_string(height), std::move(name)};
}
Step right_click(ui::Vec2 at, std::string name) { return {Step::Kind::RightClick, at, {}, std::move(name)}; }
Step type_text(std::string text, std::string name) { return {Step::Kind::Type, {}, std::move(text), std::move(name)}; }
Step press_key(std::string key, std::string name) { return {Step::Kind::Key, {}, std::move(key), std::move(name)}; }
// Typed without naming a window, so the keys go wherever the X focus is; type_text() sends them to
// the program's window by its ID. The same difference holds between press_key_focused() and
// press_key().
Step type_focused(std::string text, std::string name) {
    return {Step::Kind::TypeFocused, {}, std::move(text), std::move(name)};
}
Step press_key_focused(std::string key, std::string name) {
    return {Step::Kind::KeyFocused, {}, std::move(key), std::move(name)};
}
// Scrolls down only: the script clicks mouse button 5 this many times. LiveWindow::scroll() also
// goes up, with a negative count.
Step scroll_down(ui::Vec2 at, int notches, std::string name) {
    return {Step::Kind::Scroll, at, std::to_string(notches), std::move(name)};
}
// The target goes into the text field as whole pixels. The script presses at the start, passes
// through the midpoint and releases at the target, with 0.3 s between the moves, so the program
// can draw frames during the drag.
Step drag(ui::Vec2 from, ui::Vec2 to, std::string name) {
    return {Step::Kind::Drag, from,
            std::to_string(static_cast<int>(to.x)) + "," + std::to_string(static_cast<int>(to.y)), std::move(name)};
}

// Makes the Codex CLI found under the source folder's build the first one on PATH, points its
// configuration at the given model address and returns the project folder it made. Call it after
// SetUp(), which replaces env_ as a whole, and before the window is opened.
fs::path WindowDriveTest::use_scripted_codex(const std::string& model_address, std::string_view policy) {
    const fs::path cli = fs::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin/codex";
    fs::create_directories(home_ / "bin");
    // A second call in the same test would otherwise throw, because create_symlink refuses a name
    // that exists.
    fs::remove(home_ / "bin" / "codex");  // pointed at another model before
    fs::create_symlink(cli, home_ / "bin" / "codex");
    env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
    const fs::path codex_home = root_ / "profile" / "data" / "provider-defaults" / "codex-0";
    fs::create_directories(codex_home);
    // The policy text has to come before the table header: TOML counts keys that follow a header
    // as part of that table, so approval settings placed later would belong to the provider.
    std::ofstream(codex_home / "config.toml")
        << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\n" << policy
        << "\n[model_providers.mock_provider]\nname = \"Mock\"\nbase_url = \"http://" << model_address
        << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
    const fs::path project = home_ / "projects" / "harbour";
    fs::create_directories(project);
    return project;
}

// Lists the live processes by pid from /proc. Processes may end while the folder is being read;
// one whose stat file has no closing parenthesis any more is passed over, and so are zombies.
std::map<pid_t, ProcessEntry> list_processes() {
    std::map<pid_t, ProcessEntry> out;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_proc_file("/proc/" + name + "/stat");
        // The command name stands in parentheses and may itself hold spaces or parentheses, so the
        // last ')' is the one that ends it. The fields are then counted from behind it, where
        // spaces are separators only.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // After the command: state, parent, ... and the start time as field 22.
        std::vector<std::string> fields;
        std::string field;
        for (char c : stat.substr(close + 2)) {
            if (c == ' ') fields.push_back(std::move(field)), field.clear();
            else field.push_back(c);
        }
        fields.push_back(field);
        // fields[0] is the file's field 3, the state. The parent, field 4, is therefore at index 1
        // and the start time, field 22, at 22 - 3 = 19, which is why at least 20 entries are
        // needed.
        if (fields.size() < 20 || fields[0] == "Z") continue;
        // The start time is kept with the parent because Linux reuses pids: two listings mean the
        // same process only if the pid and the start time both agree.
        out[std::stoi(name)] = {static_cast<pid_t>(std::stoi(fields[1])), fields[19]};
    }
    return out;
}

// One workspace with one group, and a kept conversation for each agent passed in. The numbers must
// agree: the conversations name workspace 10 and group 11 as set here, and next_identity lies
// above both.
storage::Settings harbour_with_kept_agents(const fs::path& project,
                                           const std::vector<std::pair<std::uint64_t, std::string>>& agents) {
    storage::Settings s;
    s.next_identity = 20;
    storage::Workspace w;
    w.id = storage::WorkspaceId{10};
    w.name = "Harbour";
    w.directory = project.string();
    w.groups = {"Docks"};
    w.group_ids = {storage::GroupId{11}};
    w.seats = {4};
    s.workspaces = {w};
    for (const auto& [id, name] : agents) {
        storage::ConversationProfile kept;
        kept.agent_id = id;
        kept.name = name;
        kept.workspace_id = 10;
        kept.group_id = 11;
        kept.runtime.restore = true;
        s.conversations.push_back(kept);
    }
    return s;
}

// The order matters: the folders and env_ must be ready before the diagnosis run, which is started
// with env_, and that run makes the profile folders into which seed_settings() writes.
void WindowDriveTest::SetUp() {
    // A failed ASSERT leaves only this function, so a derived SetUp() that calls it has to ask
    // HasFatalFailure() before it goes on.
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xauth", "/usr/bin/xdotool", "/usr/bin/xclip"})
        ASSERT_TRUE(fs::exists(tool)) << tool << " is needed (xvfb, xdotool, xclip)";
    root_ = dir_.path();
    home_ = root_ / "home";
    fs::create_directories(home_);
    // This replaces the whole map. A test adds or changes variables after SetUp(), and they then
    // hold for every drive or window it starts later.
    env_ = {{"HOME", home_.string()},
            {"XDG_CONFIG_HOME", (home_ / ".config").string()},
            {"XDG_DATA_HOME", (home_ / ".local" / "share").string()},
            {"LANG", "C.UTF-8"},
            {"LC_ALL", "C.UTF-8"},
            {"QUARRYDEN_SMOKE_WIDTH", ""},
            {"QUARRYDEN_SMOKE_HEIGHT", ""},
            // Agent desks check their provider CLI's latest version: on a
            // closed loopback port, never the public registry. Tests with a
            // registry of their own set it after this.
            {"npm_config_registry", "http://127.0.0.1:9"}};
    // One diagnosis run makes the profile's folders.
    auto made = run_program({VANTORIL_PROGRAM, "--candidate-profile-root", (root_ / "profile").string(),
                             "--diagnose-providers"},
                            env_);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ASSERT_TRUE(fs::is_directory(root_ / "profile" / "config"));
}

fs::path WindowDriveTest::settings_file() const { return root_ / "profile" / "config" / "workspaces.json"; }

// Writes the text exactly as given, even when the program is meant to refuse it. Call it before
// drive() or open_window(), which may still add the release notes key to the file.
void WindowDriveTest::seed_settings(const std::string& text) { write_file(settings_file(), text); }

// The person driving the window has read this version's release notes, so
// the "What's new" window does not cover the page.
void mark_release_notes_seen(const fs::path& settings) {
    if (!fs::exists(settings)) {
        // A fresh profile: the settings the program starts with, notes seen.
        storage::Settings first = storage::first_run_settings();
        // The same version stands in the replacement and in both inserted texts below, so the
        // places have to change together.
        first.release_notes_seen = "0.1.4";
        // A failure leaves only this function; the drive or window that called it still goes on,
        // with the failure recorded.
        ASSERT_TRUE(storage::save_settings_file(settings, first).ok());
        return;
    }
    // A FIFO or a folder in its place: the test wants the program to refuse it.
    if (!fs::is_regular_file(settings)) return;
    std::string text = read_file(settings);
    if (!storage::parse_workspace_settings(text).ok()) return;  // the test wants the program to refuse it
    // Looks for the empty value written with and without a space after the colon. The edit is made
    // in the text, not by parsing and writing the settings anew, so the rest of the test's file
    // stays byte for byte as it was seeded.
    for (const char* unseen : {"\"release_notes_seen\": \"\"", "\"release_notes_seen\":\"\""})
        if (const std::size_t at = text.find(unseen); at != std::string::npos) {
            text.replace(at, std::string_view(unseen).size(), "\"release_notes_seen\": \"0.1.4\"");
            write_file(settings, text);
            return;
        }
    // The key is there with a value that is not empty: the test chose a version itself, and it
    // stays.
    if (text.find("\"release_notes_seen\"") != std::string::npos) return;
    const std::size_t open = text.find('{');
    if (open == std::string::npos) return;  // not an object: the test wants the program to refuse it
    // An object is empty when the first character after its brace that is not white space is the
    // closing brace. It then gets the key without a comma, since {"key": "value", } is not valid
    // JSON; {"version": 1} gets the key, a comma and a space in front of "version".
    const bool empty = text.find_first_not_of(" \t\r\n", open + 1) == text.find('}', open);
    text.insert(open + 1, empty ? "\"release_notes_seen\": \"0.1.4\"" : "\"release_notes_seen\": \"0.1.4\", ");
    write_file(settings, text);
}

// Runs all steps in one go and returns what they showed. Whatever goes wrong on the way is
// recorded as a test failure and the result is still filled as far as possible, so callers may
// read it without a check first.
Drive WindowDriveTest::drive(const std::vector<Step>& steps, const std::string& shot_prefix) {
    mark_release_notes_seen(settings_file());
    const fs::path script = root_ / "drive.sh";
    std::ofstream(script) << kDriveScript;
    // The script only appends to steps.log, so lines of an earlier drive in the same folder would
    // be read as steps of this one.
    fs::remove(root_ / "steps.log");
    const ui::Rect shot{0, 0, shot_size_.x, shot_size_.y};
    // The close button is the last of three caption buttons, hence index 2, in a window of the
    // shots' size. The script gets its centre in whole pixels and clicks it once after the last
    // step, unless it is told to kill the program instead.
    auto close = window::view::caption_button_rects(window::frame_layout(shot, false).title_bar, 3)[2].center();
    std::map<std::string, std::string> env = env_;
    // The size is passed on only when it differs from kScreen; otherwise the empty values from
    // SetUp() stay in place.
    if (open_size_.x != kScreen.width() || open_size_.y != kScreen.height()) {
        env["QUARRYDEN_SMOKE_WIDTH"] = std::to_string(static_cast<int>(open_size_.x));
        env["QUARRYDEN_SMOKE_HEIGHT"] = std::to_string(static_cast<int>(open_size_.y));
    }
    env["PROGRAM"] = VANTORIL_PROGRAM;
    env["WORK"] = root_.string();
    env["CLOSE_X"] = std::to_string(static_cast<int>(close.x));
    env["CLOSE_Y"] = std::to_string(static_cast<int>(close.y));
    if (kill_at_end_) env["KILL_AT_END"] = "1";
    // timeout ends a drive that lasts longer than drive_seconds_, and kills it 5 s later if it has
    // not gone by then; the exit code check below then fails. The -a has the X server wrapper look
    // for a free display number, so drives can run side by side.
    std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", std::to_string(drive_seconds_), VANTORIL_XVFB_RUN, "-a",
                                     "-s", "-screen 0 1600x1000x24", "/bin/sh", script.string()};
    // Each step is one argument of its own, so spaces in texts and names need no quoting.
    for (const Step& s : steps) argv.push_back(encode(s));
    // The drive runs beside this thread, which answers its looks at the window.
    ProgramRun run;
    // The driver thread writes run first and sets this flag last. The loop below polls only the
    // flag; run itself is read after join().
    std::atomic<bool> ended{false};
    std::thread driver([&] {
        run = run_program(argv, env);
        ended = true;
    });
    // One entry for each step, set once the step's check has answered yes. Steps without a check
    // stay false and are not asked about later.
    std::vector<bool> held(steps.size(), false);
    const fs::path ready = root_ / "look.ready", answer = root_ / "look.answer";
    // The shots of the window, read over one connection of this process, and
    // the hash of the last one kept.
    std::unique_ptr<ScreenReader> reader;
    // Keyed by the step's name, as are the script's .shot and .geometry files. Names must
    // therefore differ within one drive, and "start" is taken by the shot made before the first
    // step.
    std::map<std::string, ui::RgbaImage> kept_shots;
    std::optional<std::uint64_t> last_kept;
    // The connection is opened at the first request, by which time the script has written
    // drive.display. If that file is not complete or the connection fails, the answer is an empty
    // image and the next request tries again.
    auto shoot = [&]() -> ui::RgbaImage {
        if (!reader) {
            std::istringstream lines(read_file(root_ / "drive.display"));
            std::string display, authority, window;
            if (!std::getline(lines, display) || !std::getline(lines, authority) || !std::getline(lines, window) ||
                window.empty())
                return {};
            try {
                // Base 0 lets stoul take the window's ID in decimal or in hexadecimal with 0x.
                // Text that is no number throws and is caught like a failed connection.
                reader = std::make_unique<ScreenReader>(display, authority,
                                                        static_cast<std::uint32_t>(std::stoul(window, nullptr, 0)));
            } catch (const std::exception&) {
                return {};
            }
        }
        return reader->read();
    };
    // An FNV-1a kind of hash over the pixel bytes. The width goes into the start value, so that
    // images with the same bytes but another shape differ. Two shots with equal hashes count as
    // the same screen.
    auto hash_of = [](const ui::RgbaImage& image) {
        std::uint64_t h = 1469598103934665603ull ^ static_cast<std::uint64_t>(image.width);
        for (std::uint8_t byte : image.pixels) h = (h ^ byte) * 1099511628211ull;
        return h;
    };
    // A window not painted yet reads as black: such a shot is not taken.
    auto painted = [](const ui::RgbaImage& image) {
        // Counts colour channels that are not zero, not pixels, and leaves alpha out. A white
        // pixel counts three, so some 33,334 white pixels pass the limit; a shot of 1600 by 1000
        // has 4.8 million channels.
        std::size_t lit = 0;
        for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
            lit += (image.pixels[i] != 0) + (image.pixels[i + 1] != 0) + (image.pixels[i + 2] != 0);
        return lit > 100000;
    };
    // Answers the script until the driver thread reports its end. The script stands still after
    // each request until look.answer appears, so every request read here must get one reply.
    while (!ended) {
        std::error_code error;
        if (!fs::exists(ready, error)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::istringstream request(read_file(ready));
        // The request is removed before its answer is written. The other way round, the script
        // could read the answer and put down its next request, which this line would then delete
        // unread.
        fs::remove(ready, error);
        // "shot <mode> <name>" or "look <step> <name>": a step's name may hold spaces.
        std::string verb, first, second;
        request >> verb >> first;
        std::getline(request >> std::ws, second);
        // A verb that is not known gets this reply too; with no reply at all the script would wait
        // until its time limit.
        std::string reply = "no 0";
        if (verb == "look") {
            // A watch of the screen: the step's check answers; the last look is the step's shot.
            std::size_t step = 0;
            try {
                // The script counts steps from 1, hence the step - 1 below. Text that is no number
                // leaves step at 0, which the range test refuses.
                step = std::stoul(first);
            } catch (const std::exception&) {
            }
            ui::RgbaImage image = shoot();
            // The order of the tests matters: an empty image never reaches the check, and the
            // step's number is known to be in range before it is used as an index.
            const bool yes = image.width > 0 && step >= 1 && step <= steps.size() && steps[step - 1].check &&
                             steps[step - 1].check(image);
            if (yes) held[step - 1] = true;
            // Hashed before the image is moved away. The shot is kept on a "no" as well, so a
            // watch that runs out of time still leaves its last look as the step's screenshot.
            const std::uint64_t h = hash_of(image);
            kept_shots[second] = std::move(image);
            last_kept = h;
            reply = (yes ? "yes " : "no ") + std::to_string(h);
        } else if (verb == "shot") {
            // "differ": taken once it differs from the last shot kept; "any":
            // once painted; "keep": as it is.
            ui::RgbaImage image = shoot();
            const std::uint64_t h = hash_of(image);
            // An unset last_kept differs from any hash, so the first shot passes the "differ"
            // test. Images that are empty or not painted yet are refused in every mode but "keep".
            const bool take = first == "keep" ||
                              (image.width > 0 && painted(image) && (first != "differ" || last_kept != h));
            if (take) {
                kept_shots[second] = std::move(image);
                last_kept = h;
            }
            // "same" also stands for a shot that was refused as not painted. The script takes
            // anything but "taken" as a reason to wait for a later settled frame.
            reply = (take ? "taken " : "same ") + std::to_string(h);
        }
        // Written aside and renamed, because the script reads look.answer as soon as the file
        // exists: it has to appear with its whole text.
        write_file(root_ / "look.answer.tmp", reply);
        fs::rename(root_ / "look.answer.tmp", answer, error);
    }
    // From here on run and the script's files are final; reading run any earlier would race with
    // the driver thread.
    driver.join();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Only steps that carry a check are asked about. One yes at any look is enough.
        if (steps[i].check) {
            EXPECT_TRUE(held[i]) << "the window never showed what step " << steps[i].name << " waits for";
        }
    }
    Drive out;
    std::string code = read_file(root_ / "program.code");
    // The script writes the code after the program has ended. An empty file or none means that it
    // never got that far, and -1 cannot be mixed up with an exit status, which is 0 to 255.
    out.program_code = code.empty() ? -1 : std::stoi(code);
    out.err = read_file(root_ / "program.err");
    out.clipboard = read_file(root_ / "clipboard.txt");
    // The screenshots, kept as PNG files to look at, and how long each step took.
    const fs::path kept = fs::path(VANTORIL_BINARY_DIR) / "screenshots";
    fs::create_directories(kept);
    {
        std::ostringstream timings;
        std::istringstream lines(read_file(root_ / "steps.log"));
        // Each line holds the name, the start, the end and a note that may be empty. "desk 100.0
        // 101.5" becomes "desk: 1.5 s".
        for (std::string name, rest; lines >> name && std::getline(lines, rest);) {
            std::istringstream fields(rest);
            double began = 0, ended = 0;
            fields >> began >> ended;
            std::string note;
            std::getline(fields, note);
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", ended - began);
            timings << name << ": " << seconds << " s" << note << "\n";
            // Of the notes, only this one fails the test. A step that looked the same or never
            // settled is just written to the timings, since input may rightly change nothing.
            if (note.find("the text never came") != std::string::npos)
                ADD_FAILURE() << "the file never held what step " << name << " waits for";
        }
        write_file(kept / (shot_prefix + "-steps.txt"), timings.str());
        write_file(kept / (shot_prefix + "-program.err"), read_file(root_ / "program.err"));
    }
    // "start" is the script's own shot and is no step, so it is put in front by hand.
    std::vector<std::pair<std::string, bool>> names = {{"start", false}};
    for (const Step& s : steps) names.emplace_back(s.name, s.kind == Step::Kind::Resize);
    // From a resize on, a screenshot has the size the X server gives the window.
    bool resized = false;
    for (const auto& [name, resizes] : names) {
        resized = resized || resizes;
        // A name that was never shot gives an empty image here. No PNG is written for it, and the
        // size checks below report it under its name.
        ui::RgbaImage image = std::move(kept_shots[name]);
        keep_png(kept / (shot_prefix + "-" + name + ".png"), image);
        // X=, Y=, WIDTH=, HEIGHT= lines.
        std::map<std::string, float> shell;
        std::istringstream lines(read_file(root_ / (name + ".geometry")));
        for (std::string line; std::getline(lines, line);)
            if (auto eq = line.find('='); eq != std::string::npos) {
                // Lines whose value is not a number are passed over, so other output in the
                // geometry file does no harm.
                try {
                    shell[line.substr(0, eq)] = std::stof(line.substr(eq + 1));
                } catch (const std::exception&) {
                }
            }
        // xdotool gives a place and a size, while the result holds edges: X=10, Y=20, WIDTH=300
        // and HEIGHT=200 become left 10, top 20, right 310 and bottom 220. If one of the four is
        // missing, the step gets no geometry.
        if (shell.count("X") && shell.count("Y") && shell.count("WIDTH") && shell.count("HEIGHT"))
            out.geometry[name] = {shell["X"], shell["Y"], shell["X"] + shell["WIDTH"], shell["Y"] + shell["HEIGHT"]};
        const ui::Vec2 size = resized && out.geometry.count(name)
                                  ? ui::Vec2{out.geometry[name].width(), out.geometry[name].height()}
                                  : shot_size_;
        EXPECT_EQ(image.width, size.x) << name;
        EXPECT_EQ(image.height, size.y) << name;
        out.shots[name] = std::move(image);
    }
    return out;
}

// ---- live drives

namespace {

// Waits for the program's window, then records it; the program's exit code
// goes to program.code once it ends.
constexpr const char* kLiveScript = R"sh(
cd "$WORK" || exit 90
printf '%s\n%s\n' "$DISPLAY" "$XAUTHORITY" > live.display.tmp && mv live.display.tmp live.display
"$PROGRAM" --candidate-profile-root "$WORK/profile" > program.out 2> program.err &
pid=$!
echo $pid > live.pid
wid=$(timeout 120 xdotool search --sync --name 'Brinmarsh Vantoril' | head -n 1)
echo "$wid" > live.window.tmp && mv live.window.tmp live.window
wait $pid
echo $? > program.code
)sh";

// An empty text gives no lines, but a lone line break gives one empty line. The constructor below
// therefore asks about both: the script writes an empty live.window line when it found no window.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

// Starts the program under an X server of its own and returns once it has painted or the start has
// failed. A failure is not thrown but left in failure_, so the caller asks ok() before using the
// window.
LiveWindow::LiveWindow(const fs::path& work, std::map<std::string, std::string> env, ui::Vec2 close_button,
                       std::string shot_prefix)
    : work_(work), close_button_(close_button), shot_prefix_(std::move(shot_prefix)) {
    const fs::path script = work_ / "live.sh";
    std::ofstream(script) << kLiveScript;
    // Files left by an earlier window in the same folder must go first: the wait below takes
    // live.window or program.code as news about this start.
    for (const char* file : {"live.display", "live.pid", "live.window", "program.code"}) fs::remove(work_ / file);
    env["WORK"] = work_.string();
    env["PROGRAM"] = VANTORIL_PROGRAM;
    // The child's environment: this one with `env` on top (an empty value unsets).
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
        if (value.empty()) merged.erase(name);
        else merged[name] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
    std::vector<std::string> argv = {"/bin/sh", VANTORIL_XVFB_RUN, "-a", "-s", "-screen 0 1600x1000x24", "/bin/sh",
                                     script.string()};
    // posix_spawn wants arrays of pointers that end with a null. They point into argv and entries,
    // so neither of those may change before the call.
    std::vector<char*> args, environment;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : entries) environment.push_back(e.data());
    environment.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With group 0 the child leads a new process group whose ID is its own pid. The destructor can
    // then signal everything in that group at once without reaching the test itself.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, args.data(), environment.data());
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        failure_ = "the X server could not be started";
        return;
    }
    // Set as soon as the child runs, so the destructor ends the group even when the window never
    // shows and this constructor returns early.
    group_ = pid;
    // program.code ends the wait early, because a program that has ended will show no window; the
    // tests on the files below then decide. The limit of 180 s lies above the 120 s the script
    // itself looks for the window.
    const bool shown = wait_until(
        [&] { return !read_file(work_ / "live.window").empty() || fs::exists(work_ / "program.code"); },
        std::chrono::seconds(180), std::chrono::milliseconds(50));
    const auto display = lines_of(read_file(work_ / "live.display"));
    const auto window = lines_of(read_file(work_ / "live.window"));
    const auto program = lines_of(read_file(work_ / "live.pid"));
    if (!shown || display.size() < 2 || window.empty() || window[0].empty() || program.empty()) {
        failure_ = "the window did not show: " + read_file(work_ / "program.err");
        return;
    }
    // What the later xdotool calls and the screen reader need to reach this X server and no other.
    env_ = {{"DISPLAY", display[0]}, {"XAUTHORITY", display[1]}};
    window_ = window[0];
    program_ = static_cast<pid_t>(std::stoi(program[0]));
    // The first frame: a window not painted yet dumps as zeros.
    (void)wait_for_screen(*this, [](const ui::RgbaImage& image) {
        // One colour channel that is not zero is enough. The wait's result is dropped, so a window
        // that stays black still counts as open.
        for (std::size_t i = 0; i < image.pixels.size(); i += 4)
            if (image.pixels[i] || image.pixels[i + 1] || image.pixels[i + 2]) return true;
        return false;
    });
}

LiveWindow::~LiveWindow() {
    {
        // Before its X server ends; a program killed by the test may have
        // ended the server already, and a write to its socket must not end
        // the test.
        platform::SigpipeGuard quiet;
        reader_.reset();
    }
    // Nothing was started. Going on with a group of 0 would send the signal to the test's own
    // process group.
    if (group_ <= 0) return;
    // The program is killed by its own pid only while program.code is missing. Once that file
    // exists the shell has collected the program, and its pid may belong to another process.
    if (program_ > 0 && !fs::exists(work_ / "program.code")) ::kill(program_, SIGKILL);
    ::kill(-group_, SIGTERM);
    // Collects the wrapper, so no zombie stays behind and the wrapper has ended before the test
    // goes on.
    int status = 0;
    ::waitpid(group_, &status, 0);
}

// Each call is a process of its own with a limit of 20 s, so an X server that hangs cannot hold up
// the test for good. The result is dropped: whether the input had an effect can only be seen on
// the screen.
void LiveWindow::xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), {"/usr/bin/timeout", "20", "/usr/bin/xdotool"});
    (void)run_program(args, env_);
}

ui::RgbaImage LiveWindow::screen() const {
    // The window never showed, so there is nothing to read; wait_for_screen() takes the empty
    // image as "not yet".
    if (window_.empty()) return {};
    platform::SigpipeGuard quiet;  // the X server may be gone with a killed program
    // The connection is opened at the first shot and kept for the later ones, since callers read
    // the screen several times a second.
    if (!reader_)
        reader_ = std::make_unique<ScreenReader>(env_.at("DISPLAY"), env_.at("XAUTHORITY"),
                                                 static_cast<std::uint32_t>(std::stoul(window_, nullptr, 0)));
    return reader_->read();
}

void LiveWindow::click(ui::Vec2 at) const {
    // With --window the position counts from the window's top left corner, which is also the
    // origin of the shots, so a place found in a shot can be clicked as it is.
    xdotool({"mousemove", "--window", window_, std::to_string(static_cast<int>(at.x)),
             std::to_string(static_cast<int>(at.y)), "click", "1"});
}

void LiveWindow::scroll(ui::Vec2 at, int notches) const {
    // X reports the wheel as buttons 4 for up and 5 for down. A count of -3 clicks button 4 three
    // times.
    xdotool({"mousemove", "--window", window_, std::to_string(static_cast<int>(at.x)),
             std::to_string(static_cast<int>(at.y)), "click", "--repeat", std::to_string(std::abs(notches)), "--delay",
             "20", notches < 0 ? "4" : "5"});
}

void LiveWindow::type(std::string_view text) const {
    xdotool({"type", "--window", window_, "--delay", "60", std::string(text)});
}

void LiveWindow::key(std::string_view name) const { xdotool({"key", "--window", window_, std::string(name)}); }

// Uses the same folder and naming as drive(): a prefix "desk" and a name "open" give
// desk-open.png.
void LiveWindow::keep(const ui::RgbaImage& image, std::string_view name) const {
    const fs::path kept = fs::path(VANTORIL_BINARY_DIR) / "screenshots";
    fs::create_directories(kept);
    keep_png(kept / (shot_prefix_ + "-" + std::string(name) + ".png"), image);
}

// Clicks the close button and returns the program's exit code. The result is -1 when no program
// was started, when it had to be killed or when it left no code.
int LiveWindow::close() {
    if (program_ <= 0) return -1;
    const fs::path code = work_ / "program.code";
    // A click the window misses while it is busy is made again.
    const bool ended = wait_until(
        [&] {
            // Asked before each click, so a program that has ended in the meantime gets no further
            // input. Each round then gives the click 10 s to work, which is why the outer wait
            // needs no pause of its own.
            if (fs::exists(code)) return true;
            click(close_button_);
            return wait_until([&] { return fs::exists(code); }, std::chrono::seconds(10),
                              std::chrono::milliseconds(50));
        },
        std::chrono::seconds(120), std::chrono::milliseconds(0));
    // After the kill the script's wait returns and it writes program.code. Waiting for that file
    // lets the destructor see that the program is gone.
    if (!ended) {
        ::kill(program_, SIGKILL);
        (void)wait_until([&] { return fs::exists(code); }, std::chrono::seconds(10));
        return -1;
    }
    (void)wait_until([&] { return !read_file(code).empty(); }, std::chrono::seconds(60));
    // The wait above asks for content and not just for the file, because the shell creates
    // program.code empty before echo writes the number into it.
    const std::string text = read_file(code);
    return text.empty() ? -1 : std::stoi(text);
}

std::string LiveWindow::errors() const { return read_file(work_ / "program.err"); }

// Returns the very image on which the check held, so the caller measures that frame and not a
// later one. The result is empty when the limit passes first.
std::optional<ui::RgbaImage> wait_for_screen(const LiveWindow& window, const ScreenCheck& holds,
                                             std::chrono::seconds limit) {
    std::optional<ui::RgbaImage> seen;
    (void)wait_until(
        [&] {
            ui::RgbaImage image = window.screen();
            // An empty image never reaches the check, which may therefore rely on there being
            // pixels.
            if (image.width == 0 || !holds(image)) return false;
            seen = std::move(image);
            return true;
        },
        limit, std::chrono::milliseconds(200));
    return seen;
}

// Clicks again whenever the check has not held for 10 s, for up to 120 s. Use it only for clicks
// that may be repeated: one that toggles something could turn it back.
std::optional<ui::RgbaImage> click_until(const LiveWindow& window, ui::Vec2 at, const ScreenCheck& holds) {
    std::optional<ui::RgbaImage> seen;
    (void)wait_until(
        [&] {
            window.click(at);
            seen = wait_for_screen(window, holds, std::chrono::seconds(10));
            return seen.has_value();
        },
        std::chrono::seconds(120), std::chrono::milliseconds(0));
    return seen;
}

// Each round turns the wheel 40 notches down and then back up as far as asked. It is done when the
// watched area looks as it did after the round before and the check holds too. The first round has
// nothing to compare with, so at least two are needed; content that is still growing changes the
// area and keeps the rounds going.
std::optional<ui::RgbaImage> scroll_to_end_until_settled(const LiveWindow& window, ui::Vec2 at, int back,
                                                         ui::Rect watched, const ScreenCheck& holds) {
    std::optional<ui::RgbaImage> before, settled;
    auto same = [&](const ui::RgbaImage& a, const ui::RgbaImage& b) {
        // Compared exactly, without a tolerance, but only inside the watched area, so a blinking
        // caret elsewhere in the window does not count as a change.
        for (float y = watched.top; y < watched.bottom; ++y)
            for (float x = watched.left; x < watched.right; ++x) {
                const Pixel p = pixel(a, x, y), q = pixel(b, x, y);
                if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
            }
        return true;
    };
    (void)wait_until(
        [&] {
            window.scroll(at, 40);
            if (back > 0) window.scroll(at, -back);
            // The frame after the wheel: the screen stops changing under the pointer.
            auto now = wait_for_screen(
                window, [&](const ui::RgbaImage& image) { return before && same(*before, image); },
                std::chrono::seconds(1));
            // No match within the second is no failure: the screen as it is now becomes the
            // picture that the next round compares with.
            if (!now) now = window.screen();
            // The image may come from the wait or from the plain shot above, so the comparison is
            // made here for both before the caller's check is asked.
            const bool done = before && same(*before, *now) && holds(*now);
            before = *now;
            if (done) settled = *now;
            return done;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(0));
    return settled;
}

bool caret_shows(const ui::RgbaImage& image, ui::Rect field, ui::Color32 colour) {
    // An upright run of the colour at least half the field's height, one or two pixels wide.
    const int tall = static_cast<int>(field.height() * 0.5f);
    // The field's first and last columns are left out, so an upright border there is not taken for
    // the caret.
    for (float x = field.left + 1; x < field.right - 1; ++x) {
        int run = 0, longest = 0;
        for (float y = field.top; y < field.bottom; ++y) {
            // A pixel of another colour starts the count again, so short pieces of letters in one
            // column do not add up to a caret.
            run = near(pixel(image, x, y), colour, 40) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest < tall) continue;
        // Not a wide stroke: the columns two pixels either side are not the colour.
        auto lit = [&](float cx) {
            int n = 0;
            for (float y = field.top; y < field.bottom; ++y) n += near(pixel(image, cx, y), colour, 40);
            return n;
        };
        // In a field 30 high, tall is 15. A caret in columns 50 and 51 passes at column 50, as
        // neither 48 nor 52 is lit. In a stroke four pixels wide, each column has a lit one two
        // pixels to one side, so it is refused.
        if (lit(x - 2) < tall && lit(x + 2) < tall) return true;
    }
    return false;
}

// Clicks near the left end of the field, at half its height, until a caret shows there. The screen
// is looked at every 200 ms between clicks, so a caret that is blinked off in one shot can be
// found in a later one.
bool focus_field(const LiveWindow& window, ui::Rect field, ui::Color32 colour) {
    return click_until(window, {field.left + 12, field.center().y},
                       [&](const ui::RgbaImage& image) { return caret_shows(image, field, colour); })
        .has_value();
}

// Prepares the profile and the close button as drive() does. The result may be a window that
// failed to open, so ask ok() first. The live files have fixed names in root_, so end one window
// before opening the next; the next one then starts on the same profile.
std::unique_ptr<LiveWindow> WindowDriveTest::open_window(const std::string& shot_prefix) {
    mark_release_notes_seen(settings_file());
    const ui::Rect shot{0, 0, shot_size_.x, shot_size_.y};
    const ui::Vec2 close = window::view::caption_button_rects(window::frame_layout(shot, false).title_bar, 3)[2].center();
    std::map<std::string, std::string> env = env_;
    if (open_size_.x != kScreen.width() || open_size_.y != kScreen.height()) {
        env["QUARRYDEN_SMOKE_WIDTH"] = std::to_string(static_cast<int>(open_size_.x));
        env["QUARRYDEN_SMOKE_HEIGHT"] = std::to_string(static_cast<int>(open_size_.y));
    }
    return std::make_unique<LiveWindow>(root_, std::move(env), close, shot_prefix);
}

// Two places on an open agent desk: the centre of the message editor, and the area from 60 pixels
// below the region's top to 12 above the drawer. The provider matters because the drawer is laid
// out differently for Claude Code.
AgentDeskSpots agent_desk_spots(providers::ProviderCli provider) {
    const ui::Rect region = window::view::inspector_region(agent_desk_area());
    const window::view::DrawerLayout drawer = window::view::conversation_drawer_layout(
        region, false, 0.0f, window::view::kDrawerCardHeight, provider != providers::ProviderCli::ClaudeCode);
    return {window::view::composer_layout(drawer.composer).editor.center(),
            {region.left, region.top + 60.0f, region.right, drawer.drawer.top - 12.0f}};
}

namespace {

// That row's line as the sidebar lays it out, and its rectangle on the screen.
std::pair<window::SidebarLine, ui::Rect> single_agent_line(const storage::Settings& settings, std::string_view name,
                                                           providers::ProviderCli provider) {
    // The sidebar is built from the settings and this one agent, so the place is right only while
    // the window shows no other agents. The settings need at least one workspace, as the agent is
    // put in the first.
    window::WindowState state;
    manager::ManagerSnapshot manager;
    window::AgentDeskFacts agent;
    agent.name = std::string(name);
    agent.agent_id = 7;
    agent.provider = provider;
    agent.workspace_id = settings.workspaces.at(0).id;
    agent.desk = window::DeskId{1};
    const std::vector<window::AgentDeskFacts> agents = {agent};
    const auto lines = window::sidebar_lines(window::build_team_sidebar({settings, state, {}, agents, manager, false}));
    const auto tops = window::sidebar_line_tops(lines);
    const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(kScreen, false).sidebar);
    const std::size_t i = *window::find_sidebar_line(lines, window::SidebarTarget::Agent, 1);
    // The tops count from the start of the list, so the list's own top is added to get a place on
    // the screen.
    const float top = side.list.top + *tops[i];
    return {lines[i], {side.list.left, top, side.list.right, top + lines[i].height}};
}

}  // namespace

// A point to click: 40 pixels in from the row's left edge, at half its height.
ui::Vec2 single_agent_row(const storage::Settings& settings, std::string_view name, providers::ProviderCli provider) {
    const ui::Rect line = single_agent_line(settings, name, provider).second;
    return {line.left + 40, line.center().y};
}

ui::Rect team_row_detail(const storage::Settings& settings, std::string_view name, providers::ProviderCli provider) {
    // Where the text begins depends on the line's status dot and on whether it has a startup
    // entry, so the line is needed here as well as its rectangle.
    const auto [line, rect] = single_agent_line(settings, name, provider);
    const window::AgentRowPlaces places = window::agent_row_places(rect, line.status_dot, line.startup.has_value());
    // The name's 14-point line, then the second line at 11 points.
    return {places.text.left, places.text.top + 21.0f, places.text.right, places.text.top + 36.0f};
}

// Holds for a sidebar with one workspace, one room and no agents. Settings that add rows above
// this one move it; sidebar_row() takes the test's own settings for that case.
ui::Vec2 application_settings_row() {
    storage::Settings seeded;
    seeded.workspaces.push_back({});
    seeded.workspaces[0].name = "Harbour";
    seeded.workspaces[0].groups = {"Docks"};
    window::WindowState state;
    manager::ManagerSnapshot manager;
    const auto lines = window::sidebar_lines(window::build_team_sidebar({seeded, state, {}, {}, manager, false}));
    const auto tops = window::sidebar_line_tops(lines);
    const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(kScreen, false).sidebar);
    const std::size_t row = *window::find_sidebar_line(lines, window::SidebarTarget::ApplicationSettings, 0, storage::kNoGroup);
    return {side.list.left + 40, side.list.top + *tops[row] + lines[row].height / 2};
}

ui::Vec2 sidebar_row(const storage::Settings& settings, std::size_t selected, window::SidebarTarget target,
                     std::size_t workspace, std::size_t room) {
    // Identities by position: workspace w is w + 1, its room r is 100 * (w + 1) + r + 1.
    storage::Settings named = settings;
    // Works on a copy and replaces the identities, so that rows can be looked up by position
    // whatever IDs the test's settings carry. Room 0 of the workspace at position 1 gets 100 * 2 +
    // 0 + 1 = 201.
    for (std::size_t w = 0; w < named.workspaces.size(); ++w) {
        storage::Workspace& ws = named.workspaces[w];
        ws.id = storage::WorkspaceId{w + 1};
        ws.group_ids.clear();
        for (std::size_t r = 0; r < ws.groups.size(); ++r) ws.group_ids.push_back(storage::GroupId{100 * (w + 1) + r + 1});
    }
    window::WindowState state;
    state.selected_workspace = storage::WorkspaceId{selected + 1};
    manager::ManagerSnapshot manager;
    const auto lines = window::sidebar_lines(window::build_team_sidebar({named, state, {}, {}, manager, false}));
    const auto tops = window::sidebar_line_tops(lines);
    const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(kScreen, false).sidebar);
    std::optional<std::size_t> i;
    // Workspaces and rooms are looked up by the identities given above. Any other target is found
    // by its kind alone, and the loop stops at the first such row.
    if (target == window::SidebarTarget::Workspace) i = window::find_sidebar_line(lines, target, workspace + 1);
    else if (target == window::SidebarTarget::Room)
        i = window::find_sidebar_line(lines, target, workspace + 1, storage::GroupId{100 * (workspace + 1) + room + 1});
    else
        for (std::size_t k = 0; k < lines.size() && !i; ++k)
            if (lines[k].target == target) i = k;
    // A missing row is recorded as a failure and gives a default point, so the test goes on
    // instead of reading an empty optional.
    EXPECT_TRUE(i) << "no such sidebar row";
    if (!i) return {};
    return {side.list.left + 40, side.list.top + *tops[*i] + lines[*i].height / 2};
}

namespace {

// The signed-out account card of the settings page, laid out once headless:
// the height it used and the rectangle of its account section.
struct SignedOutAccountCard {
    // The height that draw_account_card() returns; settings_providers_area() works out from it how
    // much room is left for the providers.
    float used = 0.0f;
    ImVec2 section_min, section_max;
};

// Some sizes are known only once the card has been drawn, so this runs one ImGui frame and shows
// it nowhere. It needs a current context with its fonts built, such as the one a TextMeasure
// holds.
SignedOutAccountCard lay_out_signed_out_account_card(ui::Rect screen) {
    const ui::Rect card = window::settings_page_areas(window::frame_layout(screen, false).central).account;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    // NewFrame() needs a display size and a time step; no platform backend fills them in here.
    io.DisplaySize = ImVec2(screen.width(), screen.height());
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    const account::LoginStatus status;
    SignedOutAccountCard out;
    out.used = account::view::draw_account_card(card, [&] {
        (void)account::view::draw_account_section({&status, nullptr}, false);
        // Has to follow the section directly: ImGui gives the rectangle of the item submitted
        // last, so anything drawn in between would change what is measured.
        out.section_min = ImGui::GetItemRectMin();
        out.section_max = ImGui::GetItemRectMax();
    });
    // EndFrame() and not Render(), because no draw data is wanted. The frame must still be closed
    // before the next NewFrame().
    ImGui::EndFrame();
    return out;
}

}  // namespace

ui::Vec2 remote_administration_box(ui::Rect screen) {
    const SignedOutAccountCard laid = lay_out_signed_out_account_card(screen);
    // The box is taken as a square as high as the row, so its centre lies half the height in from
    // the left: a row from (100, 200) to (300, 220) gives (110, 210).
    const ImVec2 a = laid.section_min, b = laid.section_max;
    // The box itself, at the row's left.
    return {a.x + (b.y - a.y) / 2, (a.y + b.y) / 2};
}

void draw_provider_page_once(ui::Rect screen, ui::Rect area, const window::view::ProviderSettingsModel& model) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no settings file from this drawing
    io.DisplaySize = ImVec2(screen.width(), screen.height());
    io.DeltaTime = 1.0f / 60;
    // The cards' titles in the face the program gives them.
    window::view::ProviderSettingsModel drawn = model;
    // Only fonts the caller left unset are filled in, and only in the copy; a font given by the
    // test is used as it is.
    if (!drawn.card_title_font)
        drawn.card_title_font = ui::testing::shared_fonts().fonts.font(ui::FontFamily::ProportionalBold, 15.0f);
    if (!drawn.monospace_font)
        drawn.monospace_font = ui::testing::shared_fonts().fonts.font(ui::FontFamily::Monospace, 13.0f);
    ImGui::NewFrame();
    (void)window::view::draw_provider_settings_page(area, drawn);
    ImGui::EndFrame();
}

ui::Rect settings_providers_area(ui::Rect screen) {
    // The height the card used sets where the providers begin, but no more than kAccountCardHeight
    // is counted.
    const float used = lay_out_signed_out_account_card(screen).used;
    return window::settings_page_areas(window::frame_layout(screen, false).central,
                                       std::min(used, window::kAccountCardHeight))
        .providers;
}

// Makes an ImGui context over the shared font atlas for measuring text outside the program. The
// theme is applied only when the fonts were built, so check ok() before measuring. ImGui makes a
// new context current only when there is none, so keep one TextMeasure at a time.
TextMeasure::TextMeasure() {
    context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
    ok_ = ui::testing::shared_fonts().built;
    fonts_ = ui::testing::shared_fonts().fonts;
    if (ok_) app::apply_theme(fonts_);
}

// Ends the context only; the atlas is shared and stays for the next one.
TextMeasure::~TextMeasure() { ImGui::DestroyContext(context_); }

// The width on a single line as the program's own text layout measures it. For the labels of
// ImGui's widgets use toolkit_width(), which measures with ImGui's default font and rounds.
float TextMeasure::width(std::string_view text, float size) {
    ui::LayoutJob job;
    job.sections.push_back({std::string(text), {ui::FontFamily::Proportional, size}, ui::TEXT, false});
    return ui::layout_text(job, fonts_).size.x;
}

float TextMeasure::wrapped_height(std::string_view text, float size, float wrap) {
    ui::LayoutJob job;
    job.sections.push_back({std::string(text), {ui::FontFamily::Proportional, size}, ui::TEXT, false});
    // Keeps the wrap width positive when a test's sum for the space left comes out as zero or
    // less.
    job.wrap_width = std::max(wrap, 1.0f);
    return ui::layout_text(job, fonts_).size.y;
}

float TextMeasure::font_size() const { return ImGui::GetIO().FontDefault->FontSize; }

float TextMeasure::toolkit_width(std::string_view text) const {
    ImFont* font = ImGui::GetIO().FontDefault;
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // Rounds up to whole pixels as ImGui's own CalcTextSize() does, so that sums over widgets come
    // out as ImGui lays them out: 52.3 becomes 53 and 52.0 stays 52.
    return static_cast<float>(static_cast<int>(size.x + 0.99999f));
}

float TextMeasure::toolkit_wrapped_height(std::string_view text, float wrap) const {
    ImFont* font = ImGui::GetIO().FontDefault;
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap, text.data(), text.data() + text.size()).y;
}

window::StatusLineParts strip_status_line(TextMeasure& measure) {
    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    // The frame layout must have a strip at this screen size, as its optional is read directly.
    // The notification part is laid out in the strip's width less the margin on both sides.
    const window::StripAreas strip = window::strip_areas(
        *layout.strip,
        window::layout_notification_strip(layout.strip->width() - 2 * window::kStripMarginX, 0, false, false));
    return window::status_line_parts(strip.status_line,
                                     measure.width(window::kStatusDetailsLabel, window::kStripInfoSize));
}

ui::Vec2 error_details_copy_button() {
    // The details window is centred across the screen, so its left edge is the middle less half
    // its width.
    const float window_left = kScreen.center().x - window::view::kErrorDetailsWidth / 2;
    // The title bar is as high as the 14.5 body text with 4 of frame padding above and below, 22.5
    // in all. Adding the window's padding of 14 and 11 more to get inside the button puts the
    // click 47.5 below the window's top.
    const float title_bar = 14.5f + 2 * 4;
    return {window_left + 14 + 30, window::view::kErrorDetailsTop + title_bar + 14 + 11};
}

}  // namespace vantoril::test
