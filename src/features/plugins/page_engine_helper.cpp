/*
 * Drives a separate web page program over pipes: commands become compact JSON lines queued for a
 * writer thread, and the lines the program prints come back through a reader thread as page events
 * that poll hands out. A third thread keeps the end of its standard error, so that a stop can be
 * explained. Only create starts the program; other commands are dropped while none runs. The
 * threads share their channels with the engine through shared pointers, and teardown closes and
 * joins them in a fixed order. A Stopped event makes poll drop the process, and a create soon
 * after fails with the same text.
 */
#include "features/plugins/page_engine_helper.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "base/channel.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "platform/job.h"
#include "platform/process.h"
#include "providers/frames.h"

namespace vantoril::plugins {
namespace {

constexpr std::uint64_t kHelperLineLimit = 8u * 1048576u;  // a page message or script result, with room
constexpr std::size_t kEventBacklog = 4096;               // the reader waits beyond this
// After a failed start or a reported stop, start repeats the stored failure for this long instead
// of spawning again, so a caller that keeps creating pages does not spawn in a loop.
constexpr std::chrono::seconds kRestartPause{5};
// How long the destructor of Running lets the helper exit by itself before it stops the job.
constexpr std::chrono::seconds kHelperWindDown{2};

// A missing member and one of another type both read as an empty string, so an incomplete line
// gives empty fields instead of an error.
std::string helper_text(const json::Value& v, std::string_view key) {
    const json::Value* m = v.find(key);
    return m && m->is_string() ? std::string(m->as_string()) : std::string();
}
// A value not held as an unsigned number reads as 0, the same as a missing one.
std::uint64_t helper_number(const json::Value& v, std::string_view key) {
    const json::Value* m = v.find(key);
    return m && m->kind() == json::Kind::Unsigned ? m->as_u64() : 0;
}

// Turns one parsed line into an event; an unknown "ev" gives none, which the reader skips. For
// example {"ev":"result","view":3,"call":7,"ok":true,"value":"4"} becomes a Result for view 3,
// call 7, with ok true and text "4". Stopped is not in the table because the reader thread makes
// that event itself.
std::optional<PageEvent> helper_event(const json::Value& line) {
    static const std::pair<std::string_view, PageEvent::Kind> kinds[] = {
        {"created", PageEvent::Kind::Created}, {"failed", PageEvent::Kind::Failed},
        {"address", PageEvent::Kind::Address}, {"load_failed", PageEvent::Kind::LoadFailed},
        {"message", PageEvent::Kind::Message}, {"dropped", PageEvent::Kind::Dropped},
        {"result", PageEvent::Kind::Result},   {"focus", PageEvent::Kind::Focus},
        {"committed", PageEvent::Kind::Committed}, {"loaded", PageEvent::Kind::Loaded},
    };
    const std::string name = helper_text(line, "ev");
    for (const auto& [text, kind] : kinds) {
        if (name != text) continue;
        PageEvent event;
        event.kind = kind;
        event.view = helper_number(line, "view");
        event.url = helper_text(line, "url");
        event.call = helper_number(line, "call");
        event.bytes = helper_number(line, "bytes");
        const json::Value* ok = line.find("ok");
        // Anything but a boolean true, a missing member included, counts as not ok.
        event.ok = ok && ok->is_bool() && ok->as_bool();
        // Which member fills the text depends on the kind; kinds other than Message and Result
        // take "error", which is empty when the line has none.
        event.text = kind == PageEvent::Kind::Message  ? helper_text(line, "body")
                     : kind == PageEvent::Kind::Result ? helper_text(line, "value")
                                                       : helper_text(line, "error");
        return event;
    }
    return std::nullopt;
}

// Filled by the standard error thread and read by both the reader thread and error_tail, hence the
// lock in each method.
class HelperErrorTail {
public:
    void append(std::string_view bytes) {
        std::lock_guard lock(mutex_);
        text_.append(bytes);
        // Drops the oldest bytes first: 4000 held and 200 new make 4200, so the first 104 go and
        // 4096 stay.
        if (text_.size() > kHelperErrorTail) text_.erase(0, text_.size() - kHelperErrorTail);
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// Trailing line ends go first, since otherwise a text that ends in a newline would give an empty
// last line: "a\nb\r\n" gives "b".
std::string helper_last_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (const auto cut = text.rfind('\n'); cut != std::string::npos) text.erase(0, cut + 1);
    return text;
}

// Sends one of a page's events to the window and, when `wake` is set, wakes
// it through `repaint`; a closed channel drops the event (false).
bool forward_page_message(base::Channel<PageEvent>& sender, const std::function<void()>& repaint, PageEvent message,
                          bool wake) {
    if (!sender.send(std::move(message))) return false;
    if (wake && repaint) repaint();
    return true;
}

}  // namespace

// Goes by the link to the running executable, not by the working directory or the search path, so
// the result does not depend on where the program was started from.
std::optional<std::filesystem::path> find_page_helper() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    std::filesystem::path helper = self.parent_path() / std::string(kPageHelperName);
    if (::access(helper.c_str(), X_OK) != 0) return std::nullopt;
    return helper;
}

// One helper process with its queues and threads. The threads capture shared pointers to the
// members they use and never the Running object itself.
struct HelperPageEngine::Running {
    explicit Running(platform::Job j) : job(std::move(j)) {}
    platform::Job job;
    platform::ChildProcess child;
    std::shared_ptr<base::Channel<PageEvent>> events = std::make_shared<base::Channel<PageEvent>>(kEventBacklog);
    std::shared_ptr<base::Channel<std::string>> lines = std::make_shared<base::Channel<std::string>>();
    std::shared_ptr<HelperErrorTail> tail = std::make_shared<HelperErrorTail>();
    std::shared_ptr<std::mutex> wake_mutex = std::make_shared<std::mutex>();
    // The reader thread calls this with wake_mutex held, and may still do so while the destructor
    // runs, until the reader is joined. What the callback uses must therefore outlive the engine.
    std::shared_ptr<std::function<void()>> wake = std::make_shared<std::function<void()>>();
    std::thread reader, writer, errors;

    // The order matters: closing the command queue ends the writer, whose descriptor is the
    // helper's standard input, and the helper is then given time to exit before it is forced to.
    ~Running() {
        lines->close();
        if (writer.joinable()) writer.join();
        // Its input closed, the helper ends; the job ends it and its web
        // processes when it does not within the wind-down.
        const auto deadline = std::chrono::steady_clock::now() + kHelperWindDown;
        while (!child.try_wait() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        (void)job.stop_process_job();
        // Covers a child still running after the job was stopped, because the wait that follows
        // has no time limit.
        if (!child.try_wait()) child.kill();
        (void)child.wait();
        // Nobody drains events any more, so a reader waiting on a full channel has to be released
        // by the close before it can be joined.
        events->close();
        if (reader.joinable()) reader.join();
        if (errors.joinable()) errors.join();
    }
};

HelperPageEngine::HelperPageEngine(PageHelperOptions options) : options_(std::move(options)) {}

// Defined here because Running is complete only in this source file. The reset blocks until the
// helper is gone and its threads are joined.
HelperPageEngine::~HelperPageEngine() { running_.reset(); }

std::string HelperPageEngine::error_tail() const { return running_ ? running_->tail->text() : std::string(); }

// Makes sure a usable helper runs: returns at once when one does, repeats a recent failure, or
// else spawns a new process and its three threads.
Result<void> HelperPageEngine::start() {
    if (running_) {
        // A live process is not enough: the writer closes the queue when a write fails, and such a
        // helper can take no more commands.
        if (!running_->child.try_wait() && !running_->lines->closed()) return {};
        // It stopped: its views went with it.
        running_.reset();
    }
    // With a failure at second 10, a call at second 12 gets the stored text back and one at second
    // 15 tries again. failed_at_ has a meaning only while start_failure_ is set.
    if (start_failure_ && std::chrono::steady_clock::now() - failed_at_ < kRestartPause) return fail(*start_failure_);
    start_failure_.reset();
    auto failed = [&](std::string text) -> Result<void> {
        start_failure_ = text;
        failed_at_ = std::chrono::steady_clock::now();
        return fail(std::move(text));
    };
    if (options_.helper.empty() || ::access(options_.helper.c_str(), X_OK) != 0)
        return failed(std::string(kPageHelperName) + " was not found next to the program");
    auto job = platform::Job::create();
    if (!job.ok()) return failed(job.error());
    platform::SpawnRequest request;
    request.executable = options_.helper.string();
    request.environment = platform::current_environment();
    for (const auto& [name, value] : options_.environment) {
        // Removes the inherited entry first, so the option replaces the variable instead of adding
        // a second one of the same name.
        std::erase_if(request.environment, [&name = name](const auto& v) { return v.first == name; });
        request.environment.emplace_back(name, value);
    }
    request.stdin_mode = platform::StdioMode::Pipe;
    request.stdout_mode = platform::StdioMode::Pipe;
    request.stderr_mode = platform::StdioMode::Pipe;
    auto child = platform::spawn_process(request, *job);
    if (!child.ok()) return failed(child.error());

    auto running = std::make_unique<Running>(std::move(*job));
    running->child = std::move(*child);
    *running->wake = options_.wake;
    // Takes the pipe ends out of the child object, so that each has one owner: the thread it is
    // moved into, which closes it on ending.
    platform::UniqueFd out(running->child.stdout_pipe().release());
    platform::UniqueFd in(running->child.stdin_pipe().release());
    platform::UniqueFd err(running->child.stderr_pipe().release());

    running->reader = std::thread([fd = std::move(out), events = running->events, tail = running->tail,
                                   wake_mutex = running->wake_mutex, wake = running->wake]() mutable {
        providers::FdSource source(fd.get());
        providers::BufferedReader reader(source, 65536);
        auto poke = [&] {
            std::lock_guard lock(*wake_mutex);
            if (*wake) (*wake)();
        };
        std::string line;
        std::string ending = "the page helper stopped";
        for (;;) {
            line.clear();
            // Asks for one byte past the limit to tell an allowed line from a longer one: a count
            // of 8388608 passes, 8388609 ends the connection.
            auto read = reader.read_line(line, kHelperLineLimit + 1);
            if (!read.ok() || *read == 0) break;
            if (*read > kHelperLineLimit) {
                ending = "the page helper sent a line over 8 MiB";
                break;
            }
            auto parsed = json::parse(line);
            // A line that is not JSON is skipped, and the lines after it are still read.
            if (!parsed.ok()) continue;
            auto event = helper_event(*parsed);
            if (!event) continue;
            // The channel is closed only in teardown, so there is nobody left to tell about a
            // stop.
            if (!forward_page_message(*events, poke, std::move(*event), true)) return;
        }
        // The last word the helper wrote on its standard error says why.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Standard error arrives through another thread, and the pause gives it time to store the
        // final output. A last line "no display" makes the event read "the page helper stopped: no
        // display".
        const std::string why = helper_last_line(tail->text());
        PageEvent stopped;
        stopped.kind = PageEvent::Kind::Stopped;
        stopped.text = why.empty() ? ending : ending + ": " + why;
        (void)forward_page_message(*events, poke, std::move(stopped), true);
    });
    running->writer = std::thread([fd = std::move(in), lines = running->lines]() mutable {
        while (auto line = lines->take()) {
            std::string_view rest(*line);
            while (!rest.empty()) {
                const ssize_t wrote = ::write(fd.get(), rest.data(), rest.size());
                if (wrote < 0 && errno == EINTR) continue;
                // Closing the queue here is how start learns that this helper no longer takes
                // input.
                if (wrote <= 0) {
                    lines->close();
                    return;
                }
                // A pipe may accept only part of a line: if 65536 of 100000 bytes are written, the
                // loop goes on with the other 34464.
                rest.remove_prefix(static_cast<std::size_t>(wrote));
            }
        }
    });
    // Reads until the end of the stream even though only the tail is kept, because a full pipe
    // would block the helper in its own writes.
    running->errors = std::thread([fd = std::move(err), tail = running->tail]() mutable {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            tail->append(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    });
    // Has to come before the parent command, since send drops lines while running_ is empty. That
    // command is then queued ahead of the create that caused the start.
    running_ = std::move(running);
    if (options_.parent_window != 0) {
        json::Object parent;
        parent.set("op", "parent");
        parent.set("window", static_cast<std::uint64_t>(options_.parent_window));
        send(json::write_compact(json::Value(std::move(parent))));
    }
    return {};
}

// The newline ends the message for the helper, so the line itself must hold none, as compact JSON
// does. Without a running helper the line is dropped silently.
void HelperPageEngine::send(std::string line) {
    if (!running_) return;
    line.push_back('\n');
    (void)running_->lines->send(std::move(line));
}

namespace {
json::Object helper_command(std::string_view op, std::uint64_t view) {
    json::Object c;
    c.set("op", op);
    c.set("view", view);
    return c;
}
// Writes either "html" with its "base" or "url", never both; html_base is ignored for an address.
void set_helper_target(json::Object& c, const PageTarget& target, const std::string& html_base) {
    if (target.kind == PageTarget::Kind::Html) {
        c.set("html", target.text);
        c.set("base", html_base);
    } else {
        c.set("url", target.text);
    }
}
}  // namespace

// Success means only that the helper runs and the command was queued; what became of the page
// arrives later as an event from poll.
Result<void> HelperPageEngine::create(std::uint64_t view, const PageViewSpec& spec) {
    VANTORIL_TRY(start());
    json::Object c = helper_command("create", view);
    c.set("profile", spec.profile.string());
    c.set("origin", spec.origin);
    c.set("bridge", spec.bridge);
    set_helper_target(c, spec.target, spec.html_base);
    send(json::write_compact(json::Value(std::move(c))));
    return {};
}

void HelperPageEngine::load(std::uint64_t view, const PageTarget& target, const std::string& html_base) {
    json::Object c = helper_command("load", view);
    set_helper_target(c, target, html_base);
    send(json::write_compact(json::Value(std::move(c))));
}

// The script's result comes back through poll as a Result event, whose call number tells the
// caller which evaluation it belongs to.
void HelperPageEngine::evaluate(std::uint64_t view, std::uint64_t call, const std::string& script) {
    json::Object c = helper_command("eval", view);
    c.set("call", call);
    c.set("script", script);
    send(json::write_compact(json::Value(std::move(c))));
}

void HelperPageEngine::reload(std::uint64_t view) { send(json::write_compact(json::Value(helper_command("reload", view)))); }
void HelperPageEngine::back(std::uint64_t view) { send(json::write_compact(json::Value(helper_command("back", view)))); }
void HelperPageEngine::forward(std::uint64_t view) { send(json::write_compact(json::Value(helper_command("forward", view)))); }
void HelperPageEngine::hide(std::uint64_t view) { send(json::write_compact(json::Value(helper_command("hide", view)))); }
void HelperPageEngine::close(std::uint64_t view) { send(json::write_compact(json::Value(helper_command("close", view)))); }
// helper_command always writes a view, so 0 fills the place in a command that is about no
// particular one.
void HelperPageEngine::release_keyboard() { send(json::write_compact(json::Value(helper_command("unfocus", 0)))); }

void HelperPageEngine::place(std::uint64_t view, PageBounds bounds) {
    json::Object c = helper_command("place", view);
    c.set("x", static_cast<std::int64_t>(bounds.x));
    c.set("y", static_cast<std::int64_t>(bounds.y));
    c.set("w", static_cast<std::int64_t>(bounds.width));
    c.set("h", static_cast<std::int64_t>(bounds.height));
    send(json::write_compact(json::Value(std::move(c))));
}

// Hands out the events gathered so far. The vector is already separate from the channel, so
// dropping the helper in the loop leaves it intact.
std::vector<PageEvent> HelperPageEngine::poll() {
    if (!running_) return {};
    std::vector<PageEvent> events = running_->events->drain();
    for (const PageEvent& event : events)
        if (event.kind == PageEvent::Kind::Stopped) {
            // Stored as a start failure too, so that a create right after a crash waits out the
            // restart pause.
            start_failure_ = event.text;
            failed_at_ = std::chrono::steady_clock::now();
            running_.reset();
            break;
        }
    return events;
}

}  // namespace vantoril::plugins
