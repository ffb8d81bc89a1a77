#include "tools/mcp_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "base/text.h"
#include "json/jsonrpc.h"
#include "json/text_cursor.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "tools/image_tool_result.h"
#include "tools/mcp_tool_lists.h"
#include "tools/request_ids.h"
#include "tools/tool_table.h"
#include "platform/environment.h"

namespace vantoril::tools {
namespace {

constexpr std::string_view kDefaultProtocolVersion = "2025-11-25";
constexpr std::string_view kInstructions =
    "Quarryden app tools for this conversation. Authority is the same as this session's shell bridge; a call outside "
    "your role is refused with a reason. Prefer quarryden_read_image for local PNG/JPEG image reads: it resizes "
    "oversized images and returns JPEG image content without changing the original.";

json::Value response(const json::Value& id, json::Value result) {
    json::Object o;
    o.set("id", id);
    o.set("jsonrpc", "2.0");
    o.set("result", std::move(result));
    return o;
}

json::Value initialize_result(const json::Value& params) {
    const json::Value* version = params.find("protocolVersion");
    json::Object tools;
    tools.set("listChanged", false);
    json::Object capabilities;
    capabilities.set("tools", std::move(tools));
    json::Object server_info;
    server_info.set("name", "brinmarsh-quarryden");
    server_info.set("version", "0.1.4");
    json::Object result;
    result.set("protocolVersion", version && version->is_string() ? *version : json::Value(kDefaultProtocolVersion));
    result.set("capabilities", std::move(capabilities));
    result.set("serverInfo", std::move(server_info));
    result.set("instructions", kInstructions);
    return result;
}

// A reply line that is not JSON counts as null.
json::Value parse_reply(const std::string& line) {
    auto parsed = json::parse(line);
    return parsed ? std::move(parsed).value() : json::Value();
}

// A line's text without the white space at its ends, gathered piece by piece so
// that an over-long line is never held whole: once the text passes the frame
// bound, the rest of the line is dropped as it arrives.
class TrimmedLine {
public:
    // The next bytes of the line, cut at character boundaries.
    void add(std::string_view piece) {
        if (over_long_) return;
        if (text_.empty() || white_past_bound_) {
            while (std::size_t n = base::unicode_white_space_length(piece, 0)) piece.remove_prefix(n);
            if (piece.empty()) return;
            if (white_past_bound_) return drop();
        }
        text_.append(piece);
        if (text_.size() <= kMcpFrameLimit) return;
        const std::size_t kept = base::trim_unicode_white_space(text_).size();
        if (kept > kMcpFrameLimit) return drop();
        // Only white space is past the bound: the line is over-long if anything follows it.
        text_.resize(kept);
        white_past_bound_ = true;
    }
    bool over_long() const { return over_long_; }
    std::string_view text() const { return base::trim_unicode_white_space(text_); }

private:
    void drop() {
        over_long_ = true;
        std::string().swap(text_);
    }
    std::string text_;  // from the first character that is not white space
    bool white_past_bound_ = false;
    bool over_long_ = false;
};

// Where the last character of `bytes` starts when its sequence is cut short.
std::size_t complete_prefix(std::string_view bytes) {
    for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

// Reads lines in pieces of at most 64 KiB and checks them as UTF-8 on the way.
class LineReader {
public:
    explicit LineReader(std::istream& in) : in_(in), buffer_(kCarry + kPiece + 1) {}

    // The next line, none at the end of input, or the read failure.
    Result<std::optional<TrimmedLine>> next() {
        TrimmedLine line;
        std::size_t carry = 0;
        bool any = false;
        for (;;) {
            in_.getline(buffer_.data() + carry, static_cast<std::streamsize>(kPiece + 1));
            if (in_.bad()) return fail("failed to read standard input");
            auto got = static_cast<std::size_t>(in_.gcount());
            // A line feed sets no flag and is counted; a full piece sets only failbit.
            if (!in_.fail() && !in_.eof()) --got;
            const bool ended = !in_.fail() || in_.eof();
            in_.clear(in_.rdstate() & std::ios::eofbit);
            if (got + carry == 0 && !any && in_.eof()) return std::optional<TrimmedLine>();
            any = true;
            const std::string_view bytes(buffer_.data(), carry + got);
            const std::size_t whole = ended ? bytes.size() : complete_prefix(bytes);
            if (!base::is_valid_utf8(bytes.substr(0, whole))) return fail("stream did not contain valid UTF-8");
            line.add(bytes.substr(0, whole));
            if (ended) return std::optional<TrimmedLine>(std::move(line));
            carry = bytes.size() - whole;
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end(), buffer_.begin());
        }
    }

private:
    static constexpr std::size_t kPiece = 65536;
    static constexpr std::size_t kCarry = 3;
    std::istream& in_;
    std::vector<char> buffer_;
};

// The source text of a message's top-level `id` when it is a number or a
// string (of repeated ones the last, as the reader keeps it): a response
// echoes it as written, digits the reader cannot hold included.
std::optional<std::string_view> written_id(std::string_view text) {
    json::TextCursor cursor(text, false);
    if (cursor.peek_ws() != '{') return std::nullopt;
    cursor.bump();
    std::optional<std::string_view> found;
    bool first = true;
    for (;;) {
        bool more = false;
        if (!cursor.next_member(first, more)) return std::nullopt;
        if (!more) return found;
        first = false;
        std::string_view key;
        if (!cursor.read_string(key)) return std::nullopt;
        const bool is_id = key == "id";
        if (!cursor.colon()) return std::nullopt;
        const int next = cursor.peek_ws();
        const std::size_t start = cursor.pos();
        if (!cursor.skip_value()) return std::nullopt;
        if (!is_id) continue;
        const bool scalar = next == '"' || next == '-' || (next >= '0' && next <= '9');
        found = scalar ? std::optional(text.substr(start, cursor.pos() - start)) : std::nullopt;
    }
}

// The compact text of a response whose `id` is written as `id_text`.
std::string response_text(const json::Value& answer, std::optional<std::string_view> id_text) {
    if (!id_text || !answer.find("id")) return json::write_compact(answer);
    std::string text = "{";
    for (const json::Member& member : answer.as_object()) {
        if (text.size() > 1) text.push_back(',');
        json::append_json_string(text, member.first);
        text.push_back(':');
        if (std::string_view(member.first) == "id") text.append(*id_text);
        else text.append(json::write_compact(member.second));
    }
    text.push_back('}');
    return text;
}

// What a message asks of the bridge: one call, and how its reply becomes the answer.
struct Forward {
    std::string tool;
    json::Value arguments;
    std::string request_id;
    std::function<json::Value(Result<std::string>)> answer;
};

// A message's answer at once, or the bridge call it waits for; neither when it is not answered.
struct Step {
    std::optional<json::Value> answer;
    std::optional<Forward> forward;
};

Forward list_tools(const json::Value& id) {
    return {std::string(kToolListName), json::Object{}, "mcp-tools-list", [id](Result<std::string> reply) {
                if (!reply) return make_mcp_error_response(id, -32603, reply.error());
                json::Value parsed = parse_reply(*reply);
                json::Array tools;
                const json::Value* result = parsed.find("result");
                const json::Value* listed = result ? result->find("tools") : nullptr;
                if (listed && listed->is_array())
                    for (const auto& entry : listed->as_array())
                        if (auto mapped = map_mcp_tool_entry(entry)) tools.push_back(std::move(*mapped));
                json::Object out;
                out.set("tools", std::move(tools));
                return response(id, std::move(out));
            }};
}

json::Value tool_call_answer(const json::Value& id, const AgentTool* known, const Result<std::string>& reply) {
    if (!reply) return response(id, make_mcp_text_result(reply.error(), true));
    json::Value parsed = parse_reply(*reply);
    const json::Value* success = parsed.find("success");
    const bool succeeded = success && success->is_bool() && success->as_bool();
    const json::Value* result = parsed.find("result");
    if (succeeded && known && known->image_result) {
        auto image = build_image_tool_mcp_result(result ? *result : json::Value());
        return response(id, image ? std::move(image).value() : make_mcp_text_result(image.error(), true));
    }
    if (succeeded && result) {
        const json::Value* mcp = result->find("mcp");
        if (mcp && mcp->is_object()) {
            const json::Value* content = mcp->find("content");
            if (content && content->is_array()) return response(id, *mcp);
        }
    }
    std::string text = parsed.is_null() ? std::string(base::trim_unicode_white_space(*reply)) : json::write_compact(parsed);
    return response(id, make_mcp_text_result(text, !succeeded));
}

Step call_tool(const json::Value& id, const json::Value* params_member) {
    const json::Value params = params_member ? *params_member : json::Value(json::Object{});
    const json::Value* name = params.find("name");
    if (!name || !name->is_string()) return {make_mcp_error_response(id, -32602, "tools/call requires a tool name"), {}};
    const std::string& tool = name->as_string();
    // Tools the table does not know (a plugin's) go to the window as they are.
    const AgentTool* known = builtin_tool_table().find(tool);
    if (known && known->name == kToolListName)
        return {response(id, make_mcp_text_result("That name is not a Quarryden tool.", true)), {}};
    const json::Value* arguments_member = params.find("arguments");
    json::Value arguments = arguments_member ? *arguments_member : json::Value(json::Object{});
    std::string request_id = derive_tool_request_id(tool, arguments);
    return {std::nullopt, Forward{tool, std::move(arguments), std::move(request_id),
                                  [id, known](Result<std::string> reply) { return tool_call_answer(id, known, reply); }}};
}

Step message_step(const json::Value& message) {
    const json::Value* id = message.find("id");
    if (!id) return {};
    const json::Value* method = message.find("method");
    const std::string_view name = method && method->is_string() ? std::string_view(method->as_string()) : "";
    const json::Value* params = message.find("params");
    if (name == "initialize") return {response(*id, initialize_result(params ? *params : json::Value())), {}};
    // MCP clients keep the connection alive with ping and drop a server that
    // answers it with an error, so it gets the empty result they require.
    if (name == "ping") return {response(*id, json::Object{}), {}};
    if (name == "tools/list") return {std::nullopt, list_tools(*id)};
    if (name == "tools/call") return call_tool(*id, params);
    return {make_mcp_error_response(*id, -32601, "This server implements initialize, tools/list and tools/call"), {}};
}

std::string answer_line(const json::Value& answer, const std::optional<std::string>& id_text) {
    std::string text = response_text(answer, id_text ? std::optional<std::string_view>(*id_text) : std::nullopt);
    text.push_back('\n');
    return text;
}

// The serving loop's answers, written in the order of their lines as each
// becomes ready, and the threads that wait for the bridge's replies: one
// that reads every sent connection's reply as it comes (and a writer of its
// answers, so that it never waits for standard output), and one a call for
// a bridge that can only wait.
class AnswerQueue {
public:
    explicit AnswerQueue(std::ostream& out) : out_(out) {}
    AnswerQueue(const AnswerQueue&) = delete;
    AnswerQueue& operator=(const AnswerQueue&) = delete;
    ~AnswerQueue() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        wake_reader();
        write_.notify_all();
        for (std::thread& waiter : waiters_) waiter.join();
        if (reader_.joinable()) reader_.join();
        if (writer_.joinable()) writer_.join();
    }

    // A place for the next answer, in line order.
    std::uint64_t add() {
        std::lock_guard lock(mutex_);
        slots_.emplace_back();
        return first_ + slots_.size() - 1;
    }

    // Fills a place, then writes the answers that are ready from the oldest on.
    void fill(std::uint64_t slot, std::string text) {
        std::unique_lock lock(mutex_);
        slots_[slot - first_] = std::move(text);
        write_ready(lock);
    }

    // Fills a place from a waiting thread with what `job` returns.
    void fill_later(std::uint64_t slot, std::function<std::string()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back({slot, std::move(job)});
        ++waiting_;
        // One idle waiter takes it; the others sleep on.
        if (idle_ > jobs_.size() - 1) work_.notify_one();
        else if (waiters_.size() < kMcpCallsAtOnce) waiters_.emplace_back([this] { run_waiter(); });
    }

    // Fills a place with `answer` of the reply that comes on `sent`.
    void fill_on_reply(std::uint64_t slot, std::shared_ptr<SentToolRequest> sent,
                       std::function<std::string(Result<std::string>)> answer) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (!reader_.joinable() && !wake_fd_.valid()) {
                wake_fd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
                if (wake_fd_.valid()) {
                    writer_ = std::thread([this] { run_writer(); });
                    reader_ = std::thread([this] { run_reader(); });
                }
            }
            if (reader_.joinable()) {
                arriving_.push_back({slot, std::move(sent), std::move(answer), {}});
                ++waiting_;
                wake = reader_asleep_;
                reader_asleep_ = false;
            }
        }
        if (wake) wake_reader();
        // Without a wake-up for the reader, a thread waits for the reply.
        if (sent) fill_later(slot, [sent, answer = std::move(answer)] { return answer(sent->reply()); });
    }

    // Returns once there is room for one more answer (and for one more
    // waiting call, when it is one), or writing failed.
    void make_room(bool call) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] {
            return failed_ || (slots_.size() < kAnswersHeld && (!call || waiting_ < kMcpCallsAtOnce));
        });
    }

    // Returns once every answer is written, or writing failed and no call waits.
    void finish() {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return waiting_ == 0 && (failed_ || (slots_.empty() && !writing_)); });
    }

    bool failed() const {
        std::lock_guard lock(mutex_);
        return failed_;
    }

private:
    struct Job {
        std::uint64_t slot;
        std::function<std::string()> run;
    };
    struct Awaited {
        std::uint64_t slot;
        std::shared_ptr<SentToolRequest> sent;
        std::function<std::string(Result<std::string>)> answer;
        std::chrono::steady_clock::time_point give_up_at;
    };
    // Answers held unwritten behind a call that still waits, at most.
    static constexpr std::size_t kAnswersHeld = 64;

    // One writer at a time; the others leave their answers to it.
    void write_ready(std::unique_lock<std::mutex>& lock) {
        if (writing_) return;
        writing_ = true;
        while (!failed_ && !slots_.empty() && slots_.front()) {
            const std::string text = std::move(*slots_.front());
            slots_.pop_front();
            ++first_;
            lock.unlock();
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
            out_.flush();
            const bool written = static_cast<bool>(out_);
            lock.lock();
            if (!written) failed_ = true;
        }
        writing_ = false;
        // Only the serving loop waits for room.
        room_.notify_one();
    }

    void run_waiter() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            std::string text = job.run();
            lock.lock();
            slots_[job.slot - first_] = std::move(text);
            --waiting_;
            write_ready(lock);
        }
    }

    // Writes the answers the reader filled, whenever no other thread is writing.
    void run_writer() {
        std::unique_lock lock(mutex_);
        for (;;) {
            write_.wait(lock, [this] {
                return stopping_ || (!writing_ && !failed_ && !slots_.empty() && slots_.front().has_value());
            });
            if (stopping_) return;
            write_ready(lock);
        }
    }

    void wake_reader() const {
        const std::uint64_t one = 1;
        if (wake_fd_.valid()) (void)!::write(wake_fd_.get(), &one, sizeof one);
    }

    // Polls every awaited connection at once; a reply answers its place as it comes.
    void run_reader() {
        using Clock = std::chrono::steady_clock;
        std::vector<Awaited> awaited;
        std::vector<pollfd> polled;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (stopping_) return;
                for (Awaited& entry : arriving_) {
                    entry.give_up_at = Clock::now() + entry.sent->reply_wait();
                    awaited.push_back(std::move(entry));
                }
                arriving_.clear();
                // Asleep only while nothing new is left to take: a call queued later writes the wake.
                reader_asleep_ = true;
            }
            polled.assign(1, pollfd{wake_fd_.get(), POLLIN, 0});
            std::optional<Clock::time_point> until;
            for (const Awaited& entry : awaited) {
                polled.push_back({entry.sent->descriptor(), POLLIN, 0});
                until = until ? std::min(*until, entry.give_up_at) : entry.give_up_at;
            }
            int timeout = -1;
            if (until) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
                timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
            }
            if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) polled.assign(1, pollfd{});
            {
                std::lock_guard lock(mutex_);
                reader_asleep_ = false;
            }
            if (polled[0].revents) {
                std::uint64_t count = 0;
                (void)!::read(wake_fd_.get(), &count, sizeof count);
            }
            const Clock::time_point now = Clock::now();
            std::size_t kept = 0;
            for (std::size_t i = 0; i < awaited.size(); ++i) {
                Awaited& entry = awaited[i];
                std::optional<Result<std::string>> reply;
                if (i + 1 < polled.size() && polled[i + 1].revents) {
                    reply = entry.sent->take_arrived();
                    if (!reply) entry.give_up_at = now + entry.sent->reply_wait();
                }
                if (!reply && now >= entry.give_up_at) reply = entry.sent->gave_up();
                if (!reply) {
                    if (kept != i) awaited[kept] = std::move(entry);
                    ++kept;
                    continue;
                }
                std::string text = entry.answer(std::move(*reply));
                std::lock_guard lock(mutex_);
                slots_[entry.slot - first_] = std::move(text);
                --waiting_;
                // The writer writes it; this thread goes on reading.
                write_.notify_one();
                room_.notify_one();
            }
            awaited.resize(kept);
        }
    }

    std::ostream& out_;
    mutable std::mutex mutex_;
    std::condition_variable work_;  // the waiters': a job came, or stopping
    std::condition_variable room_;  // the serving loop's: room, or all written
    std::condition_variable write_;  // the writer's: an answer is ready to go
    std::deque<std::optional<std::string>> slots_;  // from place first_ on
    std::uint64_t first_ = 0;
    std::deque<Job> jobs_;
    std::size_t waiting_ = 0;  // calls queued or waiting for their replies
    std::size_t idle_ = 0;
    std::vector<std::thread> waiters_;
    std::deque<Awaited> arriving_;  // sent, not yet taken by the reader
    bool reader_asleep_ = false;
    platform::UniqueFd wake_fd_;
    std::thread reader_;
    std::thread writer_;
    bool writing_ = false;
    bool failed_ = false;
    bool stopping_ = false;
};

}  // namespace

BridgeSend loopback_bridge(providers::ToolBridge credentials) {
    return [credentials = std::move(credentials)](std::string_view tool, const json::Value& arguments,
                                                  std::string_view request_id) {
        return send_local_tool_request(credentials.endpoint, credentials.token, tool, arguments, request_id);
    };
}

BridgeStart loopback_bridge_start(providers::ToolBridge credentials) {
    return [credentials = std::move(credentials)](std::string_view tool, const json::Value& arguments,
                                                  std::string_view request_id) {
        auto sent = start_local_tool_request(credentials.endpoint, credentials.token, tool, arguments, request_id);
        if (!sent) return BridgeCall{Result<std::string>(sent.failure()), {}};
        return BridgeCall{std::nullopt, {}, std::make_shared<SentToolRequest>(std::move(sent).value())};
    };
}

json::Value make_mcp_error_response(const json::Value& id, std::int64_t code, std::string_view message) {
    return json::jsonrpc_error(id, code, message);
}

json::Value make_mcp_text_result(std::string_view text, bool is_error) {
    json::Object block;
    block.set("type", "text");
    block.set("text", text);
    json::Object result;
    result.set("content", json::Array{json::Value(std::move(block))});
    result.set("isError", is_error);
    return result;
}

std::optional<json::Value> handle_mcp_message(const json::Value& message, const BridgeSend& bridge) {
    Step step = message_step(message);
    if (!step.forward) return std::move(step.answer);
    Forward& forward = *step.forward;
    return forward.answer(bridge(forward.tool, forward.arguments, forward.request_id));
}

Result<void> serve_mcp_lines(std::istream& in, std::ostream& out, const BridgeSend& bridge) {
    return serve_mcp_lines(in, out, BridgeStart([&bridge](std::string_view tool, const json::Value& arguments,
                                                          std::string_view request_id) {
        return BridgeCall{bridge(tool, arguments, request_id), {}};
    }));
}

Result<void> serve_mcp_lines(std::istream& in, std::ostream& out, const BridgeStart& bridge) {
    // A tied output is flushed by every read, which would race the threads writing answers.
    struct Untie {
        std::istream& in;
        std::ostream* tied = in.tie(nullptr);
        ~Untie() { in.tie(tied); }
    } untie{in};
    LineReader lines(in);
    AnswerQueue answers(out);
    Result<void> read;
    while (!answers.failed()) {
        auto line = lines.next();
        if (!line) {
            read = line.failure();
            break;
        }
        if (!*line) break;
        std::string_view trimmed = (*line)->text();
        Step step;
        std::optional<std::string> id_text;
        if ((*line)->over_long()) {
            step.answer = make_mcp_error_response(nullptr, -32600, "Frame exceeds the Quarryden bridge request bound");
        } else if (trimmed.empty()) {
            continue;
        } else if (auto parsed = json::parse(trimmed); !parsed) {
            step.answer = make_mcp_error_response(nullptr, -32700, "Frame is not valid JSON");
        } else {
            step = message_step(*parsed);
            if (auto written = written_id(trimmed)) id_text.emplace(*written);
        }
        if (!step.answer && !step.forward) continue;
        // Calls go out in the order of their lines; a later line waits for room.
        answers.make_room(step.forward.has_value());
        if (answers.failed()) break;
        if (step.answer) {
            answers.fill(answers.add(), answer_line(*step.answer, id_text));
            continue;
        }
        Forward& forward = *step.forward;
        BridgeCall call = bridge(forward.tool, forward.arguments, forward.request_id);
        const std::uint64_t slot = answers.add();
        if (call.reply) {
            answers.fill(slot, answer_line(forward.answer(std::move(*call.reply)), id_text));
            continue;
        }
        if (call.sent) {
            answers.fill_on_reply(slot, std::move(call.sent),
                                  [answer = std::move(forward.answer), id_text = std::move(id_text)](
                                      Result<std::string> reply) { return answer_line(answer(std::move(reply)), id_text); });
            continue;
        }
        answers.fill_later(slot, [answer = std::move(forward.answer), wait = std::move(call.wait),
                                  id_text = std::move(id_text)] { return answer_line(answer(wait()), id_text); });
    }
    answers.finish();
    if (answers.failed()) return fail("failed to write to standard output");
    return read;
}

Result<void> serve_mcp_stdio() {
    auto credentials = VANTORIL_TRY(read_tool_endpoint_environment());
    std::ios::sync_with_stdio(false);
    return serve_mcp_lines(std::cin, std::cout, loopback_bridge_start(std::move(credentials)));
}

}  // namespace vantoril::tools
