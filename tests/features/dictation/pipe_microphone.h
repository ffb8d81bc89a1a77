#pragma once
// A test microphone: a spoken phrase (espeak-ng) played into an ALSA file
// device from a pipe at about real time. The device is the default one of
// whoever is given `alsa_config_path()` as ALSA_CONFIG_PATH.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::test {

// The PCM samples of a 16-bit mono WAV file, and its rate.
inline std::pair<std::string, int> wav_pcm(const std::string& wav) {
    if (wav.size() < 44) return {};
    int rate = 0;
    std::memcpy(&rate, wav.data() + 24, 4);
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, wav.data() + at + 4, 4);
        if (wav.compare(at, 4, "data") == 0) return {wav.substr(at + 8, size), rate};
        at += 8 + size;
    }
    return {};
}

// Writes the speech and then silence into the pipe at about real time; the
// capture side may open and close the pipe (device probing), so it reopens
// and starts the speech again.
class PipeFeeder {
public:
    // `spoken`, when given, is written once the whole speech went into the pipe.
    PipeFeeder(std::filesystem::path fifo, std::string speech, int rate, std::filesystem::path spoken = {})
        : fifo_(std::move(fifo)), speech_(std::move(speech)), spoken_(std::move(spoken)) {
        step_ = static_cast<std::size_t>(rate / 10) * 2;  // a tenth of a second
        thread_ = std::thread([this] { run(); });
    }
    ~PipeFeeder() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        using namespace std::chrono_literals;
        std::size_t at = 0;
        int fd = -1;
        const std::string silence(step_, '\0');
        while (!stop_) {
            if (fd < 0) {
                fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    std::this_thread::sleep_for(20ms);
                    continue;
                }
                ::fcntl(fd, F_SETFL, 0);
                // Each reader hears the phrase from its start.
                at = 0;
                if (!spoken_.empty()) {
                    std::error_code ignored;
                    std::filesystem::remove(spoken_, ignored);
                }
            }
            const std::string piece = at < speech_.size() ? speech_.substr(at, step_) : silence;
            const ssize_t n = ::write(fd, piece.data(), piece.size());
            if (n < 0) {
                ::close(fd);
                fd = -1;
                continue;
            }
            const bool ending = at < speech_.size();
            at += static_cast<std::size_t>(n);
            if (ending && at >= speech_.size() && !spoken_.empty()) write_file(spoken_, "spoken\n");
            std::this_thread::sleep_for(100ms);
        }
        if (fd >= 0) ::close(fd);
    }
    std::filesystem::path fifo_;
    std::string speech_;
    std::filesystem::path spoken_;
    std::size_t step_ = 4'410;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// "write this down please" spoken into the pipe `dir`/mic.raw, the default
// capture device of the ALSA configuration `dir`/asoundrc, from its start
// for each reader; `dir`/spoken says "spoken" once the phrase was played
// whole to the present reader.
// Empty `error()` when it plays. Needs SIGPIPE ignored.
class PipeMicrophone {
public:
    explicit PipeMicrophone(const std::filesystem::path& dir) : dir_(dir) {
        const ProgramRun spoke =
            run_program({"/usr/bin/espeak-ng", "-w", (dir / "speech.wav").string(), "write this down please"});
        if (spoke.exit_code != 0) {
            error_ = "espeak-ng is needed: " + spoke.err;
            return;
        }
        auto [pcm, rate] = wav_pcm(read_file(dir / "speech.wav"));
        if (pcm.empty()) {
            error_ = "no speech in the WAV file";
            return;
        }
        if (::mkfifo((dir / "mic.raw").c_str(), 0600) != 0) {
            error_ = "cannot make the microphone's pipe";
            return;
        }
        std::ofstream(dir / "asoundrc") << "pcm.capfile { type file slave.pcm \"null\" file \"/dev/null\" infile \""
                                        << (dir / "mic.raw").string() << "\" format \"raw\" }\n"
                                        << "pcm.!default { type plug slave { pcm \"capfile\" format S16_LE rate "
                                        << rate << " channels 1 } }\n";
        feeder_ = std::make_unique<PipeFeeder>(dir / "mic.raw", pcm, rate, dir / "spoken");
    }
    const std::string& error() const { return error_; }
    std::string alsa_config_path() const { return "/usr/share/alsa/alsa.conf:" + (dir_ / "asoundrc").string(); }

private:
    std::filesystem::path dir_;
    std::string error_;
    std::unique_ptr<PipeFeeder> feeder_;
};

}  // namespace vantoril::test
