/*
 * Builds in memory a complete speech model file for the dictation tests: the header, the mel
 * filters, the vocabulary and then the tensors, in that order because the loader reads them one
 * after another. Writer appends each field to one string, and its single random engine feeds all
 * the random weights, so a random tensor added early changes those after it. The decoder's last
 * norm and two embedding rows are set by hand, which fixes the transcript. A separate function
 * narrows the processors that later threads may use.
 */
#include "tiny_whisper_model.h"

#include <sched.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace vantoril::test {

namespace {

struct Writer {
    std::string out;
    std::mt19937 random;
    void i32(std::int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
    void f32(float v) { out.append(reinterpret_cast<const char*>(&v), 4); }
    // Half precision: the loader wants weight matrices and convolutions in f16.
    void f16(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        // Rebias the exponent from 127 to 15 and cut the mantissa to 10 bits without rounding:
        // 0.05 has exponent 122, so 10 here, and mantissa 614, giving 0x2A66. Magnitudes below
        // 2^-14 become a signed zero.
        const std::uint32_t sign = (bits >> 16) & 0x8000;
        const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
        std::uint16_t half = static_cast<std::uint16_t>(sign);
        if (exponent > 0 && exponent < 31) half |= static_cast<std::uint16_t>((exponent << 10) | ((bits >> 13) & 0x3FF));
        out.append(reinterpret_cast<const char*>(&half), 2);
    }
    void tensor(const std::string& name, std::vector<std::int32_t> ne, float scale, float offset = 0.0f,
                bool half = false) {
        i32(static_cast<std::int32_t>(ne.size()));
        i32(static_cast<std::int32_t>(name.size()));
        i32(half ? 1 : 0);
        std::int64_t count = 1;
        for (std::int32_t n : ne) {
            i32(n);
            count *= n;
        }
        out += name;
        std::uniform_real_distribution<float> d(-scale, scale);
        for (std::int64_t i = 0; i < count; ++i) half ? f16(offset + d(random)) : f32(offset + d(random));
    }
    // Writes given data under the same header as tensor(). The data must hold exactly the product
    // of ne, since the loader takes the length from the dimensions.
    void values(const std::string& name, std::vector<std::int32_t> ne, const std::vector<float>& data, bool half) {
        i32(static_cast<std::int32_t>(ne.size()));
        i32(static_cast<std::int32_t>(name.size()));
        i32(half ? 1 : 0);
        for (std::int32_t n : ne) i32(n);
        out += name;
        for (float v : data) half ? f16(v) : f32(v);
    }
};

}  // namespace

std::string tiny_whisper_model(unsigned seed) {
    constexpr std::int32_t n_vocab = 51865;  // multilingual
    constexpr std::int32_t n_audio_ctx = 1500, n_text_ctx = 448, s = 64, n_mels = 80;
    Writer w{{}, std::mt19937(seed)};
    w.i32(0x67676d6c);  // "ggml"
    for (std::int32_t v : {n_vocab, n_audio_ctx, s, 1, 1, n_text_ctx, s, 1, 1, n_mels, 1}) w.i32(v);  // ftype f16
    // Mel filters: 80 x 201.
    w.i32(n_mels);
    w.i32(201);
    // Row i / 201 passes two neighbouring bins: row 3 has 0.5 at columns 6 and 7 and zero
    // elsewhere.
    for (int i = 0; i < n_mels * 201; ++i) w.f32(((i % 201) / 2 == (i / 201)) ? 0.5f : 0.0f);
    // Text tokens below the special ones; the loader names the rest.
    constexpr std::int32_t n_words = 50257;
    w.i32(n_words);
    // The names repeat every 997 tokens, so token 1000 reads " w3", the word the tests expect.
    for (std::int32_t i = 0; i < n_words; ++i) {
        // The decoder looks up the blank token by its text.
        const std::string word = i == 220 ? std::string(" ") : " w" + std::to_string(i % 997);
        w.i32(static_cast<std::int32_t>(word.size()));
        w.out += word;
    }
    const float k = 0.05f;
    w.tensor("encoder.positional_embedding", {s, n_audio_ctx}, k);
    w.tensor("encoder.conv1.weight", {3, n_mels, s}, k, 0.0f, true);
    w.tensor("encoder.conv1.bias", {1, s}, k);
    w.tensor("encoder.conv2.weight", {3, s, s}, k, 0.0f, true);
    w.tensor("encoder.conv2.bias", {1, s}, k);
    w.tensor("encoder.ln_post.weight", {s}, k, 1.0f);
    w.tensor("encoder.ln_post.bias", {s}, k);
    auto block = [&](const std::string& p, bool cross) {
        w.tensor(p + "mlp_ln.weight", {s}, k, 1.0f);
        w.tensor(p + "mlp_ln.bias", {s}, k);
        w.tensor(p + "mlp.0.weight", {s, 4 * s}, k, 0.0f, true);
        w.tensor(p + "mlp.0.bias", {4 * s}, k);
        w.tensor(p + "mlp.2.weight", {4 * s, s}, k, 0.0f, true);
        w.tensor(p + "mlp.2.bias", {s}, k);
        for (const std::string& a : {std::string("attn"), std::string("cross_attn")}) {
            if (a == "cross_attn" && !cross) continue;
            w.tensor(p + a + "_ln.weight", {s}, k, 1.0f);
            w.tensor(p + a + "_ln.bias", {s}, k);
            w.tensor(p + a + ".query.weight", {s, s}, k, 0.0f, true);
            w.tensor(p + a + ".query.bias", {s}, k);
            w.tensor(p + a + ".key.weight", {s, s}, k, 0.0f, true);
            w.tensor(p + a + ".value.weight", {s, s}, k, 0.0f, true);
            w.tensor(p + a + ".value.bias", {s}, k);
            w.tensor(p + a + ".out.weight", {s, s}, k, 0.0f, true);
            w.tensor(p + a + ".out.bias", {s}, k);
        }
    };
    block("encoder.blocks.0.", false);
    w.tensor("decoder.positional_embedding", {s, n_text_ctx}, k);
    // The decoder's last norm has no weight, so its output is its bias b
    // whatever it heard: the first token is always kWord (end of text is
    // suppressed there), and end of text comes next. One word, quickly.
    std::vector<float> b(s);
    for (std::int32_t i = 0; i < s; ++i) b[static_cast<std::size_t>(i)] = (i % 3 == 0) ? -0.5f : 0.5f;
    constexpr std::int32_t kEndOfText = 50257, kWord = 1000;
    std::vector<float> embedding(static_cast<std::size_t>(s) * n_vocab);
    std::uniform_real_distribution<float> small(-0.02f, 0.02f);
    for (float& v : embedding) v = small(w.random);
    for (std::int32_t i = 0; i < s; ++i) {
        // A token's score is its row times b, and b times itself is 64 x 0.25 = 16: end of text
        // gets 48, kWord 32, and every other row at most 64 x 0.02 x 0.5 = 0.64. So kWord wins
        // only while end of text is suppressed.
        embedding[static_cast<std::size_t>(kEndOfText) * s + i] = 3.0f * b[static_cast<std::size_t>(i)];
        embedding[static_cast<std::size_t>(kWord) * s + i] = 2.0f * b[static_cast<std::size_t>(i)];
    }
    w.values("decoder.token_embedding.weight", {s, n_vocab}, embedding, true);
    w.values("decoder.ln.weight", {s}, std::vector<float>(s, 0.0f), false);
    w.values("decoder.ln.bias", {s}, b, false);
    block("decoder.blocks.0.", true);
    // The string is a member of w, so without the move the whole file would be copied on return.
    return std::move(w.out);
}

}  // namespace vantoril::test

namespace vantoril::test {

// Call it before starting threads: the mask applies to the calling thread and is inherited by
// threads created from it afterwards. With processors 4 to 7 allowed it keeps 4 and 5, with one
// allowed just that one; if the mask cannot be read, nothing changes.
void limit_to_two_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    ::sched_setaffinity(0, sizeof two, &two);
}

}  // namespace vantoril::test
